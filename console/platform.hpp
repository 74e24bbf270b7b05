// The seam between the loader's code and the machine under it: device
// register access and the halt. The target build binds them to the hardware
// here; host builds (LOADER_HOST) get definitions from the test that links
// them, so the console and the decoder compile unchanged into host tests.
#pragma once

#include <cstdint>

#if defined(LOADER_HOST)

std::uint32_t device_load32(std::uint32_t address);
void device_store32(std::uint32_t address, std::uint32_t value);
// Host tests make the halt observable (for example by throwing).
[[noreturn]] void halt();
// The bytes at a 32-bit target address (a %s argument word); host
// pointers do not fit a word, so the test maps its words to its strings.
const char* text_at(std::uint32_t address);

#else

// One uncached 32-bit access each; volatile keeps every poll a bus read,
// in program order.
inline std::uint32_t device_load32(std::uint32_t address) {
    return *reinterpret_cast<volatile const std::uint32_t*>(address);
}
inline void device_store32(std::uint32_t address, std::uint32_t value) {
    *reinterpret_cast<volatile std::uint32_t*>(address) = value;
}
// Every end that never returns: a branch to itself, interrupts still off.
// The emulated board recognises this exact instruction as the halt.
extern "C" [[noreturn]] void halt();
// The bytes at a 32-bit address (a %s argument word).
inline const char* text_at(std::uint32_t address) {
    return reinterpret_cast<const char*>(address);
}

#endif

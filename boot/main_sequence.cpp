// Temporary: the main sequence lands with its own change; until then the
// loader halts right after startup.
#include <cstdint>

#include "platform.hpp"

// startup jumps here, never calls: the signature is relied on by startup.S.
extern "C" [[noreturn]] void run_main_sequence(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    halt();
}

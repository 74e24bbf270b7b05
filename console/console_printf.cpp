// console_printf, the o32 variadic entry. The prologue GCC emits for a
// variadic function stores a1..a3 into the caller's home slots at 4, 8
// and 12 bytes above the caller's stack pointer, right below the fourth
// and later argument words; va_start then points at a1's slot, so the
// argument words lie as one array that lp_Print reads directly.
// (Checked in the generated code: sw a1..a3 to frame + 4..12.)
#include "console.hpp"

#if !defined(LOADER_HOST)

extern "C" void console_printf(const char* format, ...) {
    __builtin_va_list words;
    __builtin_va_start(words, format);
    lp_Print(format, static_cast<const std::uint32_t*>(words));
    __builtin_va_end(words);
}

#endif

// The console: text output on the SoC UART, synchronous and unbuffered.
// Text inside the console is passed by address and signed 32-bit length,
// never ended by a NUL; only formats and the strings of %s are.
#pragma once

#include <cstdint>

extern "C" {

// Sends one byte: waits for the transmit holding register to be empty,
// stores the byte sign-widened to a word, waits again.
void uart_put_byte(std::int8_t byte);

// The counted-write sink. Sends text[0..length-1] unchanged, a CR after
// every LF; a length of 0 or less sends nothing, and a write of exactly
// one NUL byte is dropped. context is never read.
void console_write(std::uint32_t context, const char* text, std::int32_t length);

// Renders format with the argument words at ap (one 32-bit word per
// conversion that takes one) and writes it through console_write. Halts
// with "fatal error in lp_Print!" on a literal run or field over 256 bytes.
void lp_Print(const char* format, const std::uint32_t* ap);

// The printf-style entry of the loader: o32 variadic, every argument one
// 32-bit word (console_printf.S; target only).
void console_printf(const char* format, ...);

}

// Builds the text of one numeric field in out (unterminated) and returns
// its length: the larger of width and the number's own length (digits,
// plus '-' when negative is set). Flags count as set when nonzero;
// pad_char is read on its low 8 bits.
std::int32_t format_number(char* out, std::uint32_t number, std::uint32_t base,
                           std::uint32_t negative, std::int32_t width,
                           std::uint32_t left_adjust, std::uint32_t pad_char,
                           std::uint32_t upper);

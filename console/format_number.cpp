// The number formatter behind the numeric conversions of lp_Print. The
// field is built in place: the text backwards, then the fill, then one
// reversal, so no scratch buffer is needed.
#include "console.hpp"

namespace {

void reverse(char* out, std::int32_t last) {
    for (std::int32_t i = 0; i < last - i; ++i) {
        const char byte = out[i];
        out[i] = out[last - i];
        out[last - i] = byte;
    }
}

}  // namespace

std::int32_t format_number(char* out, std::uint32_t number, std::uint32_t base,
                           std::uint32_t negative, std::int32_t width,
                           std::uint32_t left_adjust, std::uint32_t pad_char,
                           std::uint32_t upper) {
    // Digits, least significant first; the test follows the store, so 0
    // gives the single digit '0'.
    std::int32_t length = 0;
    for (;;) {
        const std::uint32_t digit = number % base;
        out[length++] = static_cast<char>(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + (digit - 10));
        if (number < base) {
            break;
        }
        number /= base;
    }
    if (negative) {
        out[length++] = '-';
    }
    const std::int32_t own_length = length;
    if (own_length < width) {
        length = width;
    }

    const char fill = static_cast<char>(pad_char);
    if (left_adjust) {
        for (std::int32_t i = own_length; i < length; ++i) {
            out[i] = ' ';
        }
        reverse(out, own_length - 1);
    } else if (negative && fill == '0') {
        // The first zero takes the place of the '-', which moves to the end
        // of the backwards text and so to the front of the field.
        for (std::int32_t i = own_length - 1; i < length - 1; ++i) {
            out[i] = '0';
        }
        out[length - 1] = '-';
        reverse(out, length - 1);
    } else {
        for (std::int32_t i = own_length; i < length; ++i) {
            out[i] = fill;
        }
        reverse(out, length - 1);
    }
    return length;
}

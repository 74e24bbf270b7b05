// lp_Print, the format interpreter. Literal runs go to console_write
// straight from the format; each directive is rendered into the field
// buffer in this call's frame and written whole. A run or a field over
// 256 bytes is the console's own fatal error.
#include "console.hpp"
#include "platform.hpp"

namespace {

// The field buffer's size and the longest literal run.
constexpr std::int32_t field_limit = 256;

// The end text, one NUL, closes every call as a one-byte write that
// console_write drops: the sink sees where each message ends, and a format
// without '%' is always exactly two writes, the text and the end. It is
// padded to a whole zero word so that the fatal text after it starts on a
// word boundary, as every message text of the image does.
struct ConsoleTexts {
    char end_word[4];
    char fatal[sizeof "fatal error in lp_Print!"];
};
alignas(4) constexpr ConsoleTexts texts = {{0, 0, 0, 0}, "fatal error in lp_Print!"};
// Written by length: no NUL, no line end.
constexpr std::int32_t fatal_text_length = sizeof texts.fatal - 1;
static_assert(fatal_text_length == 24);

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The radix of a numeric conversion, 0 for any other byte.
std::uint32_t numeric_base(char conversion) {
    switch (conversion) {
    case 'b': return 2;
    case 'o': case 'O': return 8;
    case 'd': case 'D': case 'u': case 'U': return 10;
    case 'x': case 'X': return 16;
    default: return 0;
    }
}

// A %c or %s field: the n bytes of text and spaces up to length, the text
// first when left-adjusted. The fill is always spaces.
void build_text_field(char* field, std::int32_t length, const char* text, std::int32_t n,
                      bool left_adjust) {
    const std::int32_t text_start = left_adjust ? 0 : length - n;
    for (std::int32_t i = 0; i < length; ++i) {
        field[i] = ' ';
    }
    for (std::int32_t i = 0; i < n; ++i) {
        field[text_start + i] = text[i];
    }
}

}  // namespace

extern "C" void lp_Print(const char* format, const std::uint32_t* ap) {
    char field[field_limit];
    const char* position = format;
    for (;;) {
        // The whole run is measured before any of it is written.
        const char* const run = position;
        while (*position != '%' && *position != '\0') {
            ++position;
        }
        const auto run_length = static_cast<std::int32_t>(position - run);
        if (run_length > field_limit) {
            goto fatal;
        }
        console_write(0, run, run_length);
        if (*position == '\0') {
            console_write(0, texts.end_word, 1);  // the end text: the sink drops it
            return;
        }

        // A directive: its elements in this fixed order, each at most once;
        // anything out of place becomes the conversion character.
        ++position;
        if (*position == 'l') {
            ++position;
        }
        const bool left_adjust = *position == '-';
        if (left_adjust) {
            ++position;
        }
        std::uint32_t pad_char = ' ';
        if (*position == '0') {
            pad_char = '0';
            ++position;
        }
        std::uint32_t width_digits = 0;  // modulo 2^32, no overflow test
        while (is_digit(*position)) {
            width_digits = width_digits * 10 + static_cast<std::uint32_t>(*position - '0');
            ++position;
        }
        const auto width = static_cast<std::int32_t>(width_digits);
        if (*position == '.') {  // the precision is read past and ignored
            ++position;
            while (is_digit(*position)) {
                ++position;
            }
        }

        const char conversion = *position;
        if (conversion == '\0') {
            continue;  // the format ends inside the directive
        }
        std::int32_t length;
        if (const std::uint32_t base = numeric_base(conversion)) {
            std::uint32_t number = *ap++;
            std::uint32_t negative = 0;
            if ((conversion == 'd' || conversion == 'D') && static_cast<std::int32_t>(number) < 0) {
                number = 0u - number;
                negative = 1;
            }
            // The number's own length is at most 32, so only the width can
            // make the field too long.
            if (width > field_limit) {
                goto fatal;
            }
            length = format_number(field, number, base, negative, width, left_adjust, pad_char,
                                   conversion == 'X');
        } else if (conversion == 'c' || conversion == 's') {
            const std::uint32_t word = *ap++;
            const char character = static_cast<char>(word);  // the low byte
            const char* text = &character;
            std::int32_t n = 1;
            length = width > 1 ? width : 1;
            if (conversion == 's') {
                text = text_at(word);
                n = 0;
                while (text[n] != '\0') {
                    ++n;
                }
                length = width > n ? width : n;
            }
            if (length > field_limit) {
                goto fatal;
            }
            build_text_field(field, length, text, n, left_adjust);
        } else {
            // Any other byte stands for itself, flags and width ignored.
            length = 1;
            console_write(0, position++, length);
            continue;
        }
        console_write(0, field, length);
        ++position;
    }

    // The one way out besides the return: the fatal error adds no frame of
    // its own to the deepest call chain.
fatal:
    console_write(0, texts.fatal, fatal_text_length);
    halt();
}

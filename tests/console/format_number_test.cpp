// format_number over hand-computed fields: the three shapes, the width as
// a signed minimum, and the bytes past the field left alone.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console.hpp"

namespace {

// The members before field follow the order of format_number's arguments after the buffer. The
// length of field is also the expected return value.
struct FormatCase {
    std::uint32_t number;
    std::uint32_t base;
    // Nonzero puts a minus before number, which is taken as an unsigned magnitude: 2147483648
    // gives "-2147483648", and 0 still gives "-0".
    std::uint32_t negative;
    std::int32_t width;
    std::uint32_t left_adjust;
    std::uint32_t pad_char;
    std::uint32_t upper;
    std::string field;
};

// The sign counts toward the width: 42, negative, width 5 has two pad characters. Zeros go between
// sign and digits, "-0042"; another pad character goes before the sign, "  -42". Left adjustment
// fills with spaces on the right whatever pad_char is, and a width already met, or negative, adds
// nothing.
const FormatCase format_cases[] = {
    {0x80060000, 16, 0, 8, 0, '0', 0, "80060000"},
    {0, 10, 0, 0, 0, ' ', 0, "0"},
    {0, 16, 0, 8, 0, '0', 0, "00000000"},
    {42, 10, 0, 5, 0, ' ', 0, "   42"},
    {42, 10, 0, 5, 0, '0', 0, "00042"},
    {42, 10, 0, 5, 1, '0', 0, "42   "},
    {42, 10, 1, 5, 0, ' ', 0, "  -42"},
    {42, 10, 1, 5, 0, '0', 0, "-0042"},
    {42, 10, 1, 5, 1, '0', 0, "-42  "},
    {42, 10, 1, 2, 0, '0', 0, "-42"},
    {42, 10, 1, 3, 0, '0', 0, "-42"},
    {42, 10, 0, 1, 0, ' ', 0, "42"},
    {42, 10, 0, -7, 1, ' ', 0, "42"},
    {42, 10, 1, INT32_MIN, 0, '0', 0, "-42"},
    {0xABC, 16, 0, 0, 0, ' ', 0, "abc"},
    {0xABC, 16, 0, 0, 0, ' ', 1, "ABC"},
    {8, 8, 0, 0, 0, ' ', 0, "10"},
    {5, 2, 0, 8, 0, '0', 0, "00000101"},
    {0xFFFFFFFF, 2, 0, 0, 0, ' ', 0, std::string(32, '1')},
    {0xFFFFFFFF, 8, 0, 0, 0, ' ', 0, "37777777777"},
    {0xFFFFFFFF, 10, 0, 0, 0, ' ', 0, "4294967295"},
    {0xFFFFFFFF, 16, 0, 0, 0, ' ', 1, "FFFFFFFF"},
    {2147483648, 10, 1, 0, 0, ' ', 0, "-2147483648"},
    {2147483648, 10, 1, 12, 0, '0', 0, "-02147483648"},
    {1, 10, 0, 256, 0, ' ', 0, std::string(255, ' ') + "1"},
    {7, 10, 1, 4, 0, '*', 0, "**-7"},
    {42, 10, 0, 5, 1, '*', 0, "42   "},
    {0, 10, 1, 4, 0, '0', 0, "-000"},
    {0, 10, 1, 0, 0, ' ', 0, "-0"},
    // Base 36 still has a digit for every value.
    {35, 36, 0, 0, 0, ' ', 0, "z"},
    // Flags are whole words; pad_char counts on its low 8 bits alone.
    {42, 10, 0x80000000, 5, 0, 0xFFFFFF30, 0x100, "-0042"},
    {0xAB, 16, 0, 4, 0, 0x12345630, 0x80000000, "00AB"},
    {42, 10, 0, 4, 2, '0', 0, "42  "},
};

TEST(FormatNumber, BuildsFieldAndReturnsItsLength) {
    for (const FormatCase& c : format_cases) {
        SCOPED_TRACE(c.field);
        // The longest field is 256 characters, so the '#' checked just past it still lies inside
        // the array.
        std::array<char, 260> out;
        out.fill('#');
        const std::int32_t length = format_number(out.data(), c.number, c.base, c.negative, c.width,
                                                  c.left_adjust, c.pad_char, c.upper);
        // Checked first and fatally, since a wrong length makes the comparisons below meaningless;
        // later cases then don't run.
        ASSERT_EQ(length, static_cast<std::int32_t>(c.field.size()));
        EXPECT_EQ(std::string(out.data(), c.field.size()), c.field);
        // No NUL and nothing else past the field.
        EXPECT_EQ(out[c.field.size()], '#');
    }
}

TEST(FormatNumber, EarlierContentsOfTheBufferHaveNoEffect) {
    std::array<char, 16> out;
    // These are bytes a field may itself contain, so code that looked at old contents could
    // mistake them for its own output.
    for (const char previous : {'\0', '-', '0', '9'}) {
        out.fill(previous);
        ASSERT_EQ(format_number(out.data(), 7, 10, 1, 4, 0, '0', 0), 4);
        EXPECT_EQ(std::string(out.data(), 4), "-007");
    }
}

}  // namespace

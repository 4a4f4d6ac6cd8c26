// The one reader of whole numbers: what it takes, what it refuses and why,
// at the edges where strtol would have read part of a word or wrapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/kernel/kernel_number.h"

namespace {

// Gives failure messages a word for each result. The switch has no default, so compilers that
// check enum switches can point out a newly added problem; the last return covers a value outside
// the enum.
const char* Named(NumberProblem problem) {
    switch (problem) {
    case NumberProblem::None:
        return "read";
    case NumberProblem::NotWhole:
        return "not whole";
    case NumberProblem::OutOfRange:
        return "out of range";
    }
    return "?";
}

// The form of the whole text decides before its size does: 26 nines are out of range, but the same
// digits followed by an x are not whole. The row with 2^64 + 5 would wrap to 5, which lies within
// 0 to 100, so a reader that overflowed would wrongly accept it.
TEST(NumberParseWhole, TakesAWholeWordInRangeAndNothingElse) {
    struct Case {
        // A std::string and not a char pointer, so that the row of length 2 keeps its zero byte.
        // As a C string it would be just "5" and would be read.
        std::string text;
        // Both ends belong to the range: with 0 to 100, "100" is read and "101" is not.
        int64_t low, high;
        int base;
        NumberProblem problem;
        int64_t value;  // when read
    } cases[] = {
        {"0", 0, 100, 10, NumberProblem::None, 0},
        {"100", 0, 100, 10, NumberProblem::None, 100},
        {"+7", 0, 100, 10, NumberProblem::None, 7},
        {"-0", 0, 100, 10, NumberProblem::None, 0},
        {"007", 0, 100, 10, NumberProblem::None, 7},
        {"-32768", INT16_MIN, INT16_MAX, 10, NumberProblem::None, INT16_MIN},
        {"101", 0, 100, 10, NumberProblem::OutOfRange, 0},
        {"-1", 0, 100, 10, NumberProblem::OutOfRange, 0},
        {"", 0, 100, 10, NumberProblem::NotWhole, 0},
        {"-", 0, 100, 10, NumberProblem::NotWhole, 0},
        {"+", 0, 100, 10, NumberProblem::NotWhole, 0},
        {" 5", 0, 100, 10, NumberProblem::NotWhole, 0},
        {"5 ", 0, 100, 10, NumberProblem::NotWhole, 0},
        {"12x", 0, 100, 10, NumberProblem::NotWhole, 0},
        {"5.0", 0, 100, 10, NumberProblem::NotWhole, 0},
        {"--5", -100, 100, 10, NumberProblem::NotWhole, 0},
        {"0x10", 0, 100, 10, NumberProblem::NotWhole, 0},
        {std::string("5\0", 2), 0, 100, 10, NumberProblem::NotWhole, 0},
        // The ends of 64 bits, and past them: never wrapped into the range.
        {"9223372036854775807", INT64_MIN, INT64_MAX, 10, NumberProblem::None, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, 10, NumberProblem::None, INT64_MIN},
        {"9223372036854775808", INT64_MIN, INT64_MAX, 10, NumberProblem::OutOfRange, 0},
        {"-9223372036854775809", INT64_MIN, INT64_MAX, 10, NumberProblem::OutOfRange, 0},
        {"18446744073709551621", 0, 100, 10, NumberProblem::OutOfRange, 0},  // 2^64 + 5
        {"99999999999999999999999999", 0, 100, 10, NumberProblem::OutOfRange, 0},
        {"99999999999999999999999999x", 0, 100, 10, NumberProblem::NotWhole, 0},
        // Hexadecimal: digits of either case, no sign.
        {"1f", 0, UINT32_MAX, 16, NumberProblem::None, 31},
        {"FFFFFFFF", 0, UINT32_MAX, 16, NumberProblem::None, UINT32_MAX},
        {"100000000", 0, UINT32_MAX, 16, NumberProblem::OutOfRange, 0},
        {"1g", 0, UINT32_MAX, 16, NumberProblem::NotWhole, 0},
        {"-1", -10, 10, 16, NumberProblem::NotWhole, 0},
        {"", 0, 10, 16, NumberProblem::NotWhole, 0},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a refusal that writes to the output is noticed. Callers
        // can thus set a default beforehand and keep it when reading fails.
        int64_t value = -12345;
        const NumberProblem got = NumberParseWhole(c.text, c.low, c.high, &value, c.base);
        EXPECT_EQ(got, c.problem) << "'" << c.text << "' base " << c.base << ": expected " << Named(c.problem)
                                  << ", got " << Named(got);
        EXPECT_EQ(value, c.problem == NumberProblem::None ? c.value : -12345)
            << "'" << c.text << "': the value is set only when read";
    }
}

}  // namespace

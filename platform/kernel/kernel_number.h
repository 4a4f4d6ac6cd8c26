// Whole numbers written by people (command lines, tune and archive
// descriptions): the one reader every program and tool uses, so "12x",
// " 5", "" and a number past the range are refused alike everywhere, never
// read as a part of themselves or wrapped around.
#pragma once
#include <cstdint>
#include <string_view>

enum class NumberProblem {
    None,        // read
    NotWhole,    // empty, or a character that is no digit of the base
    OutOfRange,  // a whole number, outside low to high
};

// `text` in full as a whole number from `low` to `high`: decimal digits after
// an optional '-' or '+', or (base 16) hexadecimal digits alone. No blanks,
// no prefix. *value is set only when the answer is None.
inline NumberProblem NumberParseWhole(std::string_view text, int64_t low, int64_t high, int64_t* value,
                                      int base = 10) {
    size_t i = 0;
    bool negative = false;
    if (base == 10 && !text.empty() && (text[0] == '-' || text[0] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return NumberProblem::NotWhole;
    // Past this every further digit only moves further out of any int64 range.
    constexpr uint64_t kCeiling = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    bool tooBig = false;
    for (; i < text.size(); i++) {
        const char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : -1;
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return NumberProblem::NotWhole;
        if (magnitude > (kCeiling - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) tooBig = true;
        if (!tooBig) magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (tooBig || (!negative && magnitude == kCeiling)) return NumberProblem::OutOfRange;
    const int64_t number = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (number < low || number > high) return NumberProblem::OutOfRange;
    *value = number;
    return NumberProblem::None;
}

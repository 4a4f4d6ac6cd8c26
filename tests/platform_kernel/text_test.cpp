// The code page converters every host edge goes through.
#include "kernel_test_support.h"
#include "platform/kernel/kernel_text.h"

namespace {

TEST(Cp932, ExactConversionBothWays) {
    struct Case {
        const char* cp932;
        const char* utf8;
    } cases[] = {
        {"", ""},
        {"C:\\WINDOWS~", "C:\\WINDOWS~"},        // 0x5C stays a backslash, 0x7E a tilde
        {"\xb6\xc0\xb6\xc5", "ｶﾀｶﾅ"},            // half-width katakana, one byte each
        {"\x83\x5c\x83\x74\x83\x67", "ソフト"},  // a trail byte of 0x5C is no backslash
        {"\x87\x40", "①"},                       // an NEC special character of CP932
    };
    for (const Case& c : cases) {
        std::string utf8, back;
        ASSERT_TRUE(TextCp932ToUtf8(c.cp932, &utf8)) << c.utf8;
        EXPECT_EQ(utf8, c.utf8);
        ASSERT_TRUE(TextUtf8ToCp932(utf8, &back)) << c.utf8;
        EXPECT_EQ(back, c.cp932) << c.utf8;
    }
}

TEST(Cp932, BrokenBytesAreRefusedOrMarked) {
    struct Case {
        const char* what;
        std::string cp932;
        std::string shown;
    } cases[] = {
        {"a lead byte at the end", "ab\x82", "ab\xef\xbf\xbd"},
        {"a lead byte before a line break", "\x82\nx", "\xef\xbf\xbd\nx"},
        {"an unassigned pair",
         "a\x85\x40"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"a byte no character starts with", "\xa0z", "\xef\xbf\xbdz"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_FALSE(TextCp932ToUtf8(c.cp932, &out)) << c.what;
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(TextCp932ToUtf8Shown(c.cp932), c.shown) << c.what;
    }
    std::string out;
    EXPECT_FALSE(TextUtf8ToCp932("snow \xe2\x9d\x84", &out)) << "U+2744 has no CP932 form";
    EXPECT_FALSE(TextUtf8ToCp932("\xff", &out)) << "not UTF-8";
}

}  // namespace

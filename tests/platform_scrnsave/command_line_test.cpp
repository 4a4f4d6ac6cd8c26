// The screen-saver command line, every form a caller uses and the mistakes.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_scrnsave.h"

namespace {

// The tests compare modes by name so that a failure prints words and not enumerator numbers. The
// switch has no default, which lets a compiler warn when a new mode is added without a name.
const char* ModeName(ScreenSaverMode mode) {
    switch (mode) {
    case ScreenSaverModeFullScreen:
        return "full screen";
    case ScreenSaverModePreview:
        return "preview";
    case ScreenSaverModeConfigure:
        return "configure";
    case ScreenSaverModePassword:
        return "password";
    case ScreenSaverModeInvalid:
        return "invalid";
    }
    return "?";
}

TEST(CommandLineTest, EveryFormIsReadAsTheLibraryReadsIt) {
    struct Case {
        const char* text;
        ScreenSaverMode mode;
        uintptr_t window;
        // True only for the forms that spell out the letter c. An empty line, a lone dash or null
        // configures too, but without the foreground window as owner.
        bool foregroundOwner;
    };
    // Blanks and switch characters before the letter are skipped and its case is ignored; a colon
    // or blanks may stand before the number. Thus "-L   77  " drops the dash, takes L as preview
    // and reads 77.
    const Case cases[] = {
        {"s", ScreenSaverModeFullScreen, 0, false},
        {"S", ScreenSaverModeFullScreen, 0, false},
        {"/S", ScreenSaverModeFullScreen, 0, false},
        {" -s", ScreenSaverModeFullScreen, 0, false},
        {"\t/-s", ScreenSaverModeFullScreen, 0, false},
        {"/s 1234", ScreenSaverModeFullScreen, 0, false},  // what follows is not looked at
        {"p 1234", ScreenSaverModePreview, 1234, false},
        {"/P 1234", ScreenSaverModePreview, 1234, false},
        {"l1234", ScreenSaverModePreview, 1234, false},
        {"-L   77  ", ScreenSaverModePreview, 77, false},
        {"/p:4294967295", ScreenSaverModePreview, 4294967295u, false},
        {"p 0x2a00005", ScreenSaverModePreview, 0x2a00005, false},  // an X window id as xwininfo writes it
        {"l 0XFFFFFFFF", ScreenSaverModePreview, 0xFFFFFFFFu, false},
        {"c", ScreenSaverModeConfigure, 0, true},
        {"/C:5678", ScreenSaverModeConfigure, 0, true},
        {"", ScreenSaverModeConfigure, 0, false},
        {"   ", ScreenSaverModeConfigure, 0, false},
        {"-", ScreenSaverModeConfigure, 0, false},
        {nullptr, ScreenSaverModeConfigure, 0, false},
        {"a 5", ScreenSaverModePassword, 5, false},
        {"/A", ScreenSaverModePassword, 0, false},
    };
    for (const Case& c : cases) {
        // Null is tested first because a std::string must not be built from a null pointer.
        std::string shown = c.text ? "\"" + std::string(c.text) + "\"" : "null";
        ScreenSaverCommand got = ScreenSaverParseCommandLine(c.text);
        EXPECT_STREQ(ModeName(got.mode), ModeName(c.mode)) << shown;
        EXPECT_EQ((uintptr_t)got.window, c.window) << shown;
        EXPECT_EQ(got.foregroundOwner, c.foregroundOwner) << shown;
        EXPECT_EQ(got.error, nullptr) << shown;
    }
}

// A preview without a usable window is refused, unlike the password form, which is accepted with
// no number at all. One bad character refuses the whole number, so "12x" is not read as 12, and
// the range ends at 4294967295.
TEST(CommandLineTest, MistakesAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* reasonMentions;
    };
    const Case cases[] = {
        {"x", "not understood"},
        {"/q", "not understood"},
        {"p", "handle"},
        {"p   ", "handle"},
        {"p abc", "decimal"},
        {"p 12x", "decimal"},
        {"p -5", "decimal"},
        {"p 0", "0"},
        {"p 4294967296", "decimal"},               // one past the largest handle
        {"l 99999999999999999999999", "decimal"},  // would overflow any integer
        {"p 0x", "decimal"},
        {"p 0x12g", "decimal"},
        {"p 0x100000000", "decimal"},  // one past the largest handle, in hex
    };
    for (const Case& c : cases) {
        ScreenSaverCommand got = ScreenSaverParseCommandLine(c.text);
        EXPECT_STREQ(ModeName(got.mode), "invalid") << "\"" << c.text << "\"";
        // This has to stop the test, since the next check builds a string from the pointer.
        ASSERT_NE(got.error, nullptr) << "\"" << c.text << "\"";
        EXPECT_NE(std::string(got.error).find(c.reasonMentions), std::string::npos)
            << "\"" << c.text << "\": the reason \"" << got.error << "\" should mention \"" << c.reasonMentions
            << "\"";
    }
}

}  // namespace

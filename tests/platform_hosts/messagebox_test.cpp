// The buttons every host gives a message box: by MB_ type, the default that
// MB_DEFBUTTON picks, and the answer of a box closed without a button.
#include <gtest/gtest.h>

#include "platform/hosts/host_messagebox.h"
#include "platform/win32/win32_user.h"

namespace {

// Passes message box styles to three host functions and checks that the button list, the default
// answer and the dismissal answer agree for each style. Every function gets the same whole style
// word, icon and default bits included, so those bits must not disturb the choice of buttons.
const int kAbort = 3, kRetry = 4, kIgnore = 5;
const unsigned kDefButton2 = 0x100, kDefButton3 = 0x200;

TEST(MessageBoxButtons, EachTypeHasItsButtonsItsDefaultAndItsDismissal) {
    struct Case {
        const char* what;
        unsigned style;
        std::vector<int> buttons;
        int byDefault, dismissed;
    };
    // Style 3 with 0x200 asks for the third of three buttons and gets IDCANCEL; MB_YESNO with
    // 0x200 has only two, so the default falls back to the first, IDYES.
    const Case cases[] = {
        {"OK", MB_OK | MB_ICONWARNING, {IDOK}, IDOK, IDOK},
        {"OK, Cancel", MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
        {"OK, Cancel, second default", MB_OKCANCEL | kDefButton2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
        {"Abort, Retry, Ignore", 2, {kAbort, kRetry, kIgnore}, kAbort, IDNO},
        {"Yes, No, Cancel, third default", 3 | kDefButton3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
        {"Yes, No", MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, IDNO},
        {"Yes, No, a third default that is not there", MB_YESNO | kDefButton3, {IDYES, IDNO}, IDYES, IDNO},
        {"Retry, Cancel", 5, {kRetry, IDCANCEL}, kRetry, IDCANCEL},
        {"an unknown type", 9, {IDOK}, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        const HostBoxButtons& b = HostButtonsOf(c.style);
        // Comparing whole vectors checks the count and the order together.
        EXPECT_EQ(std::vector<int>(b.ids, b.ids + b.count), c.buttons) << c.what;
        for (int i = 0; i < b.count; ++i) EXPECT_EQ(b.labels[i][0], '_') << c.what << ": a mnemonic on every label";
        EXPECT_EQ(HostDefaultAnswer(c.style), c.byDefault) << c.what;
        EXPECT_EQ(HostDismissAnswer(c.style), c.dismissed) << c.what;
    }
}

}  // namespace

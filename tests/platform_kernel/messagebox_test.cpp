// MessageBoxA: recorded, written to standard error in UTF-8, answered.
#include "kernel_test_support.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_user.h"
#include "support/reset_all.h"

namespace {

using MessageBoxes = KernelTest;

// The text goes in as CP932 and comes out as UTF-8, both on standard error and in the record. The
// 0x5C that ends the caption must stay a backslash.
TEST_F(MessageBoxes, ShownInUtf8AndRecorded) {
    // "ﾒﾓﾘが確保出来ません" with half-width katakana, and a caption with '\' (0x5C)
    const char text[] = "\xd2\xd3\xd8\x82\xaa\x8am\x95\xdb\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1";
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, text, "Lanterna:Error \\", MB_ICONWARNING);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    const char expected[] = "[Lanterna:Error \\] ﾒﾓﾘが確保出来ません";
    // Standard error gets a newline after the message; the recorded string has none.
    EXPECT_EQ(err, std::string(expected) + "\n");
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0], expected);
    PlatformClearMessageBoxes();
    EXPECT_TRUE(PlatformMessageBoxes().empty());
}

TEST_F(MessageBoxes, BrokenTextStillShowsTheRest) {
    testing::internal::CaptureStderr();
    MessageBoxA(nullptr, "ok\x81", nullptr, MB_OK);  // a lead byte at the end, and no caption
    // The text is not needed, but the capture has to be ended, because GoogleTest allows only one
    // at a time.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    // The lone lead byte becomes U+FFFD, which is EF BF BD in UTF-8, and a null caption reads as
    // "Error".
    EXPECT_EQ(PlatformMessageBoxes()[0], "[Error] ok\xef\xbf\xbd");
}

TEST_F(MessageBoxes, HeadlessAnswersWithTheDefaultButton) {
    const UINT kDefButton2 = 0x100;
    struct Case {
        UINT style;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | kDefButton2, IDNO},
        {MB_OKCANCEL | kDefButton2, IDCANCEL},
        {MB_OK | kDefButton2, IDOK},  // no second button
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "?", "q", c.style), c.answer) << "style " << c.style;
    // An answer set here takes the place of the default button until a reset.
    HeadlessSetMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "?", "q", MB_OKCANCEL), IDCANCEL);
    ResetAll();
    EXPECT_EQ(MessageBoxA(nullptr, "?", "q", MB_OKCANCEL), IDOK) << "reset puts the default answer back";
    testing::internal::GetCapturedStderr();
}

}  // namespace

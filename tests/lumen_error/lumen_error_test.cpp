// LumenError: the exact texts of each code, and a `where` too long for the box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lumen/lumen.h"
#include "lumen/lumen_texts.h"
#include "platform/kernel/kernel_text.h"
#include "platform/desktop/platform_knobs.h"
#include "support/reset_all.h"

namespace {

// Checks the message box LumenError raises: its text for each error code, its silence for codes of
// zero and above, and the shortening of a long `where`. Each test calls LumenError and reads the
// result back through Shown, which relies on at most one box being recorded since the last clear.
// Strings go in as code page 932 bytes and the recorded boxes are compared as UTF-8.
class LumenErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        // Googletest allows one stderr capture at a time, so TearDown has to end this one or the
        // next SetUp would abort.
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        ResetAll();
    }
    // The one box shown, or "" when there was none.
    std::string Shown() {
        const auto& boxes = PlatformMessageBoxes();
        EXPECT_LE(boxes.size(), 1u);
        return boxes.empty() ? "" : boxes.back();
    }
};

// Follows the message for every code tested except -3 and -4.
const char kTellAuthor[] = "\n(上記をアプリケーションの作者に正確にお伝えください)";

// Codes below -7 fall back to the plain word "error", down to the smallest int. An empty `where`
// still leaves the colon in front of the message.
TEST_F(LumenErrorTest, EachCodeHasItsText) {
    struct Case {
        int code;
        const char* where;
        std::string expected;
    } cases[] = {
        {-1, "PatEntryBitmap", "PatEntryBitmap: ﾘｿｰｽが見つかりません" + std::string(kTellAuthor)},
        {-2, "PatEntryID(#2048)", "PatEntryID(#2048): 登録パターンが多すぎます" + std::string(kTellAuthor)},
        {-3, "PatBuildDAR", "PatBuildDAR: メモリ不足です"},
        {-4, "C:/LANTERNA.DAR -> 2", "C:/LANTERNA.DAR -> 2: ファイルのオープンに失敗しました"},
        {-5, "PatPut", "PatPut: ROPがCreateRopされていません" + std::string(kTellAuthor)},
        {-6, "PatLock", "PatLock: ハンドルが無効です" + std::string(kTellAuthor)},
        {-7, "PatEntryDAR...",
         "PatEntryDAR...: DARが未知のバージョンです。新しいLumenを入手してください" + std::string(kTellAuthor)},
        {-8, "PatEntryDARFile", "PatEntryDARFile: error" + std::string(kTellAuthor)},
        {-2147483647 - 1, "x", "x: error" + std::string(kTellAuthor)},
        {-3, "", ": メモリ不足です"},
    };
    for (const Case& c : cases) {
        PlatformClearMessageBoxes();
        LumenError(c.code, c.where);
        EXPECT_EQ(Shown(), "[Lumen Error] " + c.expected) << "code " << c.code;
    }
}

TEST_F(LumenErrorTest, NoErrorNoBox) {
    for (int code : {0, 1, 7, 2147483647}) LumenError(code, "PatEntryDARFile");
    EXPECT_TRUE(PlatformMessageBoxes().empty());
}

TEST_F(LumenErrorTest, ALongWhereIsCutAndTheMessageArrivesWhole) {
    // Two-byte "雪" (0x90 0xE1) throughout, so a cut in the wrong place would split one.
    for (size_t lead : {0, 1}) {
        // One leading byte shifts all the two-byte characters, so of the two passes one has a
        // character straddling the place of the cut.
        std::string where(lead, 'x');
        while (where.size() < 2000) where += "\x90\xe1";
        PlatformClearMessageBoxes();
        LumenError(-7, where.c_str());
        std::string shown = Shown();
        std::string tail = ": DARが未知のバージョンです。新しいLumenを入手してください" + std::string(kTellAuthor);
        ASSERT_GE(shown.size(), tail.size());
        EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << "lead " << lead;
        std::string cut = shown.substr(strlen("[Lumen Error] "),
                                       shown.size() - tail.size() - strlen("[Lumen Error] "));
        EXPECT_EQ(cut.substr(cut.size() - 3), "...") << "the cut is marked";
        // These bytes are U+FFFD, which a lead byte without its trail byte would turn into.
        EXPECT_EQ(cut.find("\xef\xbf\xbd"), std::string::npos) << "no character was split: " << cut;
        // The whole text, in the system's bytes, fits the 384-byte buffer.
        std::string cp932;
        ASSERT_TRUE(TextUtf8ToCp932(shown.substr(strlen("[Lumen Error] ")), &cp932));
        EXPECT_LE(cp932.size(), 383u);
        // 383 bytes and the terminator fill the buffer. One byte stays unused when the cut has to
        // drop half a character.
        EXPECT_GE(cp932.size(), 382u) << "and uses it";
    }
}

TEST_F(LumenErrorTest, AWhereThatJustFitsIsNotCut) {
    // What the message takes besides `where`. Filling up to 383 makes the longest text that needs
    // no cut.
    const size_t fixed = strlen(": ") + strlen(LUMEN_TEXT_NO_MEMORY);
    std::string where(383 - fixed, 'w');
    LumenError(-3, where.c_str());
    EXPECT_EQ(Shown(), "[Lumen Error] " + where + ": メモリ不足です");
    PlatformClearMessageBoxes();
    where += "w";
    LumenError(-3, where.c_str());
    // With one more w the text would be 384 bytes. Dropping four and adding three dots brings it
    // back to 383.
    EXPECT_EQ(Shown(), "[Lumen Error] " + where.substr(0, where.size() - 4) + "...: メモリ不足です");
}

}  // namespace

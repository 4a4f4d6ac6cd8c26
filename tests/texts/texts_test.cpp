// Every text the system shows, as Shift-JIS bytes, decoded through iconv
// "CP932" and compared with what a person should read. Append a row for
// every text you add.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "lumen/lumen_texts.h"
#include "pattern/pattern_texts.h"
#include "saver/saver_texts.h"
#include "settings/settings_texts.h"

namespace {

struct TextRow {
    const char* text;  // the system's own bytes
    const char* utf8;  // what they say
};

const TextRow kTexts[] = {
    // Lumen
    {LUMEN_TEXT_ERROR_CAPTION, "Lumen Error"},
    {LUMEN_TEXT_TELL_AUTHOR, "\n(上記をアプリケーションの作者に正確にお伝えください)"},
    {LUMEN_TEXT_NO_RESOURCE, "ﾘｿｰｽが見つかりません"},
    {LUMEN_TEXT_TOO_MANY_PATTERNS, "登録パターンが多すぎます"},
    {LUMEN_TEXT_NO_MEMORY, "メモリ不足です"},
    {LUMEN_TEXT_OPEN_FAILED, "ファイルのオープンに失敗しました"},
    {LUMEN_TEXT_ROP_NOT_CREATED, "ROPがCreateRopされていません"},
    {LUMEN_TEXT_BAD_HANDLE, "ハンドルが無効です"},
    {LUMEN_TEXT_UNKNOWN_DAR_VERSION, "DARが未知のバージョンです。新しいLumenを入手してください"},
    {LUMEN_TEXT_OTHER_ERROR, "error"},
    // The pattern store's operation names
    {kPatTextEntryDARFile, "PatEntryDARFile"},
    {kPatTextEntryDAR, "PatEntryDAR"},
    {kPatTextEntryDARMemory, "PatEntryDAR..."},
    {kPatTextBuildDAR, "PatBuildDAR"},
    {kPatTextRebuildDAR, "PatRebuildDAR"},
    {kPatTextOpenFailed, "%s -> %ld"},
    {kPatTextResourceNumber, "#%d"},
    {kPatTextEntryID, "PatEntryID(#%d)"},
    {kPatTextEntryName, "PatEntryName('%s')"},
    // The settings file
    {kTextSettingsHeader, "このﾌｧｲﾙは特殊設定ﾌｧｲﾙです。一切の変更を行わずに、直ちにこのﾌｧｲﾙを閉じて下さい。"},
    {kTextSystemError,
     "System Error %d\n申し訳ありませんが、作者に連絡して下さい\n(上記の番号を忘れずにお知らせ下さい)"},
    // The saver's window procedure
    {kTextErrorCaption, "Lanterna:Error"},
    {kTextNoMemory, "ﾒﾓﾘが確保出来ません"},
    {kTextNoPaletteArea, "ﾊﾟﾚｯﾄ展開領域の確保に失敗しました"},
    {kTextFrameRate, "%dFPS"},
    // The configuration dialog (its template's texts are checked with the template)
    {kTextVersionFormat, "ver %s"},
    {kTextVersion, "1.6"},
    {kTextPictureTitle, "Lanterna:背景画像ﾌｧｲﾙ選択"},
    {kTextMidiTitle, "Lanterna:MIDI選択"},
    {kTextPictureFilter, "ﾋﾞｯﾄﾏｯﾌﾟﾌｧｲﾙ"},
    {kTextPictureFilter + sizeof "\xcb\xde\xaf\xc4\xcf\xaf\xcc\xdf\xcc\xa7\xb2\xd9" + sizeof "*.BMP", "全てのﾌｧｲﾙ"},
    {kTextMidiFilter, "MIDIﾌｧｲﾙ"},
    {kTextMidiFilter + sizeof "MIDI\xcc\xa7\xb2\xd9" + sizeof "*.MID", "全てのﾌｧｲﾙ"},
};

// Decodes straight through iconv, as a check apart from the layer's own converter.
bool DecodeCp932(const std::string& in, std::string* out) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == (iconv_t)-1) return false;
    std::string buffer(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == (size_t)-1 || srcLeft != 0) return false;
    *out = buffer.substr(0, buffer.size() - dstLeft);
    return true;
}

TEST(Texts, EveryTextDecodesToWhatItSays) {
    for (const TextRow& row : kTexts) {
        std::string decoded;
        ASSERT_TRUE(DecodeCp932(row.text, &decoded)) << "not CP932: the text meant as \"" << row.utf8 << "\"";
        EXPECT_EQ(decoded, row.utf8);
    }
}

}  // namespace

// Dialog template 2003 as the program's resource: every control in template
// order with its class, id, style, text and rectangle; and where the dialog
// manager puts them in pixels from the font's base units.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/desktop/platform_knobs.h"
#include "platform/hosts/headless/host_headless_dialog.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_lanterna.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_state.h"
#include "settings/settings_dialog.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

// The saver's procedure returns BOOL, as the system declares it; a dialog takes an INT_PTR one.
static INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The BOOL result widens to INT_PTR on return, so the dialog manager gets a procedure of the
    // exact type it calls and no function pointer has to be cast.
    return ScreenSaverConfigureDialog(dialog, message, wParam, lParam);
}

namespace {

// The order matters: both tests use a Kind as an array index. The first four values pick the
// button style in one test, and all seven pick the host's control kind in the other. A new value
// needs its entry at the same place in those arrays.
enum Kind { Default, Push, Check, Group, Edit, Static, Trackbar };

struct Item {
    int id;  // -1: none
    Kind kind;
    const char* text;  // UTF-8
    // Dialog units, as in the template, not pixels.
    short x, y, cx, cy;
};

// Rows are matched with the template by index, not by id, so they must stay in template order.
// Rows with id -1 could not be looked up any other way.
const Item kItems[] = {
    {1, Default, "OK", 150, 40, 55, 15},
    {2, Push, "ｷｬﾝｾﾙ", 150, 80, 55, 15},
    {1000, Push, "ﾃﾞﾌｫﾙﾄに戻す", 150, 60, 55, 15},
    {1001, Check, "再生する", 10, 45, 45, 10},
    {-1, Group, "MIDIの再生", 5, 35, 140, 55},
    {1002, Edit, "", 10, 70, 130, 12},
    {-1, Static, "再生するMIDIﾌｧｲﾙ", 10, 60, 61, 8},
    {1003, Push, "参照", 115, 55, 25, 12},
    {-1, Group, "背景にする画像", 5, 95, 140, 45},
    {1004, Edit, "", 10, 121, 130, 12},
    {-1, Static, "背景にする画像ﾌｧｲﾙ", 10, 110, 69, 8},
    {1005, Push, "参照", 115, 105, 25, 12},
    {-1, Group, "雪の設定", 5, 145, 140, 60},
    {1006, Trackbar, "", 55, 161, 75, 10},
    {-1, Static, "降雪量", 10, 161, 24, 8},
    {-1, Static, "少", 45, 161, 9, 8},
    {-1, Static, "多", 130, 160, 9, 8},
    {1007, Trackbar, "", 55, 175, 75, 10},
    {-1, Static, "落下速度", 10, 175, 31, 8},
    {-1, Static, "遅", 45, 175, 9, 8},
    {-1, Static, "速", 130, 175, 9, 8},
    {-1, Group, "描画設定", 5, 210, 140, 45},
    {1008, Trackbar, "", 55, 226, 75, 10},
    {-1, Static, "描画ｳｪｲﾄ", 10, 226, 32, 8},
    {-1, Static, "大", 130, 226, 9, 8},
    {-1, Group, "", 5, 0, 200, 30},
    {-1, Static, "ｽｸﾘｰﾝｾｰﾊﾞｰLanterna for Windows95/NT+DirectX ", 10, 10, 158, 8},
    {1012, Static, "xxxxxxxxx", 165, 20, 33, 8},
    {1013, Static, "(要 KBGM32.DLL)", 55, 45, 60, 8},
    {1015, Check, "FPS値の表示", 85, 240, 54, 10},
    {1017, Push, "無", 45, 225, 10, 13},
    {-1, Static, "積雪度", 10, 190, 24, 8},
    {-1, Static, "低", 45, 190, 8, 8},
    {1018, Trackbar, "", 55, 190, 75, 10},
    {-1, Static, "高", 130, 190, 8, 8},
};
constexpr int kItemCount = sizeof kItems / sizeof kItems[0];

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A failed
// conversion is recorded and the comparison in the caller still runs.
std::string Utf8(const char* cp932) {
    std::string out;
    EXPECT_TRUE(TextCp932ToUtf8(cp932, &out));
    return out;
}

// Gives null when the resource is not found, which lets the caller stop with an ASSERT before it
// reads any field.
const DialogTemplate* Loaded() {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), RT_DIALOG);
    if (!found) return nullptr;
    return (const DialogTemplate*)LockResource(LoadResource(nullptr, found));
}

TEST(SettingsTemplate, IsTheProgramsDialog2003) {
    // Must come before Loaded(), which searches the resources of the running program.
    SettingsProgramLoad();
    const DialogTemplate* t = Loaded();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Utf8(t->caption), "ｽｸﾘｰﾝｾｰﾊﾞｰLanterna");
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // The dialog's style is compared whole, so an extra bit fails too. The controls below are
    // checked only through masks.
    EXPECT_EQ(t->style, style);
    EXPECT_EQ(t->cx, 209);
    EXPECT_EQ(t->cy, 261);
    EXPECT_EQ(Utf8(t->faceName), "ＭＳ Ｐゴシック");
    EXPECT_EQ(t->pointSize, 9);
    // An ASSERT, since the loop indexes the template's items by the table's count.
    ASSERT_EQ(t->itemCount, kItemCount);
    for (int i = 0; i < kItemCount; i++) {
        const Item& want = kItems[i];
        const DialogItemTemplate& got = t->items[i];
        SCOPED_TRACE("item " + std::to_string(i) + " \"" + want.text + "\"");
        // The template keeps ids in 16 bits, so the table's -1 appears there as 0xFFFF.
        EXPECT_EQ(got.id, want.id < 0 ? 0xFFFF : want.id);
        EXPECT_EQ(Utf8(got.text), want.text);
        // Packs the rectangle into one number, a byte for each part, so one check covers all four:
        // 150, 40, 55, 15 becomes 0x9628370F. This needs table values below 256; the largest is
        // 240.
        EXPECT_EQ((got.x << 24) | (got.y << 16) | (got.cx << 8) | got.cy,
                  (want.x << 24) | (want.y << 16) | (want.cx << 8) | want.cy);
        EXPECT_EQ(got.style & (WS_CHILD | WS_VISIBLE), (DWORD)(WS_CHILD | WS_VISIBLE));
        std::string cls = got.className;
        switch (want.kind) {
        case Default:
        case Push:
        case Check:
        case Group: {
            const DWORD types[] = {BS_DEFPUSHBUTTON, BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX};
            EXPECT_EQ(cls, "BUTTON");
            // Button types are numbers within the masked bits, not separate flags. An auto check
            // box is 3 and a group box is 7, so testing for single bits would confuse them.
            EXPECT_EQ(got.style & BS_TYPEMASK, types[want.kind]);
            break;
        }
        case Edit:
            EXPECT_EQ(cls, "EDIT");
            EXPECT_EQ(got.style & (WS_BORDER | ES_AUTOHSCROLL), (DWORD)(WS_BORDER | ES_AUTOHSCROLL));
            break;
        case Static:
            EXPECT_EQ(cls, "STATIC");
            break;
        case Trackbar:
            EXPECT_EQ(cls, TRACKBAR_CLASSA);
            // TBS_HORZ is zero, so a bit test could not see it. Comparing the whole low byte with
            // 0x18 also rules out a vertical trackbar.
            EXPECT_EQ(got.style & 0xFF, (DWORD)(TBS_HORZ | TBS_BOTH | TBS_NOTICKS));
            break;
        }
    }
}

// Pixels from dialog units with the scripted host's base units (6 x 12):
// x * 6 / 4 and y * 12 / 8, rounded, as Windows does.
TEST(SettingsTemplate, ControlsArePlacedFromTheFontsBaseUnits) {
    ResetAll();
    TemporaryFolder windows;
    // Set before the program loads and unset before the folder is deleted, so no later test finds
    // the variable naming a folder that is gone.
    setenv("LANTERNA_WINDIR", windows.path().c_str(), 1);
    SettingsProgramLoad();
    // Scripted ahead of time, because DialogBoxParamA is modal and returns only once the dialog
    // has ended.
    HeadlessDialogPressEscape();
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), nullptr, ConfigureDialogProc, 0), 1);
    unsetenv("LANTERNA_WINDIR");
    const HeadlessDialog& d = HeadlessLastDialog();
    EXPECT_EQ(d.width, 314);   // 209 * 1.5 = 313.5
    EXPECT_EQ(d.height, 392);  // 261 * 1.5 = 391.5
    EXPECT_EQ(d.face, "ＭＳ Ｐゴシック");
    EXPECT_EQ(d.points, 9);
    ASSERT_EQ((int)d.controls.size(), kItemCount);
    // In the order of Kind, which is the index.
    const HostControlKind kinds[] = {HostControlDefaultButton, HostControlPushButton, HostControlCheckBox,
                                     HostControlGroupBox,      HostControlEdit,       HostControlStatic,
                                     HostControlTrackbar};
    // One formula serves both axes, as 6 / 4 and 12 / 8 are both 3 / 2. Adding 1 before halving
    // rounds halves up: 55 units give 166 / 2 = 83 for 82.5, and 150 give exactly 225.
    auto px = [](int units) { return (units * 3 + 1) / 2; };
    for (int i = 0; i < kItemCount; i++) {
        const HeadlessControl& c = d.controls[i];
        const Item& want = kItems[i];
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(c.kind, kinds[want.kind]);
        // The host reports a control without an id as -1, not as the template's 0xFFFF.
        EXPECT_EQ(c.id, want.id);
        EXPECT_EQ(c.x, px(want.x));
        EXPECT_EQ(c.y, px(want.y));
        EXPECT_EQ(c.width, px(want.cx));
        EXPECT_EQ(c.height, px(want.cy));
    }
    // Left until the end because d refers to the host's record of the dialog.
    ResetAll();
}

}  // namespace

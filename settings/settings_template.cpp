// Dialog template 2003, the configuration dialog, as the program's resource.
#include <cstring>

#include "platform/desktop/platform_resources.h"
#include "platform/win32/win32_lanterna.h"
#include "platform/win32/win32_scrnsave.h"
#include "settings/settings_dialog.h"

namespace {

// Shared by the captions and group boxes that the dialog procedure never addresses. Several items
// carry it, so GetDlgItem could not pick one out; a control that code must reach needs an id of
// its own in SettingsControl.
constexpr WORD kNoId = 0xFFFF;
// Without WS_VISIBLE a control would stay hidden: the dialog procedure enables and fills controls
// but never shows them.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// Enter presses this button while no other push button has the focus, so only one item, OK, may
// have this style.
constexpr DWORD kDefault = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
// An automatic check box flips its own mark before the dialog hears of the click. Command relies
// on this: it reads the mark with Checked and stores it as the new setting, so with plain
// BS_CHECKBOX a click would change nothing.
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
// Without ES_AUTOHSCROLL typing would stop at the edge of the box, far short of the 255 characters
// a path field holds. The style sets no upper limit; PathsFit checks the length on OK.
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kStatic = kChild | SS_LEFT | WS_GROUP;
// The range is not part of the style: SetTrackbar sends 0 to 100 each time FillDialog runs.
constexpr DWORD kTrackbar = kChild | WS_TABSTOP | TBS_HORZ | TBS_BOTH | TBS_NOTICKS;

// Push buttons, check boxes and group boxes all share this class; the style alone tells them
// apart.
const char kButton[] = "BUTTON";
const char kEditClass[] = "EDIT";
const char kStaticClass[] = "STATIC";

// In template order: the order a user tabs through and the hosts lay out.
const DialogItemTemplate kItems[] = {
    {kDefault, 0, 150, 40, 55, 15, 1, kButton, "OK"},
    {kPush, 0, 150, 80, 55, 15, 2, kButton, "\xb7\xac\xdd\xbe\xd9"},  // ｷｬﾝｾﾙ
    {kPush, 0, 150, 60, 55, 15, 1000, kButton, "\xc3\xde\xcc\xab\xd9\xc4\x82\xc9\x96\xdf\x82\xb7"},  // ﾃﾞﾌｫﾙﾄに戻す
    {kCheck, 0, 10, 45, 45, 10, 1001, kButton, "\x8d\xc4\x90\xb6\x82\xb7\x82\xe9"},                  // 再生する
    {kGroup, 0, 5, 35, 140, 55, kNoId, kButton, "MIDI\x82\xcc\x8d\xc4\x90\xb6"},                     // MIDIの再生
    {kEdit, 0, 10, 70, 130, 12, 1002, kEditClass, ""},
    {kStatic, 0, 10, 60, 61, 8, kNoId, kStaticClass,
     "\x8d\xc4\x90\xb6\x82\xb7\x82\xe9MIDI\xcc\xa7\xb2\xd9"},     // 再生するMIDIﾌｧｲﾙ
    {kPush, 0, 115, 55, 25, 12, 1003, kButton, "\x8eQ\x8f\xc6"},  // 参照
    {kGroup, 0, 5, 95, 140, 45, kNoId, kButton,
     "\x94w\x8ci\x82\xc9\x82\xb7\x82\xe9\x89\xe6\x91\x9c"},  // 背景にする画像
    {kEdit, 0, 10, 121, 130, 12, 1004, kEditClass, ""},
    {kStatic, 0, 10, 110, 69, 8, kNoId, kStaticClass,
     "\x94w\x8ci\x82\xc9\x82\xb7\x82\xe9\x89\xe6\x91\x9c\xcc\xa7\xb2\xd9"},  // 背景にする画像ﾌｧｲﾙ
    {kPush, 0, 115, 105, 25, 12, 1005, kButton, "\x8eQ\x8f\xc6"},            // 参照
    {kGroup, 0, 5, 145, 140, 60, kNoId, kButton, "\x90\xe1\x82\xcc\x90\xdd\x92\xe8"},  // 雪の設定
    {kTrackbar, 0, 55, 161, 75, 10, 1006, TRACKBAR_CLASSA, ""},
    {kStatic, 0, 10, 161, 24, 8, kNoId, kStaticClass, "\x8d~\x90\xe1\x97\xca"},  // 降雪量
    {kStatic, 0, 45, 161, 9, 8, kNoId, kStaticClass, "\x8f\xad"},                // 少
    {kStatic, 0, 130, 160, 9, 8, kNoId, kStaticClass, "\x91\xbd"},               // 多
    {kTrackbar, 0, 55, 175, 75, 10, 1007, TRACKBAR_CLASSA, ""},
    {kStatic, 0, 10, 175, 31, 8, kNoId, kStaticClass, "\x97\x8e\x89\xba\x91\xac\x93x"},  // 落下速度
    {kStatic, 0, 45, 175, 9, 8, kNoId, kStaticClass, "\x92x"},                           // 遅
    {kStatic, 0, 130, 175, 9, 8, kNoId, kStaticClass, "\x91\xac"},                       // 速
    {kGroup, 0, 5, 210, 140, 45, kNoId, kButton, "\x95`\x89\xe6\x90\xdd\x92\xe8"},       // 描画設定
    {kTrackbar, 0, 55, 226, 75, 10, 1008, TRACKBAR_CLASSA, ""},
    {kStatic, 0, 10, 226, 32, 8, kNoId, kStaticClass, "\x95`\x89\xe6\xb3\xaa\xb2\xc4"},  // 描画ｳｪｲﾄ
    {kStatic, 0, 130, 226, 9, 8, kNoId, kStaticClass, "\x91\xe5"},                       // 大
    {kGroup, 0, 5, 0, 200, 30, kNoId, kButton, ""},
    {kStatic, 0, 10, 10, 158, 8, kNoId, kStaticClass,
     "\xbd\xb8\xd8\xb0\xdd\xbe\xb0\xca\xde\xb0Lanterna for Windows95/NT+DirectX "},  // ｽｸﾘｰﾝｾｰﾊﾞｰLanterna for ...
    {kStatic, 0, 165, 20, 33, 8, 1012, kStaticClass, "xxxxxxxxx"},
    {kStatic, 0, 55, 45, 60, 8, 1013, kStaticClass, "(\x97v KBGM32.DLL)"},            // (要 KBGM32.DLL)
    {kCheck, 0, 85, 240, 54, 10, 1015, kButton, "FPS\x92l\x82\xcc\x95\x5c\x8e\xa6"},  // FPS値の表示
    {kPush, 0, 45, 225, 10, 13, 1017, kButton, "\x96\xb3"},                           // 無
    {kStatic, 0, 10, 190, 24, 8, kNoId, kStaticClass, "\x90\xcf\x90\xe1\x93x"},       // 積雪度
    {kStatic, 0, 45, 190, 8, 8, kNoId, kStaticClass, "\x92\xe1"},                     // 低
    {kTrackbar, 0, 55, 190, 75, 10, 1018, TRACKBAR_CLASSA, ""},
    {kStatic, 0, 130, 190, 8, 8, kNoId, kStaticClass, "\x8d\x82"},  // 高
};

// Positions and sizes are in dialog units, which scale with the font named here, so another font
// or point size resizes the whole dialog. Items must end inside 209 x 261: the lowest group box
// ends at 210 + 45 = 255. The item count comes from the array, so a new row in kItems needs no
// change here.
const DialogTemplate kTemplate = {
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    0,
    209,
    261,
    "\xbd\xb8\xd8\xb0\xdd\xbe\xb0\xca\xde\xb0Lanterna",  // ｽｸﾘｰﾝｾｰﾊﾞｰLanterna
    9,
    "\x82l\x82r \x82o\x83S\x83V\x83"
    "b\x83N",  // ＭＳ Ｐゴシック
    (WORD)(sizeof kItems / sizeof kItems[0]),
    kItems,
};

// The size given is that of the DialogTemplate record alone; the items and texts are reached
// through its pointers. All of them are static, so the pointers hold for the whole run.
const PlatformResource kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), &kTemplate, sizeof kTemplate},
};

}  // namespace

// Hands out the same static record that is registered below; the caller must not free it.
const DialogTemplate* SettingsDialogTemplate(void) { return &kTemplate; }

// SettingsProgramLoad calls this only off Windows, ignores the result, and may do so again after a
// reset, passing the same table each time.
bool SettingsRegisterResources(void) {
    return PlatformRegisterResources(nullptr, kResources, (int)(sizeof kResources / sizeof kResources[0]));
}

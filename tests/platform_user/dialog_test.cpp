// The dialog manager on the scripted dialog host: the controls' state, the
// messages a dialog procedure gets for what the user does, how a dialog
// fails to open or to end, and GetOpenFileNameA's request and answer.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/platform_knobs.h"
#include "platform/desktop/platform_resources.h"
#include "platform/hosts/headless/host_headless_dialog.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_lanterna.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

// The ids are WORDs because they travel in the low word of a WM_COMMAND's wParam. 1 and 2 are the
// values of IDOK and IDCANCEL, so Escape and the close box come back as kCancel.
enum : WORD { kOk = 1, kCancel = 2, kCheck = 10, kEdit = 11, kBar = 12, kPush = 13, kText = 14 };

const DWORD kChild = WS_CHILD | WS_VISIBLE;
const DialogItemTemplate kItems[] = {
    {kChild | BS_DEFPUSHBUTTON, 0, 0, 0, 40, 14, kOk, "BUTTON", "OK"},
    {kChild | BS_PUSHBUTTON, 0, 50, 0, 40, 14, kCancel, "BUTTON", "Cancel"},
    {kChild | BS_AUTOCHECKBOX, 0, 0, 20, 40, 10, kCheck, "BUTTON", "check"},
    {kChild | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 40, 80, 12, kEdit, "EDIT", "abcdef"},
    {kChild | TBS_HORZ, 0, 0, 60, 80, 10, kBar, TRACKBAR_CLASSA, ""},
    {kChild | BS_PUSHBUTTON, 0, 50, 20, 40, 14, kPush, "BUTTON", "push"},
    {kChild | SS_LEFT, 0, 0, 80, 40, 8, kText, "STATIC", "\x8f\xad"},  // 少
};
// The 7 is the number of entries in kItems and is written by hand: a control added there must be
// counted here as well.
const DialogTemplate kDialog = {WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 0, 100, 100, "T", 9, "F", 7, kItems};
// No test registers this class name, so the template is found but its one control cannot be made.
// That separates this failure from a missing template.
const DialogItemTemplate kStrangeItem[] = {{kChild, 0, 0, 0, 1, 1, 5, "NoSuchClass", ""}};
const DialogTemplate kStrange = {WS_POPUP, 0, 0, 0, 10, 10, "S", 0, nullptr, 1, kStrangeItem};
const PlatformResource kResources[] = {
    {RT_DIALOG, "TEST", &kDialog, sizeof kDialog},
    {RT_DIALOG, "STRANGE", &kStrange, sizeof kStrange},
};

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Message&) const = default;
};

// What TestProc and a test share. A dialog procedure is a plain function and can capture nothing,
// so a test leaves its wishes here before Run and reads the record afterwards. SetUp replaces the
// whole object, which also drops the last test's onInit.
struct Procedure {
    std::function<void(HWND)> onInit;  // after WM_INITDIALOG arrived
    // When false, kCancel is recorded but the dialog stays open, which is how a dialog that never
    // ends is made.
    bool endOnCancel = true;
    std::vector<Message> seen;  // WM_COMMAND and WM_HSCROLL
    HWND dialog = nullptr;
    std::map<int, LPARAM> items;  // each control's handle, as WM_COMMAND names it
};
Procedure& Proc() {
    static Procedure p;
    return p;
}

// Records what arrives and ends the dialog with a different result for each button, 11 for kOk and
// 22 for kCancel, so the value Run returns tells which one closed it.
INT_PTR CALLBACK TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Procedure& p = Proc();
    switch (message) {
    case WM_INITDIALOG:
        p.dialog = dialog;
        // The handles are noted while the dialog is alive, because the tests build their expected
        // messages after Run has returned. This comes before onInit, which may end the dialog.
        for (int id : {kOk, kCancel, kCheck, kEdit, kBar, kPush, kText}) p.items[id] = (LPARAM)GetDlgItem(dialog, id);
        if (p.onInit) p.onInit(dialog);
        return TRUE;
    case WM_COMMAND:
    case WM_HSCROLL:
        // Recorded before EndDialog is called, so the message that closes the dialog is the last
        // entry in the list.
        p.seen.push_back({message, wParam, lParam});
        if (message == WM_COMMAND && LOWORD(wParam) == kOk) EndDialog(dialog, 11);
        // The whole wParam is compared, so this matches only a notification code of 0, which is
        // BN_CLICKED.
        if (message == WM_COMMAND && wParam == kCancel && p.endOnCancel) EndDialog(dialog, 22);
        return TRUE;
    default:
        return FALSE;
    }
}

class Dialogs : public ::testing::Test {
protected:
    // Tests with a table of cases also call this at the top of their loop, so that no script,
    // message or hook of one case reaches the next.
    void SetUp() override {
        ResetAll();
        Proc() = Procedure();
        ASSERT_TRUE(PlatformRegisterResources(nullptr, kResources, 2));
        LoadLibraryA("COMCTL32");  // its start makes the trackbar class
    }
    void TearDown() override { ResetAll(); }
    // Returns only when the dialog has ended or failed to open, so a test must script the user's
    // input and set onInit before calling it.
    static INT_PTR Run(const char* name = "TEST") { return DialogBoxParamA(nullptr, name, nullptr, TestProc, 0); }
};

TEST_F(Dialogs, GetDlgItemTextKeepsWithinItsLimit) {
    struct Case {
        int size;
        UINT copied;
        const char* text;
    };
    // The size counts the terminator: with 4, three characters and a NUL are stored, giving "abc".
    // 7 is the exact fit for "abcdef", and a larger size changes nothing.
    const Case cases[] = {{1, 0, ""},      {2, 1, "a"},      {4, 3, "abc"},
                          {6, 5, "abcde"}, {7, 6, "abcdef"}, {100, 6, "abcdef"}};
    Proc().onInit = [&](HWND d) {
        for (const Case& c : cases) {
            // One byte more than the largest size in the table, so that buffer[c.size] is still
            // inside the array for 100. The X put there beforehand shows whether the call wrote
            // too far.
            char buffer[101];
            memset(buffer, 'X', sizeof buffer);
            EXPECT_EQ(GetDlgItemTextA(d, kEdit, buffer, c.size), c.copied) << c.size;
            EXPECT_STREQ(buffer, c.text) << c.size;
            EXPECT_EQ(buffer[c.size], 'X') << "nothing written past the limit";
        }
        char buffer[8] = "XXXXXXX";
        EXPECT_EQ(GetDlgItemTextA(d, 999, buffer, 8), 0u);
        EXPECT_STREQ(buffer, "") << "no such control: an empty text";
        EXPECT_EQ(GetDlgItemTextA(d, kEdit, buffer, 0), 0u);
        EndDialog(d, 5);
    };
    // No input is scripted: onInit ends the dialog itself, and its 5 comes back as the result.
    EXPECT_EQ(Run(), 5);
    EXPECT_FALSE(HeadlessLastDialog().shown) << "ended before it was shown";
}

TEST_F(Dialogs, TrackbarsAndButtonsKeepTheirState) {
    Proc().onInit = [](HWND d) {
        HWND bar = GetDlgItem(d, kBar);
        auto pos = [&] { return (int)SendMessageA(bar, TBM_GETPOS, 0, 0); };
        EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMIN, 0, 0), 0);
        EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMAX, 0, 0), 100);
        struct Step {
            UINT message;
            LPARAM value;
            int position;
        };
        // The steps build on one another, starting from the default range 0 to 100. 150 is held to
        // 100 and -5 to 0; the range 10 to 20 then lifts the 0 to 10, and the range 0 to 12 pulls
        // 15 down to 12. With the limits reversed, 30 and 5, the position becomes the minimum, 30.
        const Step steps[] = {
            {TBM_SETPOS, 150, 100},
            {TBM_SETPOS, -5, 0},
            {TBM_SETRANGE, MAKELONG(10, 20), 10},
            {TBM_SETPOS, 15, 15},
            {TBM_SETRANGE, MAKELONG(0, 12), 12},
            {TBM_SETRANGE, MAKELONG(30, 5), 30},
        };
        for (const Step& s : steps) {
            // For both messages the TRUE in wParam asks for a redraw, and the host's copy of the
            // position is checked right after.
            SendMessageA(bar, s.message, TRUE, s.value);
            EXPECT_EQ(pos(), s.position) << s.message << " " << s.value;
            EXPECT_EQ(HeadlessDialogControl(kBar)->position, s.position) << "the host shows it";
        }
        SendDlgItemMessageA(d, kPush, BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_EQ(SendDlgItemMessageA(d, kPush, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "a push button has no check";
        SendDlgItemMessageA(d, kCheck, BM_SETCHECK, BST_INDETERMINATE, 0);
        EXPECT_EQ(SendDlgItemMessageA(d, kCheck, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
        // The host knows only checked or not, so the third state is shown as checked although
        // BM_GETCHECK still tells it apart.
        EXPECT_TRUE(HeadlessDialogControl(kCheck)->checked);
        EnableWindow(GetDlgItem(d, kEdit), FALSE);
        EXPECT_FALSE(HeadlessDialogControl(kEdit)->enabled);
        // The program's text is CP932 bytes, while the host is given the same character as UTF-8.
        SetDlgItemTextA(d, kText, "\x91\xbd");  // 多
        EXPECT_EQ(HeadlessDialogControl(kText)->text, "多");
    };
    HeadlessDialogPressEscape();
    EXPECT_EQ(Run(), 22);
}

TEST_F(Dialogs, WhatTheUserDoesReachesTheProcedureAsWindowsSendsIt) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<std::vector<Message>(HWND)> want;
    };
    // Looks the handle up in the record TestProc made, and so ignores the window it is passed,
    // which is gone by the time this runs.
    auto item = [](HWND, int id) { return Proc().items[id]; };
    const Case cases[] = {
        {"a click on a check box", [] { HeadlessDialogClick(kCheck); },
         [&](HWND d) {
             return std::vector<Message>{{WM_COMMAND, MAKEWPARAM(kCheck, BN_CLICKED), item(d, kCheck)}};
         }},
        {"a click on a push button", [] { HeadlessDialogClick(kPush); },
         [&](HWND d) {
             return std::vector<Message>{{WM_COMMAND, MAKEWPARAM(kPush, BN_CLICKED), item(d, kPush)}};
         }},
        {"typing", [] { HeadlessDialogSetText(kEdit, "x"); },
         [&](HWND d) {
             return std::vector<Message>{{WM_COMMAND, MAKEWPARAM(kEdit, EN_CHANGE), item(d, kEdit)}};
         }},
        {"a slider moved", [] { HeadlessDialogMoveTrackbar(kBar, 42); },
         [&](HWND d) {
             // One move gives two messages. The first carries the position in its high word, so 42
             // with TB_THUMBPOSITION (4) is 42 * 65536 + 4 = 2752516; the second closes the
             // movement and has no position. Both name the trackbar in lParam.
             return std::vector<Message>{{WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 42), item(d, kBar)},
                                         {WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), item(d, kBar)}};
         }},
        {"clicks on statics and unknown ids",
         [] {
             HeadlessDialogClick(kText);
             HeadlessDialogClick(4711);
         },
         [](HWND) { return std::vector<Message>{}; }},
    };
    for (const Case& c : cases) {
        SetUp();
        testing::internal::CaptureStderr();
        c.act();
        // Queued after the action, so the action is played first and the dialog then ends with 22.
        HeadlessDialogPressEscape();
        EXPECT_EQ(Run(), 22) << c.name;
        testing::internal::GetCapturedStderr();
        // Must wait until Run is over, because the handles are filled in during WM_INITDIALOG.
        std::vector<Message> want = c.want(Proc().dialog);
        // The Escape that ends the run is recorded too. For the statics and unknown ids it is the
        // whole list, so the size check proves that those clicks sent nothing.
        want.push_back({WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0});
        ASSERT_EQ(Proc().seen.size(), want.size()) << c.name;
        // Stops before the last entry, whose lParam of 0 is not compared; the closing message is
        // checked by its wParam alone on the next line.
        for (size_t i = 0; i + 1 < want.size(); i++) EXPECT_EQ(Proc().seen[i], want[i]) << c.name << " " << i;
        EXPECT_EQ(Proc().seen.back().wParam, (WPARAM)MAKEWPARAM(kCancel, BN_CLICKED)) << c.name;
    }
}

TEST_F(Dialogs, EnterIsTheDefaultButtonAndEscapeOrTheCloseBoxCancel) {
    struct Case {
        const char* name;
        std::function<void()> act;
        bool disableOk;
        INT_PTR result;
    };
    // In the disabled cases an Escape follows the ignored input to end the dialog. Had Enter or
    // the click got through, the result would be 11 and not 22.
    const Case cases[] = {
        {"Enter", [] { HeadlessDialogPressEnter(); }, false, 11},
        {"Escape", [] { HeadlessDialogPressEscape(); }, false, 22},
        {"the close box", [] { HeadlessDialogCloseBox(); }, false, 22},
        {"Enter with the default button disabled does nothing",
         [] {
             HeadlessDialogPressEnter();
             HeadlessDialogPressEscape();
         },
         true, 22},
        {"a click on a disabled button does nothing",
         [] {
             HeadlessDialogClick(kOk);
             HeadlessDialogPressEscape();
         },
         true, 22},
    };
    for (const Case& c : cases) {
        SetUp();
        // The button is disabled during WM_INITDIALOG, before the scripted input is played,
        // although that input is queued earlier in the program's order.
        if (c.disableOk) Proc().onInit = [](HWND d) { EnableWindow(GetDlgItem(d, kOk), FALSE); };
        c.act();
        EXPECT_EQ(Run(), c.result) << c.name;
    }
}

TEST_F(Dialogs, ADialogThatCannotOpenOrWillNotEndSaysSo) {
    // One capture spans the four failures below, and their messages are looked for together once
    // the last has happened.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run("NOSUCH"), -1);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(Run("STRANGE"), -1);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(HeadlessLastDialog().created);

    // Runs inside the open dialog. The inner Run is refused before TestProc is called again,
    // otherwise this hook would call itself without end.
    Proc().onInit = [](HWND d) {
        EXPECT_EQ(Run(), -1) << "one modal dialog at a time";
        EXPECT_FALSE(EndDialog((HWND)(uintptr_t)12345, 1));
    };
    Proc().endOnCancel = false;  // the script ends in close boxes that are never heeded
    EXPECT_EQ(Run(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no dialog template NOSUCH"), std::string::npos) << err;
    EXPECT_NE(err.find("\"NoSuchClass\""), std::string::npos) << err;
    EXPECT_NE(err.find("already open"), std::string::npos) << err;
    EXPECT_NE(err.find("does not close"), std::string::npos) << err;
    // A dialog given up on is still taken down, which is what lets the next one open.
    EXPECT_TRUE(HeadlessLastDialog().destroyed);
    Proc().endOnCancel = true;
    HeadlessDialogPressEscape();
    // onInit is still set, so the refused inner dialog is tried again here and must not disturb
    // the outer one.
    EXPECT_EQ(Run(), 22) << "and the next dialog opens again";
}

TEST_F(Dialogs, TheOwnerIsDisabledWhileTheDialogRuns) {
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.lpszClassName = "Owner";
    RegisterClassA(&c);
    HWND owner = CreateWindowExA(0, "Owner", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    Proc().onInit = [&](HWND) { EXPECT_FALSE(IsWindowEnabled(owner)); };
    HeadlessDialogPressEscape();
    // Called directly because Run passes no owner. The owner must be enabled again by the time the
    // call returns, or its window would stay deaf to input.
    EXPECT_EQ(DialogBoxParamA(nullptr, "TEST", owner, TestProc, 0), 22);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// The open-file request: what the host is asked and what comes back.
class OpenFile : public Dialogs {
protected:
    // Builds a valid request whose pointers lead to the fixture's own buffers, so the answer lands
    // in file and title. These outlive the request: what one call writes is still there when the
    // next request is built.
    OPENFILENAMEA Request() {
        OPENFILENAMEA r{};
        // A fixed number and not sizeof. The refusal test below shows that 88 is turned away with
        // CDERR_STRUCTSIZE.
        r.lStructSize = 76;
        // Names and patterns alternate, each ended by a NUL. The list ends at an empty string,
        // made by the last written NUL and the literal's own terminator.
        r.lpstrFilter = "Pictures\0*.BMP\0All\0*.*\0";
        // Counted from 1, so this picks "All"; the host is told 1 because it counts from 0.
        r.nFilterIndex = 2;
        r.lpstrFile = file;
        r.nMaxFile = sizeof file;
        r.lpstrFileTitle = title;
        r.nMaxFileTitle = sizeof title;
        r.lpstrTitle = "Choose";
        r.lpstrDefExt = "BMP";
        return r;
    }
    char file[64] = "C:\\old\\x.bmp";
    char title[16] = "";
    TemporaryFolder folder;
};

TEST_F(OpenFile, RefusesRequestsItCannotServe) {
    struct Case {
        const char* name;
        // Breaks one field of an otherwise valid request, so the error code can only come from
        // that field.
        std::function<void(OPENFILENAMEA*)> spoil;
        DWORD error;
    };
    const Case cases[] = {
        {"a size of another version", [](OPENFILENAMEA* r) { r->lStructSize = 88; }, CDERR_STRUCTSIZE},
        {"a hook", [](OPENFILENAMEA* r) { r->Flags = 0x20; }, CDERR_INITIALIZATION},
        {"no file buffer", [](OPENFILENAMEA* r) { r->lpstrFile = nullptr; }, FNERR_INVALIDFILENAME},
    };
    for (const Case& c : cases) {
        OPENFILENAMEA r = Request();
        c.spoil(&r);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(GetOpenFileNameA(&r)) << c.name;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(CommDlgExtendedError(), c.error) << c.name;
    }
    // The refusals happen before the host is asked anything.
    EXPECT_TRUE(HeadlessFileRequests().empty());
    EXPECT_FALSE(GetOpenFileNameA(nullptr));
}

TEST_F(OpenFile, AsksTheHostWithTheRequestAndAnswersInThePath) {
    // A real file without an extension. Because it exists, its name is kept as it is and does not
    // become "plain.BMP".
    std::string existing = folder.file("plain");
    WriteFixtureFile(existing, {1});
    struct Case {
        const char* name;
        std::string answer;
        std::string path;
        const char* fileTitle;
        WORD offset, extension;
    };
    const std::string dir = folder.path() + "/";
    const WORD at = (WORD)dir.size();
    // The offsets are indexes into the path. For "snow.bmp" the extension starts 5 after the name,
    // past four letters and the dot. "plain" has five letters and no extension, so the same at + 5
    // is the index of the terminator.
    const Case cases[] = {
        {"a name with its extension", dir + "snow.bmp", dir + "snow.bmp", "snow.bmp", at, (WORD)(at + 5)},
        {"no extension: the default one", dir + "snow", dir + "snow.BMP", "snow.BMP", at, (WORD)(at + 5)},
        {"no extension, but the file is there", existing, existing, "plain", at, (WORD)(at + 5)},
    };
    for (const Case& c : cases) {
        OPENFILENAMEA r = Request();
        HeadlessDialogAnswerFile(c.answer);
        ASSERT_TRUE(GetOpenFileNameA(&r)) << c.name;
        EXPECT_EQ(std::string(file), c.path) << c.name;
        EXPECT_STREQ(title, c.fileTitle) << c.name;
        EXPECT_EQ(r.nFileOffset, c.offset) << c.name;
        EXPECT_EQ(r.nFileExtension, c.extension) << c.name;
    }
    // The first request is the one to look at: later ones start from the path the previous answer
    // left in file.
    const HeadlessFileRequest& asked = HeadlessFileRequests().front();
    EXPECT_EQ(asked.title, "Choose");
    EXPECT_EQ(asked.initialPath, "C:/old/x.bmp") << "backslashes become slashes";
    EXPECT_EQ(asked.filterNames, (std::vector<std::string>{"Pictures", "All"}));
    EXPECT_EQ(asked.filterPatterns, (std::vector<std::string>{"*.BMP", "*.*"}));
    EXPECT_EQ(asked.filterIndex, 1);
}

TEST_F(OpenFile, ACancelLeavesTheBuffersAlone) {
    OPENFILENAMEA r = Request();
    HeadlessDialogCancelFile();
    EXPECT_FALSE(GetOpenFileNameA(&r));
    // The return value is FALSE for a cancel and for a failure alike; the 0 here is what tells the
    // cancel apart.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file, "C:\\old\\x.bmp");
    EXPECT_STREQ(title, "");
    EXPECT_TRUE(PlatformMessageBoxes().empty());
}

TEST_F(OpenFile, APathThatDoesNotFitIsRefusedWhole) {
    struct Case {
        const char* name;
        std::string answer;
        DWORD error;
    };
    // The first path is 1 + 62 + 2 = 65 characters, too many for the 64 bytes of file. The second
    // is 21 and fits there, but its name of 20 does not fit the 16 bytes of title. The third is
    // UTF-8 that cannot be turned into the program's code page.
    const Case cases[] = {
        {"one byte over the path buffer", "/" + std::string(62, 'a') + ".b", FNERR_BUFFERTOOSMALL},
        {"a name longer than the title buffer", "/" + std::string(20, 'n'), FNERR_BUFFERTOOSMALL},
        {"a character CP932 has not", "/\xc3\xa9.bmp", FNERR_INVALIDFILENAME},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the count of 1 below belongs to this refusal. A cancel, by
        // contrast, shows no box.
        PlatformClearMessageBoxes();
        OPENFILENAMEA r = Request();
        // Without a default extension the answers are measured at the length written in the table.
        r.lpstrDefExt = nullptr;
        HeadlessDialogAnswerFile(c.answer);
        EXPECT_FALSE(GetOpenFileNameA(&r)) << c.name;
        EXPECT_EQ(CommDlgExtendedError(), c.error) << c.name;
        EXPECT_STREQ(file, "C:\\old\\x.bmp") << c.name;
        EXPECT_EQ(PlatformMessageBoxes().size(), 1u) << c.name;
    }
}

}  // namespace

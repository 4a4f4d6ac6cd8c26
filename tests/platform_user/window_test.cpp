// Windows: creation and destruction with their messages, the tree, geometry,
// show states and placement, text, window longs, activation and focus.
#include <cstring>

#include "platform/desktop/desktop.h"
#include "platform_user/user_test_support.h"
#include "support/reset_all.h"

namespace {

using Names = std::vector<std::string>;

// Creates real windows of the shared logging class, changes them through the Win32 calls, and
// compares the results with the messages the window procedure logged. Many tests replace Log()
// after their setup, so that only the messages of the step under test are counted. Where a test
// walks a table on one window, each row starts from the state the row before left. Several checks
// rely on a class refusing to be unregistered while it has windows.
class WindowTest : public UserTest {};

TEST_F(WindowTest, CreationSendsNcCreateAndCreateWithTheCallersRecordThenShows) {
    int param = 42;
    // Starts as true, so the later check for false also proves that the handler saw WM_CREATE.
    bool visibleDuringCreate = true;
    CREATESTRUCTA seenCreate{};
    Log().handler = [&](HWND w, UINT m, WPARAM, LPARAM lp, LRESULT*) {
        if (m == WM_CREATE) {
            // Copied whole because the record is only there for the handler while the message is
            // being sent.
            seenCreate = *(CREATESTRUCTA*)lp;
            visibleDuringCreate = IsWindowVisible(w);
        }
        return false;
    };
    HWND w = CreateWindowExA(WS_EX_TOPMOST, kTestClass, "Title", WS_POPUP | WS_VISIBLE, 10, 20, 300, 200, nullptr,
                             nullptr, nullptr, &param);
    ASSERT_NE(w, nullptr);
    // Limited to these six messages, so others sent during creation, such as those for the focus,
    // do not matter to the order checked.
    Names got = Log().Names(w, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE});
    EXPECT_EQ(got, (Names{"WM_NCCREATE", "WM_CREATE", "WM_SIZE", "WM_MOVE", "WM_SHOWWINDOW", "WM_ACTIVATE"}));
    EXPECT_EQ(seenCreate.lpCreateParams, &param);
    EXPECT_EQ(seenCreate.style, (LONG)(WS_POPUP | WS_VISIBLE)) << "the record carries the style asked for";
    EXPECT_EQ(seenCreate.dwExStyle, (DWORD)WS_EX_TOPMOST);
    EXPECT_STREQ(seenCreate.lpszName, "Title");
    EXPECT_EQ(seenCreate.x, 10);
    EXPECT_EQ(seenCreate.cy, 200);
    EXPECT_FALSE(visibleDuringCreate) << "WS_VISIBLE takes effect after WM_CREATE";
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(GetFocus(), w) << "DefWindowProcA of WM_ACTIVATE gives the focus";
}

TEST_F(WindowTest, RefusedCreationLeavesNoWindowAndFreesTheClass) {
    struct Case {
        UINT refusing;
        LRESULT answer;
        Names expected;
    };
    // A refusal at WM_NCCREATE ends creation with no further message. A -1 from WM_CREATE comes
    // when the window is further along, so it also gets WM_DESTROY and WM_NCDESTROY.
    const Case cases[] = {
        {WM_NCCREATE, FALSE, {"WM_NCCREATE"}},
        {WM_CREATE, -1, {"WM_NCCREATE", "WM_CREATE", "WM_DESTROY", "WM_NCDESTROY"}},
    };
    for (const Case& c : cases) {
        Log() = MessageLog();
        Log().handler = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
            if (m != c.refusing) return false;
            *r = c.answer;
            return true;
        };
        EXPECT_EQ(MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10), nullptr) << MessageName(c.refusing);
        EXPECT_EQ(Log().Names(), c.expected) << MessageName(c.refusing);
        EXPECT_TRUE(UnregisterClassA(kTestClass, nullptr)) << "no window of the class may be left behind";
        // The check above removed the class, and the next case needs it to create a window.
        RegisterTestClass();
    }
}

TEST_F(WindowTest, BadCreationRequestsFailWithTheirOwnError) {
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    struct Case {
        const char* what;
        const char* className;
        DWORD style;
        HWND parent;
        DWORD error;
    };
    const Case cases[] = {
        {"unknown class", "NoSuchClass", WS_POPUP, nullptr, ERROR_CANNOT_FIND_WND_CLASS},
        {"child without parent", kTestClass, WS_CHILD, nullptr, ERROR_TLW_WITH_WSCHILD},
        {"parent that is no window", kTestClass, WS_CHILD, (HWND)(uintptr_t)999999, ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case& c : cases) {
        // Each case must set its own error; without this, a call that set none could pass on the
        // code of the one before.
        SetLastError(0);
        EXPECT_EQ(CreateWindowExA(0, c.className, "", c.style, 0, 0, 5, 5, c.parent, nullptr, nullptr, nullptr),
                  nullptr)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The failed requests must not have disturbed a window that was already there.
    EXPECT_TRUE(IsWindow(parent));
}

TEST_F(WindowTest, ClassesAreNamedWithoutCaseAndStayWhileTheyHaveWindows) {
    WNDCLASSA again{};
    again.lpfnWndProc = LoggingProc;
    // Differs from kTestClass only in case, so it has to collide with the class the fixture
    // registered.
    again.lpszClassName = "usertestWINDOW";
    EXPECT_FALSE(RegisterClassA(&again));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_ALREADY_EXISTS);
    HWND w = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    EXPECT_FALSE(UnregisterClassA(kTestClass, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_HAS_WINDOWS);
    // This was the only window of the class, so the class can now be unregistered, here under yet
    // another spelling.
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("USERTESTWINDOW", nullptr));
    EXPECT_FALSE(UnregisterClassA(kTestClass, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_DOES_NOT_EXIST);
}

TEST_F(WindowTest, DestroyGoesOwnedFirstThenDestroyDownwardsAndNcDestroyUpwards) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Without WS_CHILD the last argument makes top the owner, not the parent in the tree. That is
    // why this window is destroyed completely before top gets its first message.
    HWND owned = MakeWindow(WS_POPUP, 0, 0, 10, 10, top);
    HWND childA = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, childA);
    HWND childB = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 0, 50, 50, top);
    EXPECT_EQ(GetParent(owned), top) << "a pop-up's parent is its owner";
    EXPECT_EQ(GetParent(grandchild), childA);

    bool childrenAliveDuringDestroy = false;
    Log() = MessageLog();
    Log().handler = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT*) {
        // Sampled while top handles WM_DESTROY: its descendants must still be valid windows then,
        // since a handler may want to use them.
        if (m == WM_DESTROY && w == top) childrenAliveDuringDestroy = IsWindow(childA) && IsWindow(grandchild);
        return false;
    };
    EXPECT_TRUE(DestroyWindow(top));

    std::vector<std::pair<HWND, std::string>> got;
    for (const Seen& s : Log().seen)
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) got.push_back({s.window, MessageName(s.message)});
    // Children are kept top of z-order first: the newest child comes first.
    std::vector<std::pair<HWND, std::string>> expected = {
        {owned, "WM_DESTROY"},    {owned, "WM_NCDESTROY"},    {top, "WM_DESTROY"},      {childB, "WM_DESTROY"},
        {childA, "WM_DESTROY"},   {grandchild, "WM_DESTROY"}, {childB, "WM_NCDESTROY"}, {grandchild, "WM_NCDESTROY"},
        {childA, "WM_NCDESTROY"}, {top, "WM_NCDESTROY"},
    };
    // WM_DESTROY reaches a parent before its children: top, childB, childA, grandchild.
    // WM_NCDESTROY runs the other way, children first: childB, grandchild, childA, top.
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(childrenAliveDuringDestroy);
    for (HWND w : {top, owned, childA, grandchild, childB}) EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, HandlesAreSmallAndNeverReused) {
    HWND first = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    DestroyWindow(first);
    // Numbering has to carry on across a reset, so that a handle kept from before can never name a
    // newer window.
    ResetAll();
    RegisterTestClass();
    HWND second = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    EXPECT_GT((uintptr_t)second, (uintptr_t)first);
    // 1 << 20 is 1048576, so a handle has at most seven decimal digits.
    EXPECT_LT((uintptr_t)second, 1u << 20) << "a handle must be writable as a short decimal number";
    EXPECT_FALSE(IsWindow(first));
}

TEST_F(WindowTest, MessagesPostedToAWindowGoWithIt) {
    // Both windows stay hidden, so no WM_PAINT can turn up among the posted messages.
    HWND w = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    HWND other = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    PostMessageA(w, WM_USER, 1, 0);
    PostMessageA(other, WM_USER, 2, 0);
    DestroyWindow(w);
    MSG m;
    // The message for w was posted first, so finding the one for other at the front shows that w's
    // was dropped.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, other);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 3, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, ChildGeometryIsRelativeToTheParentsClientArea) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 50, 400, 300);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 200, 100, top);
    HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, 5, 6, 30, 40, child);
    RECT r;
    GetWindowRect(grandchild, &r);
    // The offsets add up through the parents: 100 + 10 + 5 = 115 across and 50 + 20 + 6 = 76 down.
    // The size of 30 by 40 then gives 145 and 116.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{115, 76, 145, 116}));
    GetClientRect(grandchild, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 30, 40}));
    // Unlike GetClientRect, this answers in screen coordinates. The pop-up and its children have
    // no frame, so it equals the window rectangle.
    ASSERT_TRUE(DesktopClientArea(grandchild, &r));
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{115, 76, 145, 116}));
    POINT p{1, 2};
    ClientToScreen(grandchild, &p);
    EXPECT_EQ(p.x, 116);
    EXPECT_EQ(p.y, 78);
    ScreenToClient(grandchild, &p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);

    // Only the middle window is hidden. The grandchild was never hidden itself, but being visible
    // also depends on every window above it.
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(DesktopWindowVisible(grandchild)) << "a hidden parent hides its children";
    EXPECT_FALSE(IsWindowVisible(grandchild));
    EXPECT_FALSE(DesktopClientArea((HWND)(uintptr_t)999999, &r));
}

TEST_F(WindowTest, MoveWindowTellsWhatChangedAndRepaintsOnlyWhenAsked) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    ValidateRect(w, nullptr);
    struct Case {
        int x, y, width, height;
        BOOL repaint;
        Names expected;
        bool invalid;
    };
    // Each row moves the window from where the last one left it. The first changes only the
    // position, the second only the width, the third both, and the fourth repeats the third, so it
    // must send nothing.
    const Case cases[] = {
        {10, 0, 100, 100, FALSE, {"WM_MOVE"}, false},
        {10, 0, 120, 100, FALSE, {"WM_SIZE"}, false},
        {20, 5, 80, 60, TRUE, {"WM_SIZE", "WM_MOVE"}, true},
        {20, 5, 80, 60, FALSE, {}, false},
    };
    for (const Case& c : cases) {
        Log() = MessageLog();
        // Clears what the repainting row left invalid, so the check below sees only the effect of
        // this move.
        ValidateRect(w, nullptr);
        MoveWindow(w, c.x, c.y, c.width, c.height, c.repaint);
        EXPECT_EQ(Log().Names(w, {WM_SIZE, WM_MOVE}), c.expected) << c.x << "," << c.y << " " << c.width;
        EXPECT_EQ((bool)GetUpdateRect(w, nullptr, FALSE), c.invalid) << c.x << "," << c.y << " " << c.width;
    }
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, 80);
    EXPECT_EQ(r.bottom, 60);
}

// One step of a show-state walk: the command, what ShowWindow returns (was it
// visible before), and the placement and rectangle afterwards.
struct ShowStep {
    int command;
    BOOL returned;
    // The state GetWindowPlacement reports, which need not match the command: SW_HIDE on a
    // minimised window leaves it at SW_SHOWMINIMIZED.
    UINT showCmd;
    bool visible;
    RECT windowRect;
};

TEST_F(WindowTest, ShowStatesMoveTheWindowAndThePlacementKeepsTheNormalRectangle) {
    // 30 + 300 and 40 + 200 give the right and bottom edges of the window created below. The
    // placement must report this rectangle after every step, wherever the window is at the time.
    const RECT normal{30, 40, 330, 240};
    const RECT screen{0, 0, 800, 600};
    // Minimised windows are parked far off the screen at a size of 160 by 24.
    const RECT minimised{-32000, -32000, -31840, -31976};
    HWND w = MakeWindow(WS_POPUP, 30, 40, 300, 200);
    // The return value tells whether the window was visible before the command, so each row's
    // answer follows from the row above. After the first SW_HIDE, the second one and SW_SHOWNA
    // both return FALSE.
    const ShowStep steps[] = {
        {SW_SHOWNORMAL, FALSE, SW_SHOWNORMAL, true, normal},
        {SW_SHOWMAXIMIZED, TRUE, SW_SHOWMAXIMIZED, true, screen},
        {SW_SHOWMAXIMIZED, TRUE, SW_SHOWMAXIMIZED, true, screen},
        {SW_MINIMIZE, TRUE, SW_SHOWMINIMIZED, true, minimised},
        {SW_RESTORE, TRUE, SW_SHOWNORMAL, true, normal},
        {SW_SHOWMINIMIZED, TRUE, SW_SHOWMINIMIZED, true, minimised},
        {SW_HIDE, TRUE, SW_SHOWMINIMIZED, false, minimised},
        {SW_HIDE, FALSE, SW_SHOWMINIMIZED, false, minimised},
        {SW_SHOWNA, FALSE, SW_SHOWMINIMIZED, true, minimised},
        {SW_SHOWNOACTIVATE, TRUE, SW_SHOWNORMAL, true, normal},
        {SW_SHOW, TRUE, SW_SHOWNORMAL, true, normal},
    };
    for (const ShowStep& step : steps) {
        // Names the command in every failure of this pass, since the checks below are the same for
        // all steps.
        SCOPED_TRACE("after ShowWindow " + std::to_string(step.command));
        EXPECT_EQ(ShowWindow(w, step.command), step.returned);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(w, &placement));
        EXPECT_EQ(placement.showCmd, step.showCmd);
        EXPECT_EQ((bool)IsWindowVisible(w), step.visible);
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_TRUE(EqualRect(&r, &step.windowRect))
            << "window at " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
        EXPECT_TRUE(EqualRect(&placement.rcNormalPosition, &normal))
            << "normal position " << placement.rcNormalPosition.left << "," << placement.rcNormalPosition.top;
        RECT client;
        GetClientRect(w, &client);
        // Depends on the minimised state alone: the hidden steps count too, because the window is
        // still minimised there.
        EXPECT_EQ(IsRectEmpty(&client), step.showCmd == SW_SHOWMINIMIZED) << "a minimised window has no client area";
    }
}

TEST_F(WindowTest, PlacementNeedsItsLengthAndMaximisedChildrenFillTheirParent) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    // Zeroed, so length is 0 and the first call must be refused; the same structure works once its
    // length is filled in.
    WINDOWPLACEMENT placement{};
    EXPECT_FALSE(GetWindowPlacement(child, &placement)) << "length 0 must be refused";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    placement.length = sizeof placement;
    EXPECT_TRUE(GetWindowPlacement(child, &placement));

    ShowWindow(child, SW_SHOWMAXIMIZED);
    RECT r;
    GetWindowRect(child, &r);
    // The parent sits at the screen's origin, so its client area of 400 by 300 has the same
    // numbers in screen coordinates.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 400, 300}));
    EXPECT_EQ(GetForegroundWindow(), top) << "showing a child does not activate it";
    // The child is visible, so an accepted command would have returned TRUE. FALSE together with
    // the error shows that it was refused.
    EXPECT_FALSE(ShowWindow(child, 77)) << "an unknown show command";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(WindowTest, SizeMessagesSayTheShowState) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    Log() = MessageLog();
    ShowWindow(w, SW_SHOWMAXIMIZED);
    ShowWindow(w, SW_MINIMIZE);
    ShowWindow(w, SW_RESTORE);
    std::vector<std::pair<WPARAM, LPARAM>> sizes;
    for (const Seen& s : Log().seen)
        if (s.message == WM_SIZE) sizes.push_back({s.wParam, s.lParam});
    // wParam carries the show state and lParam the client size, width in the low word. Restoring
    // goes back to the 300 by 200 the window had before it was maximised.
    std::vector<std::pair<WPARAM, LPARAM>> expected = {{SIZE_MAXIMIZED, MAKELONG(800, 600)},
                                                       {SIZE_MINIMIZED, 0},
                                                       {SIZE_RESTORED, MAKELONG(300, 200)}};
    EXPECT_EQ(sizes, expected);
}

TEST_F(WindowTest, TextGoesThroughTheWindowProcedureAndIsCutToTheBuffer) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    EXPECT_TRUE(SetWindowTextA(w, "Lanterna"));
    char buffer[5];
    // Five bytes hold four characters and the terminator, and the count leaves the terminator out.
    // Only the copy is cut: the length asked for next is still 8.
    EXPECT_EQ(GetWindowTextA(w, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "Lant");
    EXPECT_EQ(GetWindowTextLengthA(w), 8);
    EXPECT_EQ(Log().Count(WM_SETTEXT, w), 1);

    Log().handler = [](HWND, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
        if (m != WM_GETTEXT) return false;
        // wParam is the size of the caller's buffer, here 16, so the copy stays within it and ends
        // with a terminator.
        strncpy((char*)lp, "own", wp);
        *r = 3;
        return true;
    };
    char own[16];
    EXPECT_EQ(GetWindowTextA(w, own, sizeof own), 3);
    EXPECT_STREQ(own, "own") << "a window that keeps its own text answers WM_GETTEXT itself";
}

// Answers WM_USER with a value the default procedure would not give, and hands everything else to
// the logging procedure, so a test can tell which procedure a message reached.
LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) return 1234;
    return LoggingProc(window, message, wParam, lParam);
}

TEST_F(WindowTest, WindowLongsCoverUserDataExtraBytesIdAndProcedure) {
    // Replaces the fixture's class, which has no extra bytes, with one that has room for two
    // pointer-sized slots. This must happen before the windows are made.
    RegisterTestClass(nullptr, 2 * (int)sizeof(LONG_PTR));
    HWND top = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    // For a child window the menu argument carries its identifier instead of a menu.
    HWND child = MakeWindow(WS_CHILD, 0, 0, 5, 5, top, 0, (HMENU)(uintptr_t)1002);
    EXPECT_EQ(GetWindowLongPtrA(child, GWLP_ID), 1002);
    EXPECT_EQ(SetWindowLongPtrA(top, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(SetWindowLongPtrA(top, GWLP_USERDATA, 78), 77) << "setting returns the value before";
    EXPECT_EQ(GetWindowLongPtrA(top, GWLP_USERDATA), 78);
    // Indexes of zero and above are byte offsets, so this is the second slot. The first one must
    // stay 0.
    SetWindowLongPtrA(top, (int)sizeof(LONG_PTR), -5);
    EXPECT_EQ(GetWindowLongPtrA(top, (int)sizeof(LONG_PTR)), -5);
    EXPECT_EQ(GetWindowLongPtrA(top, 0), 0);
    // A slot may legitimately hold 0, so only the error code tells a bad index from an empty slot.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(top, 2 * (int)sizeof(LONG_PTR)), 0) << "past the class's extra bytes";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_INDEX);
    EXPECT_EQ(GetWindowLongPtrA(top, GWL_STYLE), (LONG_PTR)WS_POPUP);

    WNDPROC old = (WNDPROC)SetWindowLongPtrA(top, GWLP_WNDPROC, (LONG_PTR)SubclassProc);
    EXPECT_EQ(old, &LoggingProc);
    EXPECT_EQ(SendMessageA(top, WM_USER, 0, 0), 1234);
    // Calling the old procedure directly goes around the subclass: LoggingProc passes WM_USER on
    // to DefWindowProcA, which returns 0, while the sent message above got 1234.
    EXPECT_EQ(CallWindowProcA(old, top, WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, ActivationMovesBetweenTopLevelWindowsWithTheirMessages) {
    HWND first = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    EXPECT_EQ(Log().Count(WM_ACTIVATEAPP, first), 1) << "the application became active";
    // Drops the messages from the first window's own activation, so that only the switch between
    // the two is examined.
    Log() = MessageLog();
    HWND second = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    EXPECT_EQ(Log().Names(first, {WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS}),
              (Names{"WM_NCACTIVATE", "WM_ACTIVATE", "WM_KILLFOCUS"}));
    EXPECT_EQ(Log().Names(second, {WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}),
              (Names{"WM_NCACTIVATE", "WM_ACTIVATE", "WM_SETFOCUS"}));
    EXPECT_EQ(Log().Count(WM_ACTIVATEAPP), 0) << "the application was active already";
    for (const Seen& s : Log().seen) {
        if (s.message != WM_ACTIVATE) continue;
        HWND other = s.window == first ? second : first;
        // The low word holds the new state: the first window is told it became inactive, the
        // second that it became active.
        EXPECT_EQ(LOWORD(s.wParam), s.window == first ? WA_INACTIVE : WA_ACTIVE);
        EXPECT_EQ((HWND)s.lParam, other) << "WM_ACTIVATE names the other window";
    }
    EXPECT_EQ(GetForegroundWindow(), second);

    // Destroying the active window hands activation and focus to the remaining one. Once that is
    // gone too, no window is in the foreground.
    DestroyWindow(second);
    EXPECT_EQ(GetForegroundWindow(), first) << "the next window takes over";
    EXPECT_EQ(GetFocus(), first);
    DestroyWindow(first);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowTest, FocusMovesWithKillAndSetAndLeavesADisabledWindow) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    Log() = MessageLog();
    // SetFocus returns the window that had the focus before.
    EXPECT_EQ(SetFocus(child), top);
    // Stops the test here if the count is wrong, since the lines below index both entries. The
    // loser is told first, and each message names the other window.
    ASSERT_EQ(Log().seen.size(), 2u);
    EXPECT_EQ(Log().seen[0].window, top);
    EXPECT_EQ(Log().seen[0].message, (UINT)WM_KILLFOCUS);
    EXPECT_EQ((HWND)Log().seen[0].wParam, child);
    EXPECT_EQ(Log().seen[1].window, child);
    EXPECT_EQ(Log().seen[1].message, (UINT)WM_SETFOCUS);
    EXPECT_EQ((HWND)Log().seen[1].wParam, top);

    // The result tells whether the window was disabled before, so FALSE means it was enabled.
    EXPECT_FALSE(EnableWindow(child, FALSE)) << "it was enabled";
    // The focus is dropped altogether; it does not pass to the parent.
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE)) << "it was disabled";
    EXPECT_EQ(Log().Count(WM_ENABLE, child), 2);
}

TEST_F(WindowTest, GetWindowWalksChildrenTopFirst) {
    HWND top = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    HWND older = MakeWindow(WS_CHILD, 0, 0, 10, 10, top);
    HWND newer = MakeWindow(WS_CHILD, 0, 0, 10, 10, top);
    // A new child is put on top of its siblings, so the walk starts with the newest, and
    // GW_HWNDNEXT leads down to the older one.
    EXPECT_EQ(GetWindow(top, GW_CHILD), newer);
    EXPECT_EQ(GetWindow(newer, GW_HWNDNEXT), older);
    EXPECT_EQ(GetWindow(older, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(older, GW_HWNDPREV), newer);
    EXPECT_TRUE(IsChild(top, older));
    EXPECT_FALSE(IsChild(older, top));
}

}  // namespace

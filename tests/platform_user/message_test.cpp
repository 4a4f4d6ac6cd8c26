// The queue: sending and posting, the quit message, filters, the host's input
// turned into messages for the right window, and TranslateMessage.
#include "platform_user/user_test_support.h"
#include "support/reset_all.h"

namespace {

using Names = std::vector<std::string>;

class MessageTest : public UserTest {};

// A queued message without its window. lParam is cut to 32 bits so that a key message with bit 31
// set compares equal to the DWORD flags in the tables, whatever the width and sign of LPARAM.
struct Posted {
    UINT message;
    WPARAM wParam;
    DWORD lParam;
    bool operator==(const Posted& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// Lets a failed comparison print message names and a hexadecimal lParam. std::dec puts the stream
// back for what is printed next.
std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << MessageName(p.message) << "(" << p.wParam << ", 0x" << std::hex << p.lParam << std::dec << ")";
}

// Everything the queue holds now for `window`, taken out without dispatching.
std::vector<Posted> Drain(HWND window) {
    std::vector<Posted> got;
    MSG m;
    // The peek has no filter, so messages for other windows are removed too and then dropped:
    // after draining one window, nothing is left to drain for another. Host input is turned into
    // messages on this path as well.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_PAINT) {
            // Removing WM_PAINT does not clear the update region that causes it, so the message
            // would return and this loop would not end unless the region is validated.
            ValidateRect(m.hwnd, nullptr);
            continue;
        }
        if (m.hwnd == window) got.push_back(Posted{m.message, m.wParam, (DWORD)m.lParam});
    }
    return got;
}

TEST_F(MessageTest, SendCallsTheProcedureAtOnceAndPostQueues) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    // Returning true means the handler has answered and *r is the result; other messages are left
    // to the usual handling. Here 21 comes back as 42.
    Log().handler = [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
        if (m != WM_USER) return false;
        *r = (LRESULT)wp * 2;
        return true;
    };
    EXPECT_EQ(SendMessageA(w, WM_USER, 21, 0), 42);
    EXPECT_EQ(Log().Count(WM_USER), 1);
    EXPECT_TRUE(PostMessageA(w, WM_USER, 1, 0));
    EXPECT_EQ(Log().Count(WM_USER), 1) << "posting does not call the procedure";
    // Cleared first so that the error read below must come from the failed send.
    SetLastError(0);
    EXPECT_EQ(SendMessageA((HWND)(uintptr_t)999999, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, QuitComesAfterThePostedMessagesWhateverTheFilter) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    PostMessageA(w, WM_USER, 0, 0);
    PostQuitMessage(9);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER);
    // Neither the window nor the key range matches WM_QUIT, yet it is returned. PM_NOREMOVE leaves
    // it in place for the GetMessageA below, which takes it and returns FALSE.
    ASSERT_TRUE(PeekMessageA(&m, w, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE)) << "WM_QUIT passes any filter";
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "the quit message is taken once";
}

TEST_F(MessageTest, FiltersPickByWindowFamilyRangeOrThreadMessages) {
    HWND top = MakeWindow(WS_POPUP, 0, 0, 50, 50);
    HWND child = MakeWindow(WS_CHILD, 0, 0, 5, 5, top);
    HWND other = MakeWindow(WS_POPUP, 0, 0, 5, 5);
    // The wParams 1 to 4 number the messages in posting order. The queue is read back as 3, 4, 2,
    // 1, so the first three filters each have to pass over an older message that does not match.
    PostMessageA(other, WM_USER, 1, 0);
    PostMessageA(nullptr, WM_USER + 1, 2, 0);
    PostMessageA(child, WM_USER + 2, 3, 0);
    PostMessageA(top, WM_USER + 3, 4, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, top, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u) << "a window's filter takes its children's messages too";
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(m.wParam, 4u);
    ASSERT_TRUE(PeekMessageA(&m, (HWND)(intptr_t)-1, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 2u) << "-1 takes messages for no window";
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    // The queue is empty by now, so a valid filter would have to wait; the bad window is reported
    // at once with -1, which is neither the TRUE nor the FALSE of a normal return.
    EXPECT_EQ(GetMessageA(&m, (HWND)(uintptr_t)999999, 0, 0), -1) << "a filter window that is no window";
}

TEST_F(MessageTest, HostInputBecomesPostedMessagesInClientCoordinates) {
    struct Case {
        const char* what;
        std::vector<HostEvent> events;
        std::vector<Posted> expected;
    };
    // The upper bits of a key message's lParam: bit 31 for a release, bit 30 for a key that was
    // already down, bit 29 for Alt held. The 1 they are combined with is the repeat count.
    const DWORD kUp = 1u << 31, kWasDown = 1u << 30, kAlt = 1u << 29;
    // The window's corner is at 100, 50, so a move to 110, 60 arrives as 10, 10. Releasing Alt
    // gives WM_SYSKEYUP without kAlt, since Alt is no longer held, and F10 is a system key even
    // without Alt. A mouse message's wParam holds the buttons down after the event: 0 for the left
    // release, both flags once the middle button joins the right.
    const Case cases[] = {
        {"key press", {KeyEvent(HostEvent::KeyDown, VK_SPACE)}, {{WM_KEYDOWN, VK_SPACE, 1}}},
        {"held key and release",
         {KeyEvent(HostEvent::KeyDown, 'A'), KeyEvent(HostEvent::KeyDown, 'A'), KeyEvent(HostEvent::KeyUp, 'A')},
         {{WM_KEYDOWN, 'A', 1}, {WM_KEYDOWN, 'A', 1 | kWasDown}, {WM_KEYUP, 'A', 1 | kWasDown | kUp}}},
        {"keys with Alt are system keys",
         {KeyEvent(HostEvent::KeyDown, VK_MENU), KeyEvent(HostEvent::KeyDown, 'F'), KeyEvent(HostEvent::KeyUp, 'F'),
          KeyEvent(HostEvent::KeyUp, VK_MENU), KeyEvent(HostEvent::KeyDown, VK_F10)},
         {{WM_SYSKEYDOWN, VK_MENU, 1 | kAlt},
          {WM_SYSKEYDOWN, 'F', 1 | kAlt},
          {WM_SYSKEYUP, 'F', 1 | kAlt | kWasDown | kUp},
          {WM_SYSKEYUP, VK_MENU, 1 | kWasDown | kUp},
          {WM_SYSKEYDOWN, VK_F10, 1}}},
        {"mouse move", {MouseEvent(HostEvent::MouseMove, 110, 60)}, {{WM_MOUSEMOVE, 0, (DWORD)MAKELONG(10, 10)}}},
        {"left click",
         {MouseEvent(HostEvent::ButtonDown, 150, 70, 0), MouseEvent(HostEvent::ButtonUp, 151, 70, 0)},
         {{WM_LBUTTONDOWN, MK_LBUTTON, (DWORD)MAKELONG(50, 20)}, {WM_LBUTTONUP, 0, (DWORD)MAKELONG(51, 20)}}},
        {"right and middle buttons",
         {MouseEvent(HostEvent::ButtonDown, 100, 50, 1), MouseEvent(HostEvent::ButtonDown, 100, 50, 2)},
         {{WM_RBUTTONDOWN, MK_RBUTTON, 0}, {WM_MBUTTONDOWN, MK_RBUTTON | MK_MBUTTON, 0}}},
        {"quit asks the top window to close", {PlainEvent(HostEvent::Quit)}, {{WM_CLOSE, 0, 0}}},
        {"mouse outside every window", {MouseEvent(HostEvent::MouseMove, 5, 5)}, {}},
        {"an unknown button", {MouseEvent(HostEvent::ButtonDown, 110, 60, 7)}, {}},
    };
    for (const Case& c : cases) {
        ResetAll();
        // The class is registered again after the reset, before MakeWindow needs it.
        RegisterTestClass();
        HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 50, 200, 100);
        for (const HostEvent& e : c.events) HeadlessQueue(e);
        EXPECT_EQ(Drain(w), c.expected) << c.what;
    }
}

TEST_F(MessageTest, MouseMessagesAskForTheCursorFirst) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HeadlessQueue(MouseEvent(HostEvent::MouseMove, 3, 4));
    // Forgets what creating the window logged, so that the front entry below is the first message
    // caused by the mouse.
    Log() = MessageLog();
    Drain(w);
    ASSERT_EQ(Log().Count(WM_SETCURSOR, w), 1);
    const Seen& s = Log().seen.front();
    EXPECT_EQ(s.message, (UINT)WM_SETCURSOR);
    EXPECT_EQ((HWND)s.wParam, w);
    // The low word is the part of the window that was hit, the high word the mouse message about
    // to follow.
    EXPECT_EQ((DWORD)s.lParam, (DWORD)MAKELONG(HTCLIENT, WM_MOUSEMOVE));
    POINT at;
    GetCursorPos(&at);
    EXPECT_EQ(at.x, 3);
    EXPECT_EQ(at.y, 4);
}

TEST_F(MessageTest, TheMouseGoesToTheDeepestEnabledWindowUnderIt) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 50, 200, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, child);
    struct Case {
        const char* what;
        HWND disable;
        HWND expected;
        DWORD lParam;
    };
    // The point 117, 68 is measured from the corner of whichever window gets it: the grandchild's
    // is at 115, 65, giving 2, 3, and the child's at 110, 60, giving 7, 8. Disabled windows stay
    // disabled from case to case. A disabled top window also keeps the move from its enabled
    // child.
    const Case cases[] = {
        {"all enabled", nullptr, grandchild, (DWORD)MAKELONG(2, 3)},
        {"grandchild disabled", grandchild, child, (DWORD)MAKELONG(7, 8)},
        {"top-level window disabled", top, nullptr, 0},
    };
    for (const Case& c : cases) {
        if (c.disable) EnableWindow(c.disable, FALSE);
        HeadlessQueue(MouseEvent(HostEvent::MouseMove, 117, 68));
        std::vector<Posted> got;  // wParam holds the window the move went to
        MSG m;
        // The narrow range leaves WM_PAINT out, so this loop ends without validating anything.
        while (PeekMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE))
            got.push_back(Posted{m.message, (WPARAM)(uintptr_t)m.hwnd, (DWORD)m.lParam});
        std::vector<Posted> expected;
        if (c.expected) expected.push_back(Posted{WM_MOUSEMOVE, (WPARAM)(uintptr_t)c.expected, c.lParam});
        EXPECT_EQ(got, expected) << c.what;
    }
}

TEST_F(MessageTest, KeysGoToTheFocusElseTheActiveWindowAndNowhereOnceTheApplicationIsLeft) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    SetFocus(child);
    HeadlessQueue(KeyEvent(HostEvent::KeyDown, 'X'));
    EXPECT_EQ(Drain(child).size(), 1u) << "to the focus";
    // Takes the focus away but leaves top active, which is where the next key must go.
    SetFocus(nullptr);
    HeadlessQueue(KeyEvent(HostEvent::KeyDown, 'Y'));
    EXPECT_EQ(Drain(top).size(), 1u) << "to the active window";

    Log() = MessageLog();
    HeadlessQueue(PlainEvent(HostEvent::FocusLost));
    HeadlessQueue(KeyEvent(HostEvent::KeyDown, 'Z'));
    // The drain handles the loss of focus before the key, so the key finds no active window and is
    // dropped.
    EXPECT_TRUE(Drain(top).empty());
    EXPECT_EQ(Log().Names(top), (Names{"WM_NCACTIVATE", "WM_ACTIVATE", "WM_ACTIVATEAPP"}));
    for (const Seen& s : Log().seen) {
        // WM_ACTIVATE carries its state in the low word of wParam; the other two messages say
        // FALSE with the whole of it.
        if (s.message == WM_ACTIVATE) {
            EXPECT_EQ(LOWORD(s.wParam), WA_INACTIVE);
        } else {
            EXPECT_EQ(s.wParam, (WPARAM)FALSE) << MessageName(s.message);
        }
    }
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    // With no foreground window, Quit still reaches the top window.
    HeadlessQueue(PlainEvent(HostEvent::Quit));
    EXPECT_EQ(Drain(top), (std::vector<Posted>{{WM_CLOSE, 0, 0}}));
}

TEST_F(MessageTest, AClickActivatesTheWindowItLandsOn) {
    HWND left = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND right = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    ASSERT_EQ(GetForegroundWindow(), right);
    HeadlessQueue(MouseEvent(HostEvent::ButtonDown, 50, 50, 0));
    // Just the button message is queued; whatever activation sends does not pass through the
    // queue.
    EXPECT_EQ(Drain(left).size(), 1u);
    EXPECT_EQ(GetForegroundWindow(), left);
}

TEST_F(MessageTest, TranslateMessagePutsTheCharacterNext) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    ValidateRect(w, nullptr);
    struct Case {
        std::vector<HostEvent> before;
        int key;
        std::vector<Posted> expected;
    };
    // WM_USER is already waiting when the key is translated, so a WM_CHAR listed before it shows
    // that the character jumps the queue. The left arrow makes no character and leaves WM_USER
    // alone.
    const Case cases[] = {
        {{}, 'A', {{WM_CHAR, 'a', 1}, {WM_USER, 0, 0}}},
        {{KeyEvent(HostEvent::KeyDown, VK_SHIFT)}, 'A', {{WM_CHAR, 'A', 1}, {WM_USER, 0, 0}}},
        {{}, VK_RETURN, {{WM_CHAR, '\r', 1}, {WM_USER, 0, 0}}},
        {{}, VK_LEFT, {{WM_USER, 0, 0}}},
    };
    for (const Case& c : cases) {
        for (const HostEvent& e : c.before) HeadlessQueue(e);
        // Takes the Shift press out of the queue, so that Shift counts as held when the key is
        // translated.
        Drain(w);
        HeadlessQueue(KeyEvent(HostEvent::KeyDown, c.key));
        MSG key;
        ASSERT_TRUE(PeekMessageA(&key, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
        PostMessageA(w, WM_USER, 0, 0);
        // TRUE means that this was a key message, not that a character came of it: the left arrow
        // gets TRUE too.
        EXPECT_TRUE(TranslateMessage(&key));
        EXPECT_EQ(Drain(w), c.expected) << "key " << c.key;
        // Without the release, the second 'A' in the table would count as a held key and its
        // lParam would no longer be 1. Shift is let go as well, so that it does not reach the next
        // case.
        HeadlessQueue(KeyEvent(HostEvent::KeyUp, c.key));
        HeadlessQueue(KeyEvent(HostEvent::KeyUp, VK_SHIFT));
        Drain(w);
    }
    MSG other{w, WM_USER, 0, 0, 0, {}};
    EXPECT_FALSE(TranslateMessage(&other));
}

}  // namespace

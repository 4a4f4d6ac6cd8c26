// The screen-saver library running: the full-screen and preview windows, the
// frame loop a saver builds on paint messages, DefScreenSaverProc's close
// rules, what stops reaching the saver once the close is granted, and the
// modes that create no window.
#include <algorithm>
#include <cstdio>

#include "platform/desktop/platform_resources.h"
#include "platform/hosts/headless/host_headless_dialog.h"
#include "platform/win32/win32_lanterna.h"
#include "platform/win32/win32_scrnsave.h"
#include "platform_user/user_test_support.h"
#include "support/reset_all.h"

namespace {

using Names = std::vector<std::string>;

// Leaves every message unhandled. It serves the runs that are not meant to get as far as an open
// dialog.
BOOL TestDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A test sets answer before the run; calls and instance are what the callback below records for it
// to check.
struct DialogClasses {
    BOOL answer = TRUE;
    int calls = 0;
    HINSTANCE instance = nullptr;
};
// The callback is a plain function pointer with no room for context, so its state lives in this
// one object, which SetUp puts back to its defaults.
DialogClasses& Registered() {
    static DialogClasses d;
    return d;
}
BOOL WINAPI TestRegisterDialogClasses(HANDLE instance) {
    Registered().calls++;
    Registered().instance = static_cast<HINSTANCE>(instance);
    return Registered().answer;
}

// LoggingProc records each message in Log() and offers it to the test's handler. A handler that
// returns true has answered through its result pointer; false passes the message to the fallback,
// DefScreenSaverProc in these tests.
const ScreenSaverEntries kEntries = {LoggingProc, TestDialogProc, TestRegisterDialogClasses};

class ScreenSaverTest : public UserTest {
protected:
    void SetUp() override {
        // The base class goes first so that nothing it sets up can undo the lines that follow.
        UserTest::SetUp();
        Log().fallback = DefScreenSaverProc;
        Registered() = DialogClasses();
        PlatformClearMessageBoxes();
    }
    void TearDown() override {
        // This is a global that one test sets by hand. Left TRUE it would stop DefScreenSaverProc
        // from closing on input in the next test.
        fChildPreview = FALSE;
        UserTest::TearDown();
    }
};

// Paints the whole screen white so that the saver's black background can be told from a screen
// nobody drew on. It reads the current screen size, so a test that changes the desktop must do so
// first.
void PaintScreenWhite() {
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    FillRect(screen, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ReleaseDC(nullptr, screen);
}

// Gives the place of the first matching message, so two results can be compared for order. A
// message that never came gives -1, which counts as earlier than every real one; a test that
// relies on it needs its own check that it came.
int IndexOf(UINT message, HWND window) {
    const auto& seen = Log().seen;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].message == message && seen[i].window == window) return (int)i;
    return -1;
}

TEST_F(ScreenSaverTest, FullScreenMakesATopmostPopUpOfTheScreensSizeAndPutsEverythingBack) {
    UseCursorRecordingHost();
    PlatformSetDesktop(1024, 768, 32);
    PaintScreenWhite();
    CREATESTRUCTA create{};
    std::string className, title;
    // Both flags start at the opposite of what is expected, so the checks fail if WM_CREATE never
    // arrives.
    bool mainWindowSet = false, preview = true;
    std::vector<bool> cursorAtCreate;
    BOOL runningDuringRun = FALSE;
    // Everything is noted inside WM_CREATE because it holds only then. The two names are copied
    // into strings, since the pointers in the structure need not outlive the message.
    Log().handler = [&](HWND w, UINT m, WPARAM, LPARAM lp, LRESULT*) {
        if (m == WM_CREATE) {
            create = *(CREATESTRUCTA*)lp;
            className = create.lpszClass;
            title = create.lpszName;
            mainWindowSet = hMainWindow == w;
            preview = fChildPreview;
            cursorAtCreate = CursorCalls();
            // This action stores its second argument as the new flag and gives back the old one
            // through the third. Passing TRUE reads the flag without changing what the run has
            // set.
            SystemParametersInfoA(SPI_SCREENSAVERRUNNING, TRUE, &runningDuringRun, 0);
        }
        return false;
    };
    // The key makes DefScreenSaverProc ask for the close that ends the run.
    HeadlessScript(1, KeyEvent(HostEvent::KeyDown, VK_SPACE));
    EXPECT_EQ(ScreenSaverRun("/s", &kEntries), 0);

    EXPECT_EQ(className, "WindowsScreenSaverClass");
    EXPECT_EQ(title, "Screen Saver");
    EXPECT_EQ(create.style, (LONG)(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(create.dwExStyle, (DWORD)WS_EX_TOPMOST);
    EXPECT_EQ((std::vector<int>{create.x, create.y, create.cx, create.cy}), (std::vector<int>{0, 0, 1024, 768}));
    EXPECT_EQ(create.hwndParent, nullptr);
    EXPECT_TRUE(mainWindowSet) << "hMainWindow is the saver window by WM_CREATE";
    EXPECT_FALSE(preview);
    EXPECT_EQ(hMainInstance, GetModuleHandleA(nullptr));
    EXPECT_EQ(cursorAtCreate, (std::vector<bool>{false}))
        << "the cursor is hidden before WM_CREATE reaches the saver";
    EXPECT_TRUE(runningDuringRun);
    EXPECT_EQ(ScreenPixel(1000, 700), 0x000000u) << "the class brush is black";

    // Afterwards: the window gone, the cursor back, the flag off, the class free.
    EXPECT_FALSE(IsWindow(hMainWindow));
    // Exactly one hide and one show: a second hide or a missing show would upset the balance of
    // the cursor.
    EXPECT_EQ(CursorCalls(), (std::vector<bool>{false, true}));
    // Starts as TRUE so that a call that fills in nothing is noticed.
    BOOL running = TRUE;
    SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, &running, 0);
    EXPECT_FALSE(running);
    // The second run registers the same class name again, which would fail if the first had left
    // it registered.
    HeadlessQueue(KeyEvent(HostEvent::KeyDown, VK_SPACE));
    EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0) << "a second run in the same process";
}

// A window procedure built like the saver's: each paint draws a frame and
// asks for the next, the erase asks again, and input before the second frame
// is ignored; after that it asks to close and passes the message on.
struct FrameLoopSaver {
    // Counts finished paints. Input is ignored until it reaches 2, because a new window gets
    // activation and cursor messages that would otherwise close it at once.
    int frames = 0;
    // True means the message was answered through r; false hands it on to DefScreenSaverProc.
    bool handle(HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
        switch (m) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(w, &paint);
            frames++;
            EndPaint(w, &paint);
            // Must come after BeginPaint, which marks the window as painted and would cancel an
            // earlier request. The erase flag makes the next paint send WM_ERASEBKGND.
            InvalidateRect(w, nullptr, TRUE);
            *r = DefScreenSaverProc(w, m, wp, lp);
            return true;
        }
        case WM_ERASEBKGND:
            // Default paint handling marks the window as painted once more, which would drop the
            // request made by the paint case. Asking again from within the erase leaves the window
            // invalid, and so the frames go on.
            InvalidateRect(w, nullptr, TRUE);
            *r = 0;
            return true;
        default:
            if (!EndsOnInput(m)) return false;
            if (frames < 2) {
                *r = 0;
                return true;
            }
            // The close is posted, not sent, so the window is not destroyed while this message is
            // still being handled. Returning false lets DefScreenSaverProc see the same input.
            PostMessageA(w, WM_CLOSE, 0, 0);
            return false;
        }
    }
    // Besides keys and buttons the list holds activation, cursor and system command messages,
    // since this saver takes each of them as a sign that the user is back.
    static bool EndsOnInput(UINT m) {
        static const UINT input[] = {WM_ACTIVATE,    WM_ACTIVATEAPP, WM_SETCURSOR,  WM_NCACTIVATE,
                                     WM_KEYDOWN,     WM_KEYUP,       WM_SYSCOMMAND, WM_MOUSEMOVE,
                                     WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        return std::find(std::begin(input), std::end(input), m) != std::end(input);
    }
};

TEST_F(ScreenSaverTest, APaintDrivenSaverRunsFramesUntilInputAfterTheSecondFrameClosesIt) {
    // The first key finds fewer than two frames and is swallowed. The second comes when six are
    // drawn and closes the window, so the count stays at 6.
    FrameLoopSaver saver;
    Log().handler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) { return saver.handle(w, m, wp, lp, r); };
    HeadlessScript(1, KeyEvent(HostEvent::KeyDown, VK_SPACE));  // during the first frames: ignored
    HeadlessScript(6, KeyEvent(HostEvent::KeyDown, VK_SPACE));
    EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0);
    EXPECT_EQ(saver.frames, 6) << "frames went on until the second key";
    // The saver and DefScreenSaverProc both ask to close on the second key, yet the window is
    // destroyed once.
    EXPECT_EQ(Log().Count(WM_DESTROY), 1);
    EXPECT_FALSE(IsWindow(hMainWindow));
}

// A full-screen run always ends with a close, either from the input or from the idle host's Quit.
// The rows are told apart by whether events were still waiting when the first WM_CLOSE came.
TEST_F(ScreenSaverTest, HostInputClosesTheSaverAsTheRulesSay) {
    struct Case {
        const char* what;
        std::vector<HostEvent> events;
        bool closes;
    };
    // The distance is the across and down parts added: (100, 100) to (102, 102) is 2 + 2 = 4 and
    // stays within the limit, while (103, 102) is 3 + 2 = 5 and closes.
    const Case cases[] = {
        {"a key", {KeyEvent(HostEvent::KeyDown, 'Q')}, true},
        {"a button", {MouseEvent(HostEvent::ButtonDown, 10, 10, 1)}, true},
        {"the focus lost", {PlainEvent(HostEvent::FocusLost)}, true},
        {"a move far from (0, 0) seen first", {MouseEvent(HostEvent::MouseMove, 500, 400)}, false},
        {"4 pixels", {MouseEvent(HostEvent::MouseMove, 100, 100), MouseEvent(HostEvent::MouseMove, 102, 102)}, false},
        {"5 pixels", {MouseEvent(HostEvent::MouseMove, 100, 100), MouseEvent(HostEvent::MouseMove, 103, 102)}, true},
        {"a key released", {KeyEvent(HostEvent::KeyUp, 'Q')}, false},
    };
    for (const Case& c : cases) {
        ResetAll();
        // A fresh log has lost the fallback that SetUp chose, so it has to be set again for each
        // row.
        Log() = MessageLog();
        Log().fallback = DefScreenSaverProc;
        int pendingAtClose = -1;
        Log().handler = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
            // Only the first close counts. The value stays -1 if none comes, which the check below
            // treats the same as 0.
            if (m == WM_CLOSE && pendingAtClose < 0) pendingAtClose = HeadlessPendingEvents();
            return false;
        };
        for (const HostEvent& e : c.events) HeadlessQueue(e);
        // It stays in the queue when an earlier event closes the saver, making the count positive.
        // When nothing closes it, the marker is used up before Quit and the count is 0.
        HeadlessQueue(KeyEvent(HostEvent::KeyUp, 'M'));  // a marker that closes nothing
        // Without a close the run ends when the host has nothing left and says Quit.
        EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0) << c.what;
        EXPECT_EQ(pendingAtClose > 0, c.closes) << c.what << ": closed with " << pendingAtClose << " events left";
    }
}

// A saver's frame: counted, and the next asked for until there are 8.
bool PaintAFrame(HWND window, int* frames, LRESULT* result) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    ++*frames;
    EndPaint(window, &paint);
    // Stopping at 8 frames lets the host fall idle and say Quit. With endless repaints a row that
    // is not meant to close would never finish.
    if (*frames < 8) InvalidateRect(window, nullptr, FALSE);
    *result = 0;
    return true;
}

// A saver that ignores the moves of its first frames (the pointer report a
// window gets when it appears) and hands later ones to DefScreenSaverProc: the
// 4-pixel rule still measures from that first report, not from the first
// move the saver passed on.
TEST_F(ScreenSaverTest, TheMouseRuleMeasuresFromTheFirstMoveEvenWhenTheSaverIgnoredIt) {
    struct Case {
        const char* what;
        int x, y;  // the later move; the first report is at (100, 100)
        bool closes;
    };
    // The second row is the telling one. Measured from the first move the saver passed on, (103,
    // 102) would itself be the starting point, its distance would be 0 and nothing would close.
    const Case cases[] = {
        {"4 pixels from the first report", 102, 102, false},
        {"5 pixels from the first report", 103, 102, true},
    };
    for (const Case& c : cases) {
        ResetAll();
        Log() = MessageLog();
        Log().fallback = DefScreenSaverProc;
        int frames = 0;
        bool closed = false;
        Log().handler = [&](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
            // Both ways of ending send WM_CLOSE, so the frame count separates them: Quit comes
            // only after the eighth frame has stopped the repaints.
            if (m == WM_CLOSE && frames < 8) closed = true;  // after that the idle host's Quit closes it
            if (m == WM_PAINT) return PaintAFrame(w, &frames, r);
            // Answering here keeps the first report from DefScreenSaverProc, so the starting point
            // must have been noted before the saver saw the message.
            if (m == WM_MOUSEMOVE && frames < 2) {
                *r = 0;
                return true;
            }
            return false;
        };
        // The first report waits in the queue before the run starts and so falls in the ignored
        // frames. The later move is scripted to come after them.
        HeadlessQueue(MouseEvent(HostEvent::MouseMove, 100, 100));
        HeadlessScript(4, MouseEvent(HostEvent::MouseMove, c.x, c.y));
        EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0) << c.what;
        EXPECT_EQ(closed, c.closes) << c.what;
    }
}

// A saver that asks to close on every pointer message it is given (as the
// system's does, on WM_SETCURSOR and WM_MOUSEMOVE alike) still keeps the
// 4-pixel rule: the library holds back moves within it. A host that scales
// the desktop gives each move in its own pixels too, and those are counted:
// a move over a bar (the same desktop point) or a twitch on a large monitor
// (a desktop pixel more) is measured as the monitor has it.
TEST_F(ScreenSaverTest, MovesWithinTheSlackNeverReachTheSaverAndTheHostsPixelsCount) {
    // Builds a move that carries two positions, the desktop point and the host's own pixel. The
    // flag says that the second one is there to be measured.
    auto scaled = [](int x, int y, int hostX, int hostY) {
        HostEvent e = MouseEvent(HostEvent::MouseMove, x, y);
        e.hasHostPoint = true;
        e.hostX = hostX;
        e.hostY = hostY;
        return e;
    };
    struct Case {
        const char* what;
        std::vector<HostEvent> moves;  // after the first report at (100, 100)
        bool closes;
    };
    // In the last row the two moves are 6 pixels from each other but each is only 3 from (100,
    // 100). It stays open because the distance is taken from the first report and not from the
    // last position.
    const Case cases[] = {
        {"4 desktop pixels", {MouseEvent(HostEvent::MouseMove, 102, 102)}, false},
        {"5 desktop pixels", {MouseEvent(HostEvent::MouseMove, 103, 102)}, true},
        {"back and forth, never 5 away",
         {MouseEvent(HostEvent::MouseMove, 103, 100), MouseEvent(HostEvent::MouseMove, 97, 100)},
         false},
    };
    // Here the host's pixels decide: 1000 to 1003 is 3 and stays open, 1000 to 1005 is 5 and
    // closes although the desktop point moved by 1. In the last row the desktop point does not
    // move at all.
    const Case scaledCases[] = {
        {"a desktop pixel that is 3 of the monitor's", {scaled(101, 100, 1003, 1000)}, false},
        {"one desktop pixel, 5 of the monitor's", {scaled(101, 100, 1005, 1000)}, true},
        {"the same desktop point, 400 monitor pixels down a bar", {scaled(100, 100, 1000, 1400)}, true},
    };
    for (bool host : {false, true}) {
        // The two tables run separately because the first report has to be of the same kind as the
        // moves after it, or there would be no host pixel to measure from.
        for (const Case& c : host ? std::vector<Case>(std::begin(scaledCases), std::end(scaledCases))
                                  : std::vector<Case>(std::begin(cases), std::end(cases))) {
            PlatformReset();
            Log() = MessageLog();
            Log().fallback = DefScreenSaverProc;
            int frames = 0;
            bool closed = false;
            Log().handler = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT* r) {
                if (m == WM_CLOSE && frames < 8) closed = true;  // after that the idle host's Quit closes it
                if (m == WM_PAINT) return PaintAFrame(w, &frames, r);
                // Asks on WM_SETCURSOR as well, since that message goes with pointer movement.
                // Holding back only WM_MOUSEMOVE would therefore not be enough to keep a small
                // move from closing this saver.
                if ((m == WM_MOUSEMOVE || m == WM_SETCURSOR) && frames >= 2) PostMessageA(w, WM_CLOSE, 0, 0);
                return false;
            };
            HeadlessQueue(host ? scaled(100, 100, 1000, 1000) : MouseEvent(HostEvent::MouseMove, 100, 100));
            for (const HostEvent& e : c.moves) HeadlessScript(4, e);
            EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0) << c.what;
            EXPECT_EQ(closed, c.closes) << c.what;
        }
    }
}

// DefScreenSaverProc itself: which messages ask the window to close.
TEST_F(ScreenSaverTest, DefScreenSaverProcAsksToCloseOnInputAndDeactivationButNeverInAPreview) {
    struct Sent {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Packs x into the low word and y into the high one, as mouse messages carry them: (300, 300)
    // becomes 0x012C012C. Going through DWORD keeps a set top bit from spreading into a wider
    // LPARAM.
    auto at = [](int x, int y) { return (LPARAM)(DWORD)MAKELONG(x, y); };
    struct Case {
        const char* what;
        std::vector<Sent> messages;
        bool closes;
    };
    // The last row moves by 2, 2 and 1 pixels, each far below the limit. From (300, 300) the
    // totals are 2, 4 and 5, so only the third step asks to close.
    const Case cases[] = {
        {"key press", {{WM_KEYDOWN, 'A', 1}}, true},
        {"system key press", {{WM_SYSKEYDOWN, VK_SPACE, 1}}, true},
        {"key release", {{WM_KEYUP, 'A', 0}}, false},
        {"left button", {{WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5)}}, true},
        {"right button", {{WM_RBUTTONDOWN, MK_RBUTTON, at(5, 5)}}, true},
        {"middle button", {{WM_MBUTTONDOWN, MK_MBUTTON, at(5, 5)}}, true},
        {"left button released", {{WM_LBUTTONUP, 0, at(5, 5)}}, false},
        {"deactivated", {{WM_ACTIVATE, WA_INACTIVE, 0}}, true},
        {"activated", {{WM_ACTIVATE, WA_ACTIVE, 0}}, false},
        {"application left", {{WM_ACTIVATEAPP, FALSE, 0}}, true},
        {"application entered", {{WM_ACTIVATEAPP, TRUE, 0}}, false},
        {"caption deactivated", {{WM_NCACTIVATE, FALSE, 0}}, true},
        {"caption activated", {{WM_NCACTIVATE, TRUE, 0}}, false},
        {"first mouse position, far from (0, 0)", {{WM_MOUSEMOVE, 0, at(300, 300)}}, false},
        {"4 pixels across and down", {{WM_MOUSEMOVE, 0, at(300, 300)}, {WM_MOUSEMOVE, 0, at(302, 302)}}, false},
        {"5 pixels across and down", {{WM_MOUSEMOVE, 0, at(300, 300)}, {WM_MOUSEMOVE, 0, at(303, 302)}}, true},
        {"4 pixels left", {{WM_MOUSEMOVE, 0, at(300, 300)}, {WM_MOUSEMOVE, 0, at(296, 300)}}, false},
        {"5 pixels left", {{WM_MOUSEMOVE, 0, at(300, 300)}, {WM_MOUSEMOVE, 0, at(295, 300)}}, true},
        {"small steps add up from the first position",
         {{WM_MOUSEMOVE, 0, at(300, 300)},
          {WM_MOUSEMOVE, 0, at(301, 301)},
          {WM_MOUSEMOVE, 0, at(302, 302)},
          {WM_MOUSEMOVE, 0, at(303, 302)}},
         true},
    };
    // Each row runs twice, and with the preview flag set none of them may ask to close.
    for (bool preview : {false, true}) {
        for (const Case& c : cases) {
            ResetAll();  // forgets the first mouse position too
            // The class has to be registered after the reset and before MakeWindow uses it.
            RegisterTestClass();
            Log() = MessageLog();
            Log().fallback = DefScreenSaverProc;
            fChildPreview = preview;
            HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
            // Sending calls the window procedure directly, so only the listed messages are tried
            // and the host's queue plays no part.
            for (const Sent& s : c.messages) SendMessageA(w, s.message, s.wParam, s.lParam);
            int closes = 0;
            // The request is a posted WM_CLOSE. Taking it from the queue without dispatching it
            // counts the requests and leaves the window alive, and the count must be exactly 1, so
            // one input may not ask twice.
            MSG m;
            while (PeekMessageA(&m, w, WM_CLOSE, WM_CLOSE, PM_REMOVE)) closes++;
            EXPECT_EQ(closes, (c.closes && !preview) ? 1 : 0) << c.what << (preview ? " (preview)" : "");
            EXPECT_TRUE(IsWindow(w)) << c.what << ": asking is not closing";
        }
    }
}

TEST_F(ScreenSaverTest, DefScreenSaverProcHidesTheCursorSwallowsSomeSystemCommandsAndClosesOnWmClose) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // A shape is set first so that there is something to clear. SetCursor returns the shape it
    // replaces, so the null it gives further down proves that WM_SETCURSOR removed the arrow.
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(DefScreenSaverProc(w, WM_SETCURSOR, (WPARAM)w, MAKELONG(HTCLIENT, WM_MOUSEMOVE)), TRUE);
    EXPECT_EQ(SetCursor(nullptr), nullptr) << "WM_SETCURSOR left no cursor shape";

    // DefScreenSaverProc is called directly here, which the log does not see. Only what it sends
    // on to the window would be recorded, such as the WM_CLOSE that default handling makes of
    // SC_CLOSE.
    Log().seen.clear();
    for (WPARAM command : {(WPARAM)SC_SCREENSAVE, (WPARAM)SC_CLOSE})
        EXPECT_EQ(DefScreenSaverProc(w, WM_SYSCOMMAND, command, 0), FALSE);
    EXPECT_EQ(Log().Count(WM_CLOSE), 0) << "SC_CLOSE does not reach the default close";
    EXPECT_TRUE(IsWindow(w));

    // WM_CLOSE destroys the window within this call, unlike input, which only posts a request.
    EXPECT_EQ(DefScreenSaverProc(w, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(w)) << "no password to check: the close is granted";
    MSG m;
    // The filter is open, so the quit message must be the first thing in the queue. Removing it
    // also keeps it from ending a message loop in a later test.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_QUIT) << "WM_DESTROY posts the quit message";
}

TEST_F(ScreenSaverTest, TheLibraryKeepsSomeSystemCommandsFromTheSaverInFullScreen) {
    std::vector<WPARAM> reached;
    // Lets only the first paint send the commands; a further paint would add SC_CLOSE to the list
    // again.
    bool sent = false;
    Log().handler = [&](HWND w, UINT m, WPARAM wp, LPARAM, LRESULT*) {
        if (m == WM_SYSCOMMAND) reached.push_back(wp);
        if (m == WM_PAINT && !sent) {
            sent = true;
            // The low four bits of a system command are for the system's own use and must be
            // masked off before comparing. SC_SCREENSAVE | 2 is 0xF142 and still has to be taken
            // as 0xF140.
            for (WPARAM command : {(WPARAM)SC_SCREENSAVE, (WPARAM)SC_NEXTWINDOW, (WPARAM)SC_PREVWINDOW,
                                   (WPARAM)SC_CLOSE, (WPARAM)(SC_SCREENSAVE | 2)})
                SendMessageA(w, WM_SYSCOMMAND, command, 0);
        }
        return false;
    };
    // No input is queued, and the SC_CLOSE that gets through is swallowed by DefScreenSaverProc,
    // so the run lasts until the idle host says Quit.
    EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0);
    EXPECT_EQ(reached, (std::vector<WPARAM>{SC_CLOSE})) << "only SC_CLOSE of the five reached the saver";
}

TEST_F(ScreenSaverTest, OnceTheCloseIsGrantedPaintsAndInputNoLongerReachTheSaver) {
    HWND saver = nullptr;
    bool validatedAfterClose = false;
    Log().handler = [&](HWND w, UINT m, WPARAM, LPARAM, LRESULT*) {
        saver = w;
        // WM_DESTROY arrives after the close was granted while the window still exists, so
        // messages sent from here go through the library in the state under test.
        if (m == WM_DESTROY) {
            // A paint and input that still come while the window goes.
            InvalidateRect(w, nullptr, TRUE);
            SendMessageA(w, WM_PAINT, 0, 0);
            // GetUpdateRect returns zero when nothing is left to paint. A paint that is withheld
            // without being validated would be asked for again and again.
            validatedAfterClose = !GetUpdateRect(w, nullptr, FALSE);
            SendMessageA(w, WM_KEYDOWN, 'A', 1);
            SendMessageA(w, WM_SYSKEYDOWN, VK_SPACE, 1);
            SendMessageA(w, WM_MOUSEMOVE, 0, MAKELONG(400, 300));
            SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            // Neither paint nor input, so it has to get through; it is the "message 1024" in the
            // list below.
            SendMessageA(w, WM_USER, 0, 0);
        }
        return false;
    };
    // Puts a mouse move in the log before the close, to compare with the one sent from WM_DESTROY.
    HeadlessQueue(MouseEvent(HostEvent::MouseMove, 10, 10));
    HeadlessScript(1, KeyEvent(HostEvent::KeyDown, VK_SPACE));
    EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0);

    int close = IndexOf(WM_CLOSE, saver);
    // Without a close the index would be -1 and the loop below would list the messages from the
    // very start, so the test stops here.
    ASSERT_GE(close, 0);
    EXPECT_GE(Log().Count(WM_PAINT, saver), 1);
    EXPECT_LT(IndexOf(WM_MOUSEMOVE, saver), close) << "input reached the saver before the close";
    std::vector<std::string> after;
    for (size_t i = (size_t)close + 1; i < Log().seen.size(); ++i)
        after.push_back(MessageName(Log().seen[i].message));
    // WM_USER stands between the other two because it is sent while WM_DESTROY, already logged, is
    // still being handled.
    EXPECT_EQ(after, (Names{"WM_DESTROY", "message 1024", "WM_NCDESTROY"}))
        << "after WM_CLOSE only the destruction and other messages come through";
    EXPECT_TRUE(validatedAfterClose) << "the library still validates the paint it keeps from the saver";
}

TEST_F(ScreenSaverTest, AFailedStartUpThatPostsWmDestroyEndsTheRunAndTheWindowIsStillDestroyed) {
    Log().handler = [](HWND w, UINT m, WPARAM, LPARAM, LRESULT*) {
        // A posted WM_DESTROY destroys nothing by itself. Its default handling posts the quit
        // message, which ends the loop, and the library then has to destroy the window.
        if (m == WM_CREATE) PostMessageA(w, WM_DESTROY, 0, 0);
        return false;
    };
    EXPECT_EQ(ScreenSaverRun("s", &kEntries), 0);
    EXPECT_EQ(Log().Count(WM_DESTROY), 2) << "the posted one, then the real destruction";
    EXPECT_EQ(Log().Count(WM_NCDESTROY), 1);
    // Waiting posted messages are taken before WM_PAINT, which is made only when the queue has
    // nothing else.
    EXPECT_EQ(Log().Count(WM_PAINT), 0) << "the posted WM_DESTROY came before any paint";
    EXPECT_FALSE(IsWindow(hMainWindow));
    MSG m;
    // WM_DESTROY posts a quit message each time and came twice, the second time with the loop
    // already over. One left behind would end the next message loop at once.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "no quit message is left for a later loop";
}

TEST_F(ScreenSaverTest, APreviewFillsItsParentIgnoresInputAndEndsWithTheParent) {
    UseCursorRecordingHost();
    PaintScreenWhite();
    // A pop-up without a border is all client area: it covers x 50 to 249 and y 40 to 189, which
    // gives the pixel positions checked at the end.
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, 50, 40, 200, 150);
    CREATESTRUCTA create{};
    std::string className, title;
    HWND preview = nullptr;
    bool previewFlag = false;
    // Cleared once the parent exists, so the messages of its creation are not in the log. The new
    // log needs its fallback again.
    Log() = MessageLog();
    Log().fallback = DefScreenSaverProc;
    Log().handler = [&](HWND w, UINT m, WPARAM, LPARAM lp, LRESULT*) {
        if (m == WM_CREATE && w != parent) {
            create = *(CREATESTRUCTA*)lp;
            className = create.lpszClass;
            title = create.lpszName;
            preview = w;
            previewFlag = fChildPreview;
        }
        return false;
    };
    HeadlessQueue(MouseEvent(HostEvent::MouseMove, 60, 50));
    // This is 180 + 130 = 310 pixels from the first move, far more than a full-screen saver would
    // put up with.
    HeadlessQueue(MouseEvent(HostEvent::MouseMove, 240, 180));
    HeadlessQueue(MouseEvent(HostEvent::ButtonDown, 100, 100, 0));
    HeadlessQueue(KeyEvent(HostEvent::KeyDown, VK_SPACE));
    // Then the host has nothing left and says Quit: the parent closes, and the preview with it.
    char line[32];
    // The handle is written as a decimal number, one of the forms the command line accepts.
    snprintf(line, sizeof line, "/p %lu", (unsigned long)(uintptr_t)parent);
    EXPECT_EQ(ScreenSaverRun(line, &kEntries), 0);

    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(className, "WindowsScreenSaverClass");
    EXPECT_EQ(title, "Preview");
    EXPECT_EQ(create.style, (LONG)(WS_CHILD | WS_VISIBLE));
    EXPECT_EQ(create.hwndParent, parent);
    // A child's position is relative to its parent's client area, hence 0, 0 and not 50, 40.
    EXPECT_EQ((std::vector<int>{create.x, create.y, create.cx, create.cy}), (std::vector<int>{0, 0, 200, 150}));
    EXPECT_TRUE(previewFlag);
    EXPECT_EQ(Log().Count(WM_MOUSEMOVE, preview), 2) << "the moves reached the preview";
    EXPECT_EQ(Log().Count(WM_LBUTTONDOWN, preview), 1);
    EXPECT_EQ(Log().Count(WM_CLOSE, preview), 0) << "nothing asked the preview to close";
    EXPECT_EQ(Log().Count(WM_CLOSE, parent), 1);
    // The order shows the cause: the parent was told to close first, and its destruction took the
    // child along.
    EXPECT_LT(IndexOf(WM_CLOSE, parent), IndexOf(WM_DESTROY, preview));
    EXPECT_FALSE(IsWindow(preview));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_TRUE(CursorCalls().empty()) << "a preview leaves the cursor alone";
    EXPECT_EQ(ScreenPixel(60, 50), 0x000000u) << "the preview shows the class's black background";
    // The last pixel inside the parent's client area; the next check looks one further across and
    // down.
    EXPECT_EQ(ScreenPixel(249, 189), 0x000000u);
    EXPECT_EQ(ScreenPixel(250, 190), 0xFFFFFFu) << "outside the parent's client area";
}

TEST_F(ScreenSaverTest, AModeThatCannotRunSaysWhyAndCreatesNothing) {
    struct Case {
        const char* line;
        // How the recorded box must begin: its caption in brackets, then the text. The rest of the
        // message is left open.
        const char* box;
    };
    const Case cases[] = {
        {"p 999999", "[Screen Saver] There is no window 999999 to show the preview in."},
        {"/x", "[Screen Saver] This command line is not understood."},
        {"l", "[Screen Saver] The preview needs the handle of its parent window"},
    };
    for (const Case& c : cases) {
        PlatformClearMessageBoxes();
        Log().seen.clear();
        EXPECT_EQ(ScreenSaverRun(c.line, &kEntries), 1) << c.line;
        // Stops the test when there is no box, since the next line reads the first one.
        ASSERT_EQ(PlatformMessageBoxes().size(), 1u) << c.line;
        EXPECT_EQ(PlatformMessageBoxes()[0].rfind(c.box, 0), 0u)
            << c.line << ": got \"" << PlatformMessageBoxes()[0] << "\"";
        EXPECT_TRUE(Log().seen.empty()) << c.line << ": no window was made";
    }
    // Without entries there is no window procedure to run, so the result is 1 even for a valid
    // line.
    EXPECT_EQ(ScreenSaverRun("s", nullptr), 1) << "no saver at all";
}

TEST_F(ScreenSaverTest, ThePasswordModeDoesNothingOnThisPlatform) {
    // These lines are accepted and give 0, unlike a mistake, which gives 1 and a message box. No
    // dialog class is registered either.
    for (const char* line : {"a 5", "/A", "-a:77"}) {
        EXPECT_EQ(ScreenSaverRun(line, &kEntries), 0) << line;
        EXPECT_TRUE(Log().seen.empty()) << line;
        EXPECT_TRUE(PlatformMessageBoxes().empty()) << line;
        EXPECT_EQ(Registered().calls, 0) << line;
    }
}

TEST_F(ScreenSaverTest, ConfigureRegistersTheDialogClassesFirstAndStopsWhenThatFails) {
    // The refusal holds for both lines, while the call count is cleared for each. One call and a
    // result of 1 show that the run stopped right after registering.
    Registered().answer = FALSE;
    for (const char* line : {"c", ""}) {
        Registered().calls = 0;
        EXPECT_EQ(ScreenSaverRun(line, &kEntries), 1) << line;
        EXPECT_EQ(Registered().calls, 1) << line;
        EXPECT_EQ(Registered().instance, GetModuleHandleA(nullptr)) << line;
        EXPECT_TRUE(PlatformMessageBoxes().empty()) << line << ": the saver speaks for itself";
        EXPECT_TRUE(Log().seen.empty()) << line;
    }
}

// Configuring runs template 2003 with the saver's dialog procedure: without
// the template it cannot open and says which one is missing; with one, the
// exit status is 0 whatever the dialog returned.
BOOL EndOnCancel(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return TRUE;
    // Escape reaches a dialog procedure as the command IDCANCEL. The 7 differs from the expected
    // exit status of 0, so passing the dialog's result on would be noticed.
    if (message == WM_COMMAND && wParam == IDCANCEL) return EndDialog(dialog, 7);
    return FALSE;
}

TEST_F(ScreenSaverTest, ConfigureRunsTemplate2003) {
    // The reason for the failure is printed on standard error, so it is captured to be searched.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ScreenSaverRun("c", &kEntries), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no dialog template 2003"), std::string::npos);

    // The resource points at the template and the template at its items. Static storage keeps all
    // three valid after the test function returns.
    static const DialogItemTemplate items[] = {{WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 40, 12, IDCANCEL, "BUTTON", "x"}};
    static const DialogTemplate dialog = {WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 50, "t", 0, nullptr, 1, items};
    static const PlatformResource resource[] = {{RT_DIALOG, MAKEINTRESOURCEA(2003), &dialog, sizeof dialog}};
    ASSERT_TRUE(PlatformRegisterResources(nullptr, resource, 1));
    const ScreenSaverEntries entries = {LoggingProc, EndOnCancel, TestRegisterDialogClasses};
    for (const char* commandLine : {"c", "/c", "-C", "/c:1234", ""}) {
        // The key must be waiting before the run, because the dialog is modal and ScreenSaverRun
        // returns only when it has ended.
        HeadlessDialogPressEscape();
        EXPECT_EQ(ScreenSaverRun(commandLine, &entries), 0) << commandLine;
        EXPECT_TRUE(HeadlessLastDialog().destroyed) << commandLine;
    }
    // One call for the run without a template and five for the loop. The count is not cleared in
    // between.
    EXPECT_EQ(Registered().calls, 6);  // before every dialog, the one that could not open too
}

}  // namespace

// Painting: the update region and its erase flag, WM_PAINT only when nothing
// is posted, BeginPaint validating before it sends WM_ERASEBKGND, the default
// erase with the class brush, and the paint-driven loop on the headless host.
#include "platform_user/user_test_support.h"

namespace {

using Names = std::vector<std::string>;

// Exercises painting on windows of the shared logging class by changing a window's update region
// or show state, then either pumping messages or calling the paint functions directly. What comes
// back is compared with the update rectangle, the logged messages and the headless host's screen
// and counters. Log() is shared state: its handler sees a message before DefWindowProcA does, and
// replacing the log drops the handler along with the records. A window created with WS_VISIBLE
// starts out invalid, so tests that need an empty region validate it first.
class PaintTest : public UserTest {};

RECT Rect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

TEST_F(PaintTest, PaintComesOnlyWhenNothingIsPosted) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    ASSERT_TRUE(GetUpdateRect(w, nullptr, FALSE)) << "a window that appears needs painting";
    PostMessageA(w, WM_USER, 1, 0);
    PostMessageA(w, WM_USER, 2, 0);
    // What the paint handler posts also comes before the next paint.
    Log().handler = [](HWND win, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_PAINT) PostMessageA(win, WM_USER, 3, 0);
        // False passes WM_PAINT on to DefWindowProcA, whose own painting validates the window.
        return false;
    };
    std::vector<std::string> order;
    MSG m;
    // The count bounds the loop: every paint is followed by a new invalidation, so messages would
    // never run out.
    for (int i = 0; i < 5 && GetMessageA(&m, nullptr, 0, 0) > 0; ++i) {
        order.push_back(m.message == WM_USER ? "user " + std::to_string(m.wParam) : MessageName(m.message));
        DispatchMessageA(&m);
        // This has to follow the dispatch, because the default paint validates the window. The
        // second WM_PAINT in the expected order comes from here, and "user 3", posted during the
        // first paint, still overtakes it.
        if (m.message == WM_PAINT) InvalidateRect(w, nullptr, FALSE);
    }
    EXPECT_EQ(order, (Names{"user 1", "user 2", "WM_PAINT", "user 3", "WM_PAINT"}));
}

TEST_F(PaintTest, BeginPaintValidatesThenErasesWhenAnEraseIsPending) {
    struct Case {
        const char* what;
        BOOL invalidateWithErase;
        LRESULT eraseAnswer;
        int erases;
        BOOL fErase;
    };
    const Case cases[] = {
        {"no erase pending", FALSE, 1, 0, FALSE},
        {"erased by the handler", TRUE, 1, 1, FALSE},
        {"handler did not erase", TRUE, 0, 1, TRUE},
    };
    for (const Case& c : cases) {
        HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
        // Creation left the window invalid. Clearing that first means only the flag passed to the
        // next InvalidateRect decides whether an erase is pending.
        ValidateRect(w, nullptr);
        InvalidateRect(w, nullptr, c.invalidateWithErase);
        bool validDuringErase = false;
        HDC eraseDC = nullptr;
        // Starts the count after creation and removes the handler of the pass before, which refers
        // to that pass's own variables.
        Log() = MessageLog();
        Log().handler = [&](HWND win, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
            if (m != WM_ERASEBKGND) return false;
            // With a null rectangle, GetUpdateRect only answers whether anything is invalid, so it
            // can be asked from inside the message.
            validDuringErase = !GetUpdateRect(win, nullptr, FALSE);
            eraseDC = (HDC)wp;
            *r = c.eraseAnswer;
            return true;
        };
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(w, &paint);
        ASSERT_NE(dc, nullptr) << c.what;
        EXPECT_EQ(Log().Count(WM_ERASEBKGND), c.erases) << c.what;
        // fErase tells the painter that the background is still to be erased: an answer of 0 to
        // WM_ERASEBKGND leaves it TRUE, an answer of 1 makes it FALSE.
        EXPECT_EQ(paint.fErase, c.fErase) << c.what;
        // Without an erase the handler never fills in these two variables, so they are checked
        // only in the cases that expect one.
        if (c.erases) {
            EXPECT_TRUE(validDuringErase) << c.what << ": the window is validated before the erase";
            EXPECT_EQ(eraseDC, dc) << c.what << ": the erase draws with the paint's DC";
        }
        EXPECT_EQ(RectText(paint.rcPaint), RectText(Rect(0, 0, 50, 50))) << c.what;
        EndPaint(w, &paint);
        EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << c.what;
        DestroyWindow(w);
    }
}

TEST_F(PaintTest, AnEraseHandlerThatInvalidatesKeepsARepaintPending) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    Log().handler = [](HWND win, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_ERASEBKGND) return false;
        // BeginPaint has already validated the window when this runs, so the new region is not
        // wiped by the same paint and outlives EndPaint.
        InvalidateRect(win, nullptr, TRUE);
        *r = 0;
        return true;
    };
    PAINTSTRUCT paint;
    BeginPaint(w, &paint);
    EndPaint(w, &paint);
    RECT r;
    EXPECT_TRUE(GetUpdateRect(w, &r, FALSE));
    EXPECT_EQ(RectText(r), RectText(Rect(0, 0, 50, 50)));
    // The fresh log has no handler, so the second erase goes to DefWindowProcA and does not
    // invalidate again.
    Log() = MessageLog();
    BeginPaint(w, &paint);
    EXPECT_EQ(Log().Count(WM_ERASEBKGND), 1) << "the erase flag came back with the invalidation";
    EndPaint(w, &paint);
}

TEST_F(PaintTest, TheUpdateRegionIsClippedAddedAndCutAsRectangles) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    ValidateRect(w, nullptr);
    struct Step {
        bool invalidate;  // else validate
        RECT rect;
        bool invalidAfter;
        RECT bounds;
    };
    // The steps build on each other, so their order matters. After the second, two corner squares
    // are invalid and the bounds span all 100 by 100. Validating the first corner shrinks them to
    // (90, 90, 100, 100). Later, cutting the strips above and below the hole leaves a left and a
    // right piece between y 40 and 60, which go one at a time.
    const Step steps[] = {
        {true, Rect(-20, -20, 10, 10), true, Rect(0, 0, 10, 10)},  // clipped to the client area
        {true, Rect(90, 90, 150, 150), true, Rect(0, 0, 100, 100)},
        {false, Rect(0, 0, 10, 10), true, Rect(90, 90, 100, 100)},
        {true, Rect(0, 0, 100, 100), true, Rect(0, 0, 100, 100)},
        {false, Rect(40, 40, 60, 60), true, Rect(0, 0, 100, 100)},  // a hole keeps the bounds
        {false, Rect(0, 0, 100, 40), true, Rect(0, 40, 100, 100)},
        {false, Rect(0, 60, 100, 100), true, Rect(0, 40, 100, 60)},
        {false, Rect(0, 40, 40, 60), true, Rect(60, 40, 100, 60)},
        {false, Rect(60, 40, 100, 60), false, Rect(0, 0, 0, 0)},
        {true, Rect(200, 200, 300, 300), false, Rect(0, 0, 0, 0)},  // wholly outside
    };
    int n = 0;
    for (const Step& s : steps) {
        if (s.invalidate)
            InvalidateRect(w, &s.rect, FALSE);
        else
            ValidateRect(w, &s.rect);
        RECT bounds;
        EXPECT_EQ((bool)GetUpdateRect(w, &bounds, FALSE), s.invalidAfter) << "step " << n;
        // The rectangle is compared even when nothing is invalid; GetUpdateRect must then have
        // written zeros.
        EXPECT_EQ(RectText(bounds), RectText(s.bounds)) << "step " << n;
        ++n;
    }
}

TEST_F(PaintTest, ValidatingEverythingDropsThePendingErase) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    InvalidateRect(w, nullptr, TRUE);
    ValidateRect(w, nullptr);
    // Invalidating with FALSE requests no erase itself, so a WM_ERASEBKGND after this could only
    // come from a flag that outlived the validation.
    InvalidateRect(w, nullptr, FALSE);
    Log() = MessageLog();
    PAINTSTRUCT paint;
    BeginPaint(w, &paint);
    EndPaint(w, &paint);
    EXPECT_EQ(Log().Count(WM_ERASEBKGND), 0);
}

TEST_F(PaintTest, HiddenAndMinimisedWindowsGetNoPaintUntilShown) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 50, 50);
    InvalidateRect(w, nullptr, TRUE);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "hidden";
    // Minimised windows count as visible, so this covers a different reason for holding back the
    // paint than the hidden case.
    ShowWindow(w, SW_SHOWMINNOACTIVE);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "minimised";
    ShowWindow(w, SW_RESTORE);
    // PM_NOREMOVE leaves the queue alone and shows the first message available, so nothing may be
    // queued ahead of the paint.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_PAINT);
    EXPECT_EQ(m.hwnd, w);
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnceOnlyWhenInvalidAndStepsTheClock) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    int paintsBefore = HeadlessPaintCount();
    EXPECT_TRUE(UpdateWindow(w));
    EXPECT_EQ(Log().Count(WM_PAINT, w), 1);
    EXPECT_EQ(HeadlessPaintCount(), paintsBefore + 1);
    // The result is TRUE whether or not a paint was needed; only the unknown handle below gives
    // FALSE. The message count tells the two apart.
    EXPECT_TRUE(UpdateWindow(w));
    EXPECT_EQ(Log().Count(WM_PAINT, w), 1) << "DefWindowProcA's paint validated it";
    EXPECT_FALSE(UpdateWindow((HWND)(uintptr_t)999999));
}

TEST_F(PaintTest, DefaultEraseFillsTheClientAreaWithTheClassBrushAndThePresentShowsIt) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The fixture registered the class without a brush. It can be replaced here because no window
    // of it exists yet.
    UnregisterClassA(kTestClass, nullptr);
    RegisterTestClass(red);
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 20, 30, 40);
    int showsBefore = HeadlessShowCount();
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    ASSERT_EQ(m.message, (UINT)WM_PAINT);
    DispatchMessageA(&m);
    ASSERT_GT(HeadlessShowCount(), showsBefore) << "a dispatched message that drew is presented";
    // A window at (10, 20) of 30 by 40 covers x 10 to 39 and y 20 to 59. These two pixels are
    // opposite corners inside it; the next two lie one pixel beyond an edge.
    EXPECT_EQ(ScreenPixel(10, 20), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(39, 59), 0xFF0000u);
    EXPECT_NE(ScreenPixel(40, 59), 0xFF0000u) << "right of the window";
    EXPECT_NE(ScreenPixel(10, 19), 0xFF0000u) << "above the window";
    // The window has to go first: a class that still has windows cannot be unregistered.
    DestroyWindow(w);
    UnregisterClassA(kTestClass, nullptr);
    DeleteObject(red);

    RegisterTestClass(nullptr);
    HWND bare = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HDC dc = GetDC(bare);
    EXPECT_EQ(DefWindowProcA(bare, WM_ERASEBKGND, (WPARAM)dc, 0), 0) << "no brush: nothing erased";
    ReleaseDC(bare, dc);
}

// The frame loop the saver runs on: each paint draws and asks for the next.
TEST_F(PaintTest, APaintDrivenLoopRunsFrameAfterFrameUntilScriptedInputClosesIt) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 64, 48);
    // -1 stands for a key that never arrived.
    int frames = 0, framesAtKey = -1;
    DWORD firstTick = 0, lastTick = 0;
    Log().handler = [&](HWND win, UINT m, WPARAM, LPARAM, LRESULT* r) {
        switch (m) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(win, &paint);
            if (frames++ == 0) firstTick = GetTickCount();
            lastTick = GetTickCount();
            EndPaint(win, &paint);
            // Comes after BeginPaint has validated the window, so another paint is always pending
            // and the loop does not run dry.
            InvalidateRect(win, nullptr, TRUE);
            *r = 0;
            return true;
        }
        case WM_KEYDOWN:
            framesAtKey = frames;
            // Posted messages come before paints, so the close is handled before a 31st frame.
            // DefWindowProcA then destroys the window, and WM_DESTROY posts the quit code.
            PostMessageA(win, WM_CLOSE, 0, 0);
            *r = 0;
            return true;
        case WM_DESTROY:
            PostQuitMessage(3);
            return false;
        default:
            return false;
        }
    };
    HeadlessScript(30, KeyEvent(HostEvent::KeyDown, VK_ESCAPE));
    EXPECT_EQ(RunLoop(), 3) << "the loop ends with the code the window's WM_DESTROY posted";
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(framesAtKey, 30) << "the key came once 30 paints were delivered";
    EXPECT_EQ(frames, 30);
    // Paint k is seen at k * 1000/60 ms (whole milliseconds) after the start.
    EXPECT_EQ(lastTick - firstTick, 30u * 1000 / 60 - 1000 / 60) << "the virtual clock steps 1000/60 ms per paint";
    EXPECT_EQ(HeadlessPendingEvents(), 0);
}

TEST_F(PaintTest, ALoopWithNothingLeftEndsInsteadOfWaitingForEver) {
    // No window at all: the loop ends at once.
    MSG m;
    // FALSE is how GetMessageA reports WM_QUIT; an error would be -1.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, (UINT)WM_QUIT);

    // A quiet window: the headless host has nothing left and says Quit, which
    // closes the top window; with no window left the loop ends.
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(Log().Count(WM_CLOSE, w), 1);

    // Input scripted for paints that can never come (nothing is invalid):
    // the host cannot say Quit, and the loop still ends.
    HWND idle = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    // The window is painted once after its creation and never invalidated again, so the count of
    // 1000 paints is out of reach.
    HeadlessScript(1000, KeyEvent(HostEvent::KeyDown, VK_SPACE));
    Log().seen.clear();
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(IsWindow(idle)) << "nothing closed it; the loop gave up waiting";
    EXPECT_EQ(Log().Count(WM_PAINT, idle), 1);
}

}  // namespace

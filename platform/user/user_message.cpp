// The message queue and the loop's source of messages, in the order a loop
// sees them: posted messages first, then the quit message, then whatever the
// host has ready (turned into posted input or sent activation messages), then
// WM_PAINT for the first shown window with a non-empty update region, and only
// when none of that is there does GetMessageA wait on the host.
//
// Ending: a loop with no window left and nothing posted gets WM_QUIT (code 0)
// instead of waiting for ever. The headless host answers a wait that can never
// end with a Quit event; a host that keeps answering an endless wait with
// nothing is taken to have nothing more to give, and the loop gets WM_QUIT too.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/desktop/desktop.h"
#include "platform/user/user_internal.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"

namespace {

// Bounds the waits that UserNextMessage makes in a row without getting an event. A host whose
// endless wait returns at once with nothing would otherwise keep the loop spinning for ever.
const int kMaxEmptyWaits = 1000;
const int kForever = -1;

// Both limits zero means no filter. Otherwise the range is inclusive, so first equal to last picks
// a single message, and first above last picks nothing.
bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (first <= message && message <= last);
}

// A null filter accepts everything, thread messages included. A real handle also accepts messages
// for its child windows.
bool ForWindow(HWND target, HWND filter) {
    if (!filter) return true;
    if (filter == (HWND)(intptr_t)-1) return target == nullptr;  // thread messages only
    return target == filter || IsChild(filter, target);
}

// The time and cursor position are taken at this call: when a message is posted, but only when it
// is fetched for WM_PAINT and the quit message.
void Fill(MSG* out, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UserWorld& world = UserState();
    *out = MSG{window, message, wParam, lParam, GetTickCount(), world.cursor};
}

// ---- Host events ----------------------------------------------------------------

HWND KeyTarget(void) {
    UserWorld& world = UserState();
    HWND target = world.focus ? world.focus : world.active;
    // The top-level window is checked as well, so an enabled control inside a disabled window gets
    // no keys.
    if (!target || !IsWindowEnabled(target) || !IsWindowEnabled(UserTopLevelOf(target))) return nullptr;
    return target;
}

// Each coordinate is cut to 16 bits, the sign kept in its word: client point (-1, 5) becomes
// 0x0005FFFF. Readers must take the words back as signed shorts.
LPARAM ClientPoint(HWND window, int x, int y) {
    POINT at{x, y};
    ScreenToClient(window, &at);
    return (LPARAM)(DWORD)MAKELONG((WORD)(short)at.x, (WORD)(short)at.y);
}

// Records the cursor before anything else, since the hit test and the position stamped on the
// posted message both use it. The caller must already have updated world.buttons, which becomes
// wParam.
void PostMouse(UINT message, int x, int y) {
    UserWorld& world = UserState();
    world.cursorKnown = true;
    world.cursor = POINT{x, y};
    HWND target = WindowFromPoint(world.cursor);
    if (!target) return;
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        HWND top = UserTopLevelOf(target);
        // Activation comes before the button message is posted, so the window is already active
        // when it sees the click.
        if (!world.appActive || world.active != top) UserActivate(top);
    }
    // Activation sends messages, and a window procedure may have destroyed the target in answering
    // them. The same holds after WM_SETCURSOR below.
    if (!IsWindow(target)) return;
    SendMessageA(target, WM_SETCURSOR, (WPARAM)target, (LPARAM)(DWORD)MAKELONG(HTCLIENT, message));
    if (IsWindow(target)) PostMessageA(target, message, world.buttons, ClientPoint(target, x, y));
}

// These three tables are indexed by the host's button number and must keep the same order.
// HandleHostEvent rejects numbers outside 0 to 2 before using them.
const UINT kButtonDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
const UINT kButtonUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
const UINT kButtonFlag[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};

void HandleHostEvent(const HostEvent& event) {
    UserWorld& world = UserState();
    switch (event.kind) {
    case HostEvent::KeyDown:
    case HostEvent::KeyUp: {
        // The mask keeps the index inside the 256 entries of keyDown.
        int key = event.key & 0xFF;
        bool down = event.kind == HostEvent::KeyDown;
        bool wasDown = world.keyDown[key];
        // The old state must be read before this line overwrites it. The new one is stored even
        // when no window takes the key, so that later Alt and Shift checks stay right.
        world.keyDown[key] = down;
        HWND target = KeyTarget();
        if (!target) return;
        // Alt, F10 and keys pressed with Alt are system keys.
        bool alt = world.keyDown[VK_MENU];
        // When Alt itself is released its state is already up, so the key is tested too. That
        // release gives flags 0xC0000001 (count 1, bits 30 and 31) and still goes out as
        // WM_SYSKEYUP.
        bool system = alt || key == VK_MENU || key == VK_F10;
        // Repeat count 1; bit 29 Alt held; bit 30 the previous state; bit 31 set on release.
        DWORD flags = 1u | (alt ? 1u << 29 : 0u) | (wasDown ? 1u << 30 : 0u) | (down ? 0u : 1u << 31);
        UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        PostMessageA(target, message, (WPARAM)key, (LPARAM)flags);
        return;
    }
    case HostEvent::MouseMove:
        // A move without a host point clears the flag, so UserHostCursor fails instead of giving
        // an old position.
        world.hostCursorKnown = event.hasHostPoint;
        world.hostCursor = POINT{event.hostX, event.hostY};
        PostMouse(WM_MOUSEMOVE, event.x, event.y);
        return;
    case HostEvent::ButtonDown:
    case HostEvent::ButtonUp: {
        if (event.button < 0 || event.button > 2) {
            UserUnsupported("the message loop", "mouse button", event.button);
            return;
        }
        // The flags change before PostMouse reads them: a press includes its own button and a
        // release does not. With the right button held, pressing the left sends 3 and releasing it
        // sends 2.
        bool down = event.kind == HostEvent::ButtonDown;
        if (down)
            world.buttons |= kButtonFlag[event.button];
        else
            world.buttons &= ~kButtonFlag[event.button];
        PostMouse(down ? kButtonDown[event.button] : kButtonUp[event.button], event.x, event.y);
        return;
    }
    case HostEvent::FocusLost:
        UserDeactivateApplication();
        return;
    case HostEvent::Quit: {
        // The outside world asks the application to close: its top window is told.
        HWND target = GetForegroundWindow();
        // Without a foreground window, the first visible top-level window in z-order is asked.
        // WM_CLOSE leaves the decision to its procedure; only when no window is found does the
        // loop get a quit directly.
        for (size_t i = 0; !target && i < world.topLevel.size(); ++i)
            if (IsWindowVisible(world.topLevel[i])) target = world.topLevel[i];
        if (target)
            PostMessageA(target, WM_CLOSE, 0, 0);
        else
            PostQuitMessage(0);
        return;
    }
    case HostEvent::None:
        return;
    }
}

// One event from the host, if it has one within waitMs.
bool PumpHost(int waitMs) {
    const HostOps* host = HostCurrent();
    if (!host || !host->poll) return false;
    HostEvent event{};
    if (!host->poll(&event, waitMs)) return false;
    // True means that an event was consumed, not that a message was posted. Handling it can run
    // window procedures, so the caller has to look at the queue again.
    HandleHostEvent(event);
    return true;
}

// Walks the windows in handle order, so the oldest is painted first. The region is left as it is:
// until BeginPaint or ValidateRect empties it, the same window is found again.
HWND WindowToPaint(HWND filter) {
    for (auto& [key, w] : UserState().windows)
        if (!w->update.Empty() && UserShownOnScreen(*w) && ForWindow(w->handle, filter)) return w->handle;
    return nullptr;
}

int Quit(MSG* out, int code, bool remove) {
    Fill(out, nullptr, WM_QUIT, (WPARAM)code, 0);
    // A look without removal leaves the quit pending, so the next call sees it again.
    if (remove) UserState().quitPending = false;
    return 0;
}

}  // namespace

// Leaves the caller's point untouched on failure; the pointer itself must not be null.
bool UserHostCursor(POINT* at) {
    const UserWorld& world = UserState();
    if (!world.hostCursorKnown) return false;
    *at = world.hostCursor;
    return true;
}

void UserNotifyPaint(void) {
    const HostOps* host = HostCurrent();
    if (host && host->paintDelivered) host->paintDelivered();
}

int UserNextMessage(MSG* message, HWND window, UINT first, UINT last, bool remove, bool wait) {
    UserWorld& world = UserState();
    // The value -1 asks for thread messages and names no window, so it skips the handle check.
    if (window && window != (HWND)(intptr_t)-1 && !UserFind(window)) return -1;
    int emptyWaits = 0;
    for (;;) {
        for (auto at = world.posted.begin(); at != world.posted.end(); ++at) {
            // A WM_QUIT that was posted as an ordinary message ignores both filters, like the
            // pending quit below.
            bool quit = at->message == WM_QUIT;
            if ((quit || InRange(at->message, first, last)) && (quit || ForWindow(at->hwnd, window))) {
                *message = *at;
                if (remove) world.posted.erase(at);
                return quit ? 0 : 1;
            }
        }
        if (world.quitPending) return Quit(message, world.quitCode, remove);
        // Starts over after each event, because handling it may have posted a message or requested
        // a quit. Painting therefore waits until the host has nothing more ready.
        if (PumpHost(0)) continue;
        if (InRange(WM_PAINT, first, last)) {
            if (HWND paint = WindowToPaint(window)) {
                Fill(message, paint, WM_PAINT, 0, 0);
                // A WM_PAINT that is only looked at is not reported; otherwise the headless clock
                // would step more than once for one paint.
                if (remove) UserNotifyPaint();
                return 1;
            }
        }
        if (!wait) return 2;
        // Checked only after the queue, the host and painting gave nothing, and only for an
        // unfiltered loop.
        if (world.windows.empty() && !window) return Quit(message, 0, remove);
        if (PumpHost(kForever)) {
            emptyWaits = 0;
            continue;
        }
        // An event from the endless wait resets the count, so the loop ends on the 1000th empty
        // answer since then.
        if (++emptyWaits >= kMaxEmptyWaits) {
            fprintf(stderr,
                    "lanterna: GetMessageA: the host has no more input and nothing is left to do; the loop ends\n");
            return Quit(message, 0, remove);
        }
    }
}

void UserForgetMessages(HWND window) {
    auto& posted = UserState().posted;
    for (auto at = posted.begin(); at != posted.end();) {
        if (at->hwnd == window)
            at = posted.erase(at);
        else
            ++at;
    }
}

// Clears both forms of quit: the flag set by PostQuitMessage, and any WM_QUIT put in the queue
// through PostMessageA, which does not set that flag.
void UserDiscardQuit(void) {
    UserWorld& world = UserState();
    world.quitPending = false;
    for (auto at = world.posted.begin(); at != world.posted.end();) {
        if (at->message == WM_QUIT)
            at = world.posted.erase(at);
        else
            ++at;
    }
}

// Returns -1 on a null pointer or a bad window handle. A loop that tests only for non-zero would
// take that as a message.
BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last) {
    if (UserNullArgument(message)) return -1;
    return UserNextMessage(message, window, first, last, true, true);
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    if (UserNullArgument(message)) return FALSE;
    // Even without PM_REMOVE this takes events from the host and may run window procedures.
    // Results 2 (nothing there) and -1 (bad handle) both become FALSE.
    int got = UserNextMessage(message, window, first, last, (remove & PM_REMOVE) != 0, false);
    return got == 0 || got == 1;  // WM_QUIT counts as a message here
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == (HWND)(uintptr_t)0xFFFF) {
        UserUnsupported("PostMessageA", "broadcast of message", (long)message);
        return FALSE;
    }
    // A null window is allowed and makes a thread message, which DispatchMessageA drops.
    if (window && !UserFind(window)) return FALSE;
    MSG posted;
    Fill(&posted, window, message, wParam, lParam);
    UserState().posted.push_back(posted);
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UserWindow* w = UserFind(window);
    if (!w) return 0;
    // The procedure is copied out first, and the record is not touched after the call, since the
    // window may be destroyed during it.
    WNDPROC proc = w->proc;
    return proc(window, message, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (UserNullArgument((const void*)procedure)) return 0;
    return procedure(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    UserWorld& world = UserState();
    // Only sets a flag, so matching messages already posted are still delivered first. A second
    // call before the quit is taken replaces the code.
    world.quitPending = true;
    world.quitCode = exitCode;
}

BOOL TranslateMessage(const MSG* message) {
    if (!message) return FALSE;
    UINT m = message->message;
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
    // Only WM_KEYDOWN yields a character, so a key pressed with Alt gives none, though the
    // function still returns TRUE for it.
    if (m == WM_KEYDOWN) {
        // The characters of the keys the hosts give, on a US layout; Shift makes capitals.
        WPARAM key = message->wParam;
        bool shift = UserState().keyDown[VK_SHIFT];
        char c = 0;
        if (key >= 'A' && key <= 'Z')
            c = (char)(shift ? key : key - 'A' + 'a');
        else if (key >= '0' && key <= '9')
            c = (char)key;
        else if (key == VK_SPACE)
            c = ' ';
        else if (key == VK_RETURN)
            c = '\r';
        else if (key == VK_BACK)
            c = '\b';
        else if (key == VK_TAB)
            c = '\t';
        else if (key == VK_ESCAPE)
            c = 0x1B;
        if (c) {
            // The character comes next, before anything posted after the key.
            MSG character;
            Fill(&character, message->hwnd, WM_CHAR, (WPARAM)(unsigned char)c, message->lParam);
            UserState().posted.push_front(character);
        }
    }
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (!message || !message->hwnd) return 0;
    // The window may have been destroyed since the message was fetched; the message is then
    // dropped.
    UserWindow* w = UserFind(message->hwnd);
    if (!w) return 0;
    WNDPROC proc = w->proc;
    LRESULT result = proc(message->hwnd, message->message, message->wParam, message->lParam);
    // Runs after every dispatched message, not just WM_PAINT, because a procedure may draw in
    // answer to any of them.
    DesktopPresent();
    return result;
}

// ---- Default processing ----------------------------------------------------------

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UserWindow* w = UserFind(window);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // The pair empties the update region. Without it the loop would hand out WM_PAINT for this
        // window without end.
        if (BeginPaint(window, &paint)) EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = w->windowClass ? w->windowClass->info.hbrBackground : nullptr;
        // Returning 0 tells BeginPaint that nothing was erased, and it then sets fErase for the
        // painter.
        if (!brush || !wParam) return 0;
        RECT client = UserClientRect(*w);
        return FillRect((HDC)wParam, &client, brush) ? 1 : 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SETTEXT:
        w->text = lParam ? (const char*)lParam : "";
        return TRUE;
    case WM_GETTEXT: {
        if (!lParam || wParam == 0) return 0;
        // The size in wParam includes the terminator: with room for 5, "Screen" is copied as
        // "Scre" and 4 is returned.
        size_t n = std::min(w->text.size(), (size_t)wParam - 1);
        memcpy((char*)lParam, w->text.data(), n);
        ((char*)lParam)[n] = '\0';
        return (LRESULT)n;
    }
    case WM_GETTEXTLENGTH:
        return (LRESULT)w->text.size();
    case WM_NCACTIVATE:
        return TRUE;
    case WM_ACTIVATE:
        // The high word is set for a minimised window, which does not take the focus.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(window);
        return 0;
    case WM_SETCURSOR: {
        // The parent may decide first; then the class's cursor over the client area.
        if (w->parent && SendMessageA(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        // The parent's procedure may have destroyed this window, so the record is looked up again,
        // without setting an error.
        if (!(w = UserFind(window, false))) return FALSE;
        HCURSOR classCursor = w->windowClass ? w->windowClass->info.hCursor : nullptr;
        if (LOWORD(lParam) == HTCLIENT && classCursor) {
            SetCursor(classCursor);
            return TRUE;
        }
        return FALSE;
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are used internally by Windows, so they are masked
        // off: 0xF063 still counts as SC_CLOSE (0xF060).
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

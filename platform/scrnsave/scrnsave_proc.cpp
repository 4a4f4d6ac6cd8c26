// The screen-saver library's window procedures: its own, which sees every
// message of the saver window first, and DefScreenSaverProc, the default
// processing the saver hands messages on to.
//
// Closing: a key or button press, a deactivation, or the mouse moving more
// than 4 pixels (across plus down) from the first position the saver window
// was told of (even while the saver itself ignored it) posts WM_CLOSE. The
// pixels are the monitor's where the host scales the desktop to it (a
// 640 x 480 screen on a large monitor would otherwise end on a twitch), else
// the desktop's. Moves within those 4 pixels (WM_MOUSEMOVE and the
// WM_SETCURSOR sent before it) do not reach the saver's own procedure at all,
// so a saver that ends on any move it is given keeps to the same rule. There is no screen-saver password on this platform, so WM_CLOSE is
// granted at once and destroys the window; from then on WM_PAINT, keys, mouse
// moves and buttons stop at the library (a paint is validated, not erased), while
// WM_DESTROY and the rest reach the saver. In a preview nothing closes the
// window but its parent going away.
#include <cstdlib>

#include "platform/scrnsave/scrnsave_internal.h"
#ifndef _WIN32
#include "platform/user/user_layer.h"  // the host's own pointer pixels
#endif

namespace {

const int kMouseSlack = 4;

ScrnsaveState& Fresh() {
    static ScrnsaveState state;
    return state;
}

void ResetState(void) {
    Fresh() = ScrnsaveState();
    hMainWindow = nullptr;
    fChildPreview = FALSE;  // a later saver is not a preview unless its run says so
}

void AskToClose(HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }

// Where a WM_MOUSEMOVE puts the pointer, in the pixels the rule counts.
POINT MovedTo(HWND window, LPARAM lParam) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
#ifndef _WIN32
    if (UserHostCursor(&at)) return at;  // on Windows the system's pixels are the only ones
#endif
    ClientToScreen(window, &at);
    return at;
}

bool InputAfterClose(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return true;
    default:
        return false;
    }
}

// The pointer as the last host event left it, in the pixels the rule counts.
POINT PointerNow(void) {
    POINT at{};
#ifndef _WIN32
    if (UserHostCursor(&at)) return at;
#endif
    GetCursorPos(&at);
    return at;
}

// Whether the pointer at `at` is within the slack of the first position seen
// (taking it when this is the first). The first position is taken here,
// before the saver sees any move: a saver that ignores the moves of its first
// frames (the pointer report every window gets when it appears) must not have
// the rule measure from a later one, nor from (0, 0). A saver that ends on
// every move it is given (as one that counts on the library's rule does) is
// not given those within the slack: the window's own appearance, a hand
// resting on the mouse.
bool WithinSlack(ScrnsaveState& s, POINT at) {
    if (!s.mouseSeen) {
        s.mouseSeen = true;
        s.firstMouse = at;
    }
    return std::abs(at.x - s.firstMouse.x) + std::abs(at.y - s.firstMouse.y) <= kMouseSlack;
}

}  // namespace

ScrnsaveState& ScrnsaveStateOf(void) { return Fresh(); }

void ScrnsaveReset(void) { ResetState(); }

void ScrnsaveBeginRun(WNDPROC saverProc) {
    ResetState();
    Fresh().saverProc = saverProc;
}

LRESULT CALLBACK ScrnsaveLibraryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ScrnsaveState& s = ScrnsaveStateOf();
    switch (message) {
    case WM_NCCREATE:
        hMainWindow = window;
        break;
    case WM_CREATE:
        if (!fChildPreview && !s.cursorHidden) {
            ShowCursor(FALSE);
            s.cursorHidden = true;
        }
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_SYSCOMMAND:
        if (!fChildPreview) {
            UINT command = (UINT)(wParam & 0xFFF0);
            if (command == SC_SCREENSAVE || command == SC_NEXTWINDOW || command == SC_PREVWINDOW) return 0;
        }
        break;
    case WM_SETCURSOR:
        // Sent for every pointer move before the move itself: the same slack holds.
        if (s.closeGranted || fChildPreview || HIWORD(lParam) != WM_MOUSEMOVE) break;
        if (WithinSlack(s, PointerNow())) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE:
        if (s.closeGranted) return 0;
        if (!fChildPreview && WithinSlack(s, MovedTo(window, lParam))) return 0;
        break;
    case WM_PAINT:
        if (s.closeGranted) {
            ValidateRect(window, nullptr);  // without an erase, which would reach the saver too
            return 0;
        }
        break;
    default:
        if (s.closeGranted && InputAfterClose(message)) return 0;
        break;
    }
    if (!s.saverProc) return DefScreenSaverProc(window, message, wParam, lParam);
    return s.saverProc(window, message, wParam, lParam);
}

LRESULT WINAPI DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (fChildPreview) return DefWindowProcA(window, message, wParam, lParam);
    ScrnsaveState& s = ScrnsaveStateOf();
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
    case WM_NCACTIVATE:
    case WM_ACTIVATEAPP:
        if (!wParam) AskToClose(window);
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) AskToClose(window);
        break;
    case WM_MOUSEMOVE: {
        POINT at = MovedTo(window, lParam);
        if (!s.mouseSeen) {  // a saver procedure called on its own, without the library's
            s.mouseSeen = true;
            s.firstMouse = at;
        } else if (std::abs(at.x - s.firstMouse.x) + std::abs(at.y - s.firstMouse.y) > kMouseSlack) {
            AskToClose(window);
        }
        break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        AskToClose(window);
        break;
    case WM_SYSCOMMAND: {
        UINT command = (UINT)(wParam & 0xFFF0);
        if (command == SC_SCREENSAVE || command == SC_CLOSE) return FALSE;
        break;
    }
    case WM_CLOSE:
        s.closeGranted = true;  // no password to verify
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

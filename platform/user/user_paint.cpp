// The update region and painting: InvalidateRect and ValidateRect keep each
// window's region (clipped to its client area) and its erase flag; the message
// loop turns a region into WM_PAINT when nothing is posted; BeginPaint
// validates and then, when an erase is pending, sends WM_ERASEBKGND.
// Device contexts come from the screen's GDI (platform/desktop.h).
#include "platform/desktop/desktop.h"
#include "platform/user/user_internal.h"
#include "platform/win32/win32_kernel.h"

namespace {

void Invalidate(UserWindow& w, const RECT* rect, bool erase) {
    RECT client = UserClientRect(w);
    RECT r = client;
    if (rect && !IntersectRect(&r, rect, &client)) return;
    if (IsRectEmpty(&r)) return;
    w.update.Add(r);
    if (erase) w.erasePending = true;
}

}  // namespace

void UserInvalidateAll(HWND window) {
    UserWindow* w = UserFind(window, false);
    if (!w) return;
    Invalidate(*w, nullptr, true);
    for (HWND child : w->children) {
        UserWindow* c = UserFind(child, false);
        if (c && (c->style & WS_VISIBLE)) UserInvalidateAll(child);
    }
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!window) {  // every window
        for (auto& [key, w] : UserState().windows) Invalidate(*w, nullptr, erase);
        return TRUE;
    }
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    Invalidate(*w, rect, erase);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    if (rect)
        w->update.Subtract(*rect);
    else
        w->update.Clear();
    if (w->update.Empty()) w->erasePending = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    bool invalid = !w->update.Empty();
    if (rect) *rect = w->update.Bounds();
    if (invalid && erase && w->erasePending) {
        w->erasePending = false;
        if (HDC dc = DesktopCreateWindowDC(window)) {
            SendMessageA(window, WM_ERASEBKGND, (WPARAM)dc, 0);
            DesktopReleaseWindowDC(dc);
        }
    }
    return invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    if (!w->update.Empty() && UserShownOnScreen(*w)) {
        UserNotifyPaint();
        SendMessageA(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    UserWindow* w = UserFind(window);
    if (!w) return nullptr;
    if (UserNullArgument(paint)) return nullptr;
    *paint = PAINTSTRUCT{};
    HDC dc = DesktopCreateWindowDC(window);
    if (!dc) return nullptr;
    paint->hdc = dc;
    paint->rcPaint = w->update.Bounds();
    bool erase = w->erasePending;
    // Validate first: what the erase handler invalidates stays invalid.
    w->update.Clear();
    w->erasePending = false;
    if (erase) paint->fErase = SendMessageA(window, WM_ERASEBKGND, (WPARAM)dc, 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (UserNullArgument(paint)) return FALSE;
    if (paint->hdc) DesktopReleaseWindowDC(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    if (window && !UserFind(window)) return nullptr;
    return DesktopCreateWindowDC(window);
}

int ReleaseDC(HWND window, HDC dc) { return DesktopReleaseWindowDC(dc) ? 1 : 0; }

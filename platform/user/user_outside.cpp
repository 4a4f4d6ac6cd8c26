// The window of the outside world the desktop lives in (a preview's parent
// given by its X window id): the window manager stands a plain top-level
// window in for it, covering the desktop, so a child can be made in it.
#include <cstdint>

#include "platform/desktop/desktop.h"
#include "platform/user/user_internal.h"
#include "platform/user/user_layer.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"

namespace {

const char kOutsideClass[] = "LanternaOutsideWindow";

HWND standIn = nullptr;

bool RegisterOutsideClass(void) {
    if (UserFindClass(kOutsideClass)) return true;
    WNDCLASSA outside{};
    outside.lpfnWndProc = DefWindowProcA;
    outside.hInstance = GetModuleHandleA(nullptr);
    outside.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    outside.lpszClassName = kOutsideClass;
    return RegisterClassA(&outside) != 0;
}

}  // namespace

HWND UserWindowForOutside(uint64_t outside) {
    const HostOps* host = HostCurrent();
    if (!outside || !host || !host->outsideWindow || host->outsideWindow() != outside) return nullptr;
    if (standIn && IsWindow(standIn)) return standIn;
    if (!RegisterOutsideClass()) return nullptr;
    standIn = CreateWindowExA(0, kOutsideClass, "", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return standIn;
}

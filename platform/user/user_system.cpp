// The cursor (ShowCursor's display count and the shape SetCursor chose,
// forwarded to the host as shown or hidden), the screen's metrics and the
// system parameters the screen-saver library sets.
#include "platform/desktop/desktop.h"
#include "platform/user/user_internal.h"
#include "platform/win32/win32_kernel.h"

namespace {

// The system cursors LoadCursorA knows by number (IDC_ARROW and its kin).
bool SystemCursor(WORD id) { return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651); }

}  // namespace

void UserSyncCursor(void) {
    UserWorld& world = UserState();
    bool visible = world.cursorCount >= 0 && world.cursorShape != nullptr;
    if (visible == world.hostCursorVisible) return;
    world.hostCursorVisible = visible;
    const HostOps* host = HostCurrent();
    if (host && host->showCursor) host->showCursor(visible);
}

int ShowCursor(BOOL show) {
    UserWorld& world = UserState();
    world.cursorCount += show ? 1 : -1;
    UserSyncCursor();
    return world.cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
    UserWorld& world = UserState();
    HCURSOR old = world.cursorShape;
    world.cursorShape = cursor;
    UserSyncCursor();
    return old;
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    // The program has no cursor resources of its own; the system's are known by number.
    if (!instance && IS_INTRESOURCE(name) && SystemCursor((WORD)(uintptr_t)name))
        return (HCURSOR)(uintptr_t)(WORD)(uintptr_t)name;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL GetCursorPos(POINT* point) {
    if (UserNullArgument(point)) return FALSE;
    UserWorld& world = UserState();
    if (world.cursorKnown) {
        *point = world.cursor;
    } else {
        int width, height;  // until the mouse says otherwise, the cursor is in the middle
        DesktopScreenSize(&width, &height, nullptr);
        *point = POINT{width / 2, height / 2};
    }
    return TRUE;
}

int GetSystemMetrics(int index) {
    int width, height;
    DesktopScreenSize(&width, &height, nullptr);
    switch (index) {
    case SM_CXSCREEN:
        return width;
    case SM_CYSCREEN:
        return height;
    default:
        UserUnsupported("GetSystemMetrics", "index", index);
        return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT param, void* value, UINT winIni) {
    UserWorld& world = UserState();
    switch (action) {
    case SPI_SCREENSAVERRUNNING: {
        BOOL before = world.screenSaverRunning ? TRUE : FALSE;
        world.screenSaverRunning = param != 0;
        if (value) *(BOOL*)value = before;
        return TRUE;
    }
    default:
        UserUnsupported("SystemParametersInfoA", "action", (long)action);
        return FALSE;
    }
}

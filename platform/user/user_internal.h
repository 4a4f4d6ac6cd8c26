// Inside the window manager only (platform/user/): the window records, the
// update region and the queue's state.
//
// Window handles are small integers counted from 1 and never reused in a
// process, so a stale handle is found invalid instead of naming a newer
// window. Records are looked up by handle after every call that can run a
// window procedure, because that procedure may have destroyed the window.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_user.h"
#include "platform/user/user_layer.h"

// A set of pixels as disjoint rectangles (client coordinates).
struct UserRegion {
    std::vector<RECT> parts;

    bool Empty() const { return parts.empty(); }
    RECT Bounds() const;
    void Add(const RECT& rect);
    void Subtract(const RECT& rect);
    void Clip(const RECT& rect);  // keeps only what lies inside rect
    void Clear() { parts.clear(); }
};

struct UserClass {
    std::string name;  // compared without case
    WNDCLASSA info;
    int windows = 0;  // live windows of the class
};

enum class UserShow { Normal, Minimized, Maximized };

struct UserWindow {
    HWND handle = nullptr;
    UserClass* windowClass = nullptr;  // classes are not unregistered while they have windows
    WNDPROC proc = nullptr;
    DWORD style = 0;  // WS_VISIBLE and WS_DISABLED are the window's visibility and state
    DWORD exStyle = 0;
    HWND parent = nullptr;       // child windows
    HWND owner = nullptr;        // top-level windows created with a parent
    std::vector<HWND> children;  // z-order, top first
    RECT rect{};                 // parent's client coordinates for children, screen coordinates otherwise
    RECT normalRect{};           // the restored rectangle (placement)
    UserShow show = UserShow::Normal;
    std::string text;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;  // the menu argument of a child window
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;  // cbWndExtra bytes
    UserRegion update;
    bool erasePending = false;
    bool destroying = false;
};

struct UserWorld {
    std::map<uintptr_t, std::unique_ptr<UserWindow>> windows;  // by handle: creation order
    std::vector<std::unique_ptr<UserClass>> classes;
    std::vector<HWND> topLevel;  // z-order, top first; WS_EX_TOPMOST windows ahead of the rest
    std::deque<MSG> posted;
    bool quitPending = false;
    int quitCode = 0;
    HWND active = nullptr;  // the foreground window while the application is active
    HWND focus = nullptr;
    bool appActive = false;
    // Input state
    bool keyDown[256] = {};
    UINT buttons = 0;              // MK_ flags
    bool cursorKnown = false;      // a mouse event has said where the cursor is
    POINT cursor{};                // desktop coordinates
    bool hostCursorKnown = false;  // the last mouse event said where it is in the host's pixels
    POINT hostCursor{};
    int cursorCount = 0;                              // ShowCursor's display count
    HCURSOR cursorShape = (HCURSOR)(uintptr_t)32512;  // the arrow; null: no cursor at all
    bool hostCursorVisible = true;
    bool screenSaverRunning = false;
};

// The one world. First use registers the reset with PlatformReset.
UserWorld& UserState(void);
// The record of a live window, or null (last error ERROR_INVALID_WINDOW_HANDLE
// when `complain` is set).
UserWindow* UserFind(HWND window, bool complain = true);
UserClass* UserFindClass(const char* name);

// Geometry
RECT UserClientRect(const UserWindow& w);     // client coordinates; empty when minimised
POINT UserClientOrigin(const UserWindow& w);  // the client area's top-left on the screen
bool UserShownOnScreen(const UserWindow& w);  // it and every ancestor shown, none minimised
HWND UserTopLevelOf(HWND window);

// Activation and focus (send the messages Windows sends).
void UserActivate(HWND window);
void UserDeactivateApplication(void);  // the host lost the focus

// The update region: adds the whole client area of a window, with erase, and
// of its shown descendants (a window that appears or changes size).
void UserInvalidateAll(HWND window);

// Messages: the next message for a loop. `wait` blocks (GetMessageA).
// Returns 1 with a message, 0 for WM_QUIT, -1 on a bad filter, and with
// `wait` unset 2 when there is nothing.
int UserNextMessage(MSG* message, HWND window, UINT first, UINT last, bool remove, bool wait);
// Tells the host that a WM_PAINT goes out (the headless clock steps here).
void UserNotifyPaint(void);
// Drops the posted messages of a window that is gone.
void UserForgetMessages(HWND window);
// Tells the host the cursor's visibility when it changed.
void UserSyncCursor(void);

// A required pointer argument that is null: ERROR_INVALID_PARAMETER.
inline bool UserNullArgument(const void* pointer) {
    if (pointer) return false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

// An unsupported request: one line on standard error, last error set.
void UserUnsupported(const char* call, const char* what, long value);

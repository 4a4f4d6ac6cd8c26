// Window classes and windows on the virtual desktop: creation and
// destruction with the messages Windows sends, the parent/child tree and the
// z-order, show states and placement, text, window longs, activation and focus.
//
// The desktop draws no frames or captions: a window's client area is its
// whole rectangle. A minimised window keeps its restored rectangle in its
// placement, moves to (-32000, -32000) and has an empty client area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/desktop/desktop.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/user/user_internal.h"
#include "platform/win32/win32_kernel.h"

namespace {

// Counted for the whole process, never reset: a handle is not reused.
uintptr_t nextHandle = 1;

// A minimised window's rectangle is (-32000, -32000, -31840, -31976). The 160 by 24 is its outer
// size alone, since UserClientRect reports an empty client area for that state.
const int kMinimisedWidth = 160, kMinimisedHeight = 24, kMinimisedAt = -32000;
const int kMaxExtraBytes = 40;  // class and window extra bytes, as on Windows

// Overwriting the world drops every window and class record without sending a message. The host's
// cursor lives outside this state, so a hidden one has to be shown again by hand. nextHandle is
// outside it too, which keeps old handles from naming new windows.
void ResetWorld(void) {
    UserWorld& world = UserState();
    // Read before the assignment below wipes the flag.
    bool cursorWasHidden = !world.hostCursorVisible;
    world = UserWorld();
    if (cursorWasHidden) {
        const HostOps* host = HostCurrent();
        if (host && host->showCursor) host->showCursor(true);
    }
}

// A handle is a number used as a map key, not an address: it must not be dereferenced.
HWND HandleOf(uintptr_t value) { return (HWND)value; }
uintptr_t Key(HWND window) { return (uintptr_t)window; }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Returns the live list that holds the window, front being the top of the z-order. Inserting or
// erasing through it changes the tree at once and invalidates iterators into it.
std::vector<HWND>& SiblingsOf(const UserWindow& w) {
    if (w.parent) {
        if (UserWindow* parent = UserFind(w.parent, false)) return parent->children;
    }
    return UserState().topLevel;
}

// Puts a top-level window at the top of its band (topmost windows stay above the rest).
void BringToTop(HWND window) {
    UserWorld& world = UserState();
    UserWindow* w = UserFind(window, false);
    if (!w || w->parent) return;
    auto& list = world.topLevel;
    // Taking the handle out first lets one path serve both a listed window and a new one, for
    // which nothing is erased.
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
    size_t at = 0;
    // A topmost window goes to index 0; another skips the leading topmost ones. With T1 and T2
    // topmost, raising B in [T1, T2, A, B] stops at index 2 and gives [T1, T2, B, A].
    if (!(w->exStyle & WS_EX_TOPMOST)) {
        while (at < list.size()) {
            UserWindow* other = UserFind(list[at], false);
            if (!other || !(other->exStyle & WS_EX_TOPMOST)) break;
            ++at;
        }
    }
    list.insert(list.begin() + (ptrdiff_t)at, window);
}

// Unlinks and frees one record without sending messages or touching its children, so SendNcDestroy
// removes the children first.
void RemoveRecord(HWND window) {
    UserWorld& world = UserState();
    UserWindow* w = UserFind(window, false);
    if (!w) return;
    auto& siblings = SiblingsOf(*w);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    // Balances the increment in CreateWindowExA; UnregisterClassA refuses a class while this count
    // is above zero.
    if (w->windowClass) w->windowClass->windows--;
    if (world.active == window) world.active = nullptr;
    if (world.focus == window) world.focus = nullptr;
    // The map owns the record, so w dangles from here on and nothing below may use it.
    world.windows.erase(Key(window));
    UserForgetMessages(window);
}

// Climbs from the window through its parents. The root counts as part of its own subtree, unlike
// in IsChild, and owner links are not followed.
bool InSubtree(HWND root, HWND window) {
    for (HWND at = window; at;) {
        if (at == root) return true;
        UserWindow* w = UserFind(at, false);
        at = w ? w->parent : nullptr;
    }
    return false;
}

// Flags the whole subtree before WM_DESTROY goes out, so a handler that calls DestroyWindow on one
// of these windows gets TRUE at once instead of starting a second teardown.
void MarkDestroying(HWND window) {
    UserWindow* w = UserFind(window, false);
    if (!w) return;
    w->destroying = true;
    for (HWND child : w->children) MarkDestroying(child);
}

// The test for a window chosen automatically as successor. UserActivate itself is less strict: it
// turns away only unknown, child and dying windows, so a minimised one can still be activated on
// request.
bool Activatable(const UserWindow& w) {
    return !w.parent && !w.destroying && (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED) &&
           w.show != UserShow::Minimized;
}

// Who takes over when the active window goes: its owner, else the highest other window.
HWND NextToActivate(HWND leaving) {
    UserWindow* w = UserFind(leaving, false);
    // A hidden, disabled or minimised owner is passed over and the search goes on through the
    // z-order, where the first match is the highest.
    if (w && w->owner) {
        UserWindow* owner = UserFind(w->owner, false);
        if (owner && Activatable(*owner)) return w->owner;
    }
    for (HWND candidate : UserState().topLevel) {
        UserWindow* c = UserFind(candidate, false);
        if (candidate != leaving && c && Activatable(*c)) return candidate;
    }
    return nullptr;
}

// Used when a window is hidden, minimised or destroyed. A focus inside its subtree is dropped even
// if the window was not the active one.
void HandOnActivation(HWND leaving) {
    UserWorld& world = UserState();
    if (world.focus && InSubtree(leaving, world.focus)) world.focus = nullptr;
    if (world.active != leaving) return;
    // Cleared before UserActivate runs, so that call finds no old window and sends the leaving one
    // no deactivation messages.
    world.active = nullptr;
    HWND next = NextToActivate(leaving);
    if (next)
        UserActivate(next);
    else
        world.appActive = false;  // no window of the application is left to be active
}

// Goes from the parent down. The record is looked up again after the message because the handler
// may have removed it.
void SendDestroy(HWND window) {
    SendMessageA(window, WM_DESTROY, 0, 0);
    UserWindow* w = UserFind(window, false);
    if (!w) return;
    // A copy, since handlers may add or destroy children while the loop runs.
    std::vector<HWND> children = w->children;
    for (HWND child : children) SendDestroy(child);
}

// Goes from the children up: a window gets WM_NCDESTROY when the records of the children listed
// here are already gone, and its own record follows right after.
void SendNcDestroy(HWND window) {
    UserWindow* w = UserFind(window, false);
    if (!w) return;
    std::vector<HWND> children = w->children;
    // Each call takes the child out of w->children through RemoveRecord, which is why the loop
    // walks a copy.
    for (HWND child : children) SendNcDestroy(child);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    RemoveRecord(window);
}

// The result is in the coordinates w->rect uses: the parent's client area for a child, the screen
// for a top-level window. A minimised parent yields an empty rectangle.
RECT MaximisedRect(const UserWindow& w) {
    if (w.parent) {
        if (UserWindow* parent = UserFind(w.parent, false)) return UserClientRect(*parent);
    }
    int width, height;
    DesktopScreenSize(&width, &height, nullptr);
    return RECT{0, 0, width, height};
}

// WM_SIZE and WM_MOVE for what changed (both when `always`, as after creation).
void SendSizeAndMove(HWND window, const RECT& before, bool always = false) {
    // Both rectangles are copied out before anything is sent, because w may be dead after the
    // first message.
    UserWindow* w = UserFind(window, false);
    if (!w) return;
    RECT now = w->rect;
    RECT client = UserClientRect(*w);
    WPARAM kind = w->show == UserShow::Minimized   ? SIZE_MINIMIZED
                  : w->show == UserShow::Maximized ? SIZE_MAXIMIZED
                                                   : SIZE_RESTORED;
    // Width goes in the low word and height in the high one: 640 by 480 packs to 0x01E00280. The
    // DWORD cast stops a set top bit from being sign-extended into a 64-bit LPARAM.
    if (always || Width(now) != Width(before) || Height(now) != Height(before))
        SendMessageA(window, WM_SIZE, kind, (LPARAM)(DWORD)MAKELONG(Width(client), Height(client)));
    // The WM_SIZE handler may have destroyed the window.
    if (!UserFind(window, false)) return;
    // Negative places wrap into their 16 bits: a minimised window's -32000 becomes 0x8300 in both
    // words.
    if (always || now.left != before.left || now.top != before.top)
        SendMessageA(window, WM_MOVE, 0, (LPARAM)(DWORD)MAKELONG(now.left, now.top));
}

// Normal, minimised or maximised; the window changes size and is painted anew.
void SetShowState(HWND window, UserShow state) {
    UserWindow* w = UserFind(window, false);
    if (!w) return;
    RECT wanted = state == UserShow::Normal      ? w->normalRect
                  : state == UserShow::Maximized ? MaximisedRect(*w)
                                                 : RECT{kMinimisedAt, kMinimisedAt, kMinimisedAt + kMinimisedWidth,
                                                        kMinimisedAt + kMinimisedHeight};
    // Comparing the rectangle as well lets a maximised window be maximised again after its parent
    // or the screen changed size.
    if (w->show == state && EqualRect(&w->rect, &wanted)) return;
    // Saved only when leaving the normal state. A window at (100, 100, 500, 400) that is
    // maximised, then minimised, then restored returns to that rectangle and not to the maximised
    // one.
    if (w->show == UserShow::Normal) w->normalRect = w->rect;
    RECT before = w->rect;
    // A change of state sends both WM_SIZE and WM_MOVE even if the rectangle stayed the same, as
    // when a window already filling the screen is maximised.
    bool changed = w->show != state;
    w->show = state;
    w->rect = wanted;
    UserInvalidateAll(window);
    SendSizeAndMove(window, before, changed);
}

// Does nothing for a window whose visible bit is already set, so repeated shows send no second
// WM_SHOWWINDOW. The bit is set after the message, and the handler still sees the window as
// hidden.
void MakeVisible(HWND window) {
    UserWindow* w = UserFind(window, false);
    if (!w || (w->style & WS_VISIBLE)) return;
    SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
    // The handler may have destroyed the window, so the old pointer cannot be trusted.
    w = UserFind(window, false);
    if (!w) return;
    w->style |= WS_VISIBLE;
    UserInvalidateAll(window);
}

// Showing a child leaves the activation as it is.
void ActivateIfTopLevel(HWND window) {
    UserWindow* w = UserFind(window, false);
    if (w && !w->parent) UserActivate(window);
}

}  // namespace

// ---- The world ----------------------------------------------------------------

UserWorld& UserState(void) {
    // Built on the first call, so it exists no matter which code asks for it first.
    static UserWorld world;
    return world;
}

void UserWindowReset(void) { ResetWorld(); }

// The map owns the records through pointers, so a result stays valid while other windows come and
// go, but not once this window is removed. Code that has sent a message therefore looks the handle
// up again. A null handle is never found, as handles start at 1.
UserWindow* UserFind(HWND window, bool complain) {
    UserWorld& world = UserState();
    auto found = world.windows.find(Key(window));
    if (found == world.windows.end()) {
        if (complain) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return found->second.get();
}

// Case is ignored: "Main" finds a class registered as "MAIN". A null name or an atom gives null,
// and the last error is left to the caller. The class objects are held by pointer, so those kept
// in windows survive growth of the list.
UserClass* UserFindClass(const char* name) {
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    for (auto& c : UserState().classes)
        if (strcasecmp(c->name.c_str(), name) == 0) return c.get();
    return nullptr;
}

// In the window's own coordinates, so left and top are 0 and right and bottom double as width and
// height.
RECT UserClientRect(const UserWindow& w) {
    if (w.show == UserShow::Minimized) return RECT{0, 0, 0, 0};
    return RECT{0, 0, std::max(0, Width(w.rect)), std::max(0, Height(w.rect))};
}

// Each rectangle is relative to its parent, and without frames the corner of a window is also its
// client origin. A child at (10, 20) inside one at (5, 5) inside a top-level window at (100, 100)
// starts at (115, 125).
POINT UserClientOrigin(const UserWindow& w) {
    POINT at{w.rect.left, w.rect.top};
    if (w.parent) {
        if (UserWindow* parent = UserFind(w.parent, false)) {
            POINT base = UserClientOrigin(*parent);
            at.x += base.x;
            at.y += base.y;
        }
    }
    return at;
}

// One hidden or minimised ancestor is enough to hide the window. Owners have no say here.
bool UserShownOnScreen(const UserWindow& w) {
    for (const UserWindow* at = &w; at;) {
        if (!(at->style & WS_VISIBLE) || at->show == UserShow::Minimized) return false;
        at = at->parent ? UserFind(at->parent, false) : nullptr;
    }
    return true;
}

// Climbs parent links, not owner links. A top-level window returns itself; an unknown handle
// returns null.
HWND UserTopLevelOf(HWND window) {
    UserWindow* w = UserFind(window, false);
    while (w && w->parent) {
        window = w->parent;
        w = UserFind(window, false);
    }
    return w ? window : nullptr;
}

// The rectangle is optional: with a null pointer the call just tells whether the window exists.
bool DesktopClientArea(HWND window, RECT* screenRect) {
    UserWindow* w = UserFind(window, false);
    if (!w) return false;
    if (screenRect) {
        POINT origin = UserClientOrigin(*w);
        RECT client = UserClientRect(*w);
        *screenRect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    return true;
}

bool DesktopWindowVisible(HWND window) {
    UserWindow* w = UserFind(window, false);
    return w && UserShownOnScreen(*w);
}

// Reports to stderr and sets the last error, but does not stop anything: the caller still has to
// return its own failure value.
void UserUnsupported(const char* call, const char* what, long value) {
    fprintf(stderr, "lanterna: %s: %s %ld is not supported by this layer\n", call, what, value);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
}

// ---- Classes --------------------------------------------------------------------

BOOL RegisterClassA(const WNDCLASSA* windowClass) {
    // Extra byte counts from 0 to 40 are accepted. A window procedure is required because each new
    // window copies it from the class.
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || windowClass->cbClsExtra < 0 ||
        windowClass->cbClsExtra > kMaxExtraBytes || windowClass->cbWndExtra < 0 ||
        windowClass->cbWndExtra > kMaxExtraBytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An atom is a small number in a pointer's place, so it must be caught before the name is
    // copied as a string below.
    if (IS_INTRESOURCE(windowClass->lpszClassName)) {
        UserUnsupported("RegisterClassA", "class atom", (long)(uintptr_t)windowClass->lpszClassName);
        return FALSE;
    }
    // Names are unique across the process whatever the instance, and regardless of case.
    if (UserFindClass(windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return FALSE;
    }
    auto made = std::make_unique<UserClass>();
    made->name = windowClass->lpszClassName;
    made->info = *windowClass;
    made->info.lpszClassName = nullptr;  // the caller's string need not live on
    made->info.lpszMenuName = nullptr;
    auto& classes = UserState().classes;
    classes.push_back(std::move(made));
    // The first class gets 0xC001. Other calls here take classes by name and refuse an atom.
    return (BOOL)(0xC000 + classes.size());  // an atom: never 0
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    UserClass* found = UserFindClass(className);
    if (!found) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows hold a bare pointer to their class, so freeing it while any exist would leave that
    // pointer dangling.
    if (found->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    auto& classes = UserState().classes;
    // Matches by address and frees the class, after which found must not be used.
    classes.erase(std::remove_if(classes.begin(), classes.end(), [&](auto& c) { return c.get() == found; }),
                  classes.end());
    return TRUE;
}

// ---- Creation and destruction --------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (UserNullArgument(className)) return nullptr;
    if (IS_INTRESOURCE(className)) {
        UserUnsupported("CreateWindowExA", "class atom", (long)(uintptr_t)className);
        return nullptr;
    }
    UserClass* windowClass = UserFindClass(className);
    if (!windowClass) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    UserWindow* parentWindow = nullptr;
    // A given parent has to exist, even where it will serve merely as the owner.
    if (parent && !(parentWindow = UserFind(parent))) return nullptr;
    // This style bit decides what the parent argument means: the parent of a child, or the owner
    // of a top-level window.
    bool child = (style & WS_CHILD) != 0;
    if (child && !parentWindow) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // Default places: the top-left corner; a top-level window gets three
    // quarters of the screen, a child nothing.
    if (x == CW_USEDEFAULT) x = y = 0;
    // A default width sets the height as well, whatever was passed for it. On a 1024 by 768 screen
    // a top-level window becomes 768 by 576.
    if (width == CW_USEDEFAULT) {
        int screenWidth, screenHeight;
        DesktopScreenSize(&screenWidth, &screenHeight, nullptr);
        width = child ? 0 : screenWidth * 3 / 4;
        height = child ? 0 : screenHeight * 3 / 4;
    }
    width = std::max(0, width);
    height = std::max(0, height);

    UserWorld& world = UserState();
    HWND handle = HandleOf(nextHandle++);
    auto made = std::make_unique<UserWindow>();
    made->handle = handle;
    made->windowClass = windowClass;
    // Copied per window, so SetWindowLongPtrA can replace one window's procedure without changing
    // the class or its other windows.
    made->proc = windowClass->info.lpfnWndProc;
    made->style = style & ~(DWORD)WS_VISIBLE;  // shown after WM_CREATE
    made->exStyle = exStyle;
    made->text = title ? title : "";
    made->instance = instance;
    made->extra.assign((size_t)windowClass->info.cbWndExtra, 0);
    made->rect = made->normalRect = RECT{x, y, x + width, y + height};
    if (child) {
        made->parent = parent;
        // For a child the menu argument carries its identifier, read back through GWLP_ID.
        made->id = (LONG_PTR)(uintptr_t)menu;
        // The front of the list is the top, so a new child lies above its older siblings.
        parentWindow->children.insert(parentWindow->children.begin(), handle);
    } else {
        // An owner is stored as a top-level window: naming a child here picks the window that
        // contains it.
        made->owner = parent ? UserTopLevelOf(parent) : nullptr;
    }
    windowClass->windows++;
    // The record has to be in the map before the first message, since handlers reach the window
    // through its handle. BringToTop below looks it up there too.
    world.windows[Key(handle)] = std::move(made);
    if (!child) BringToTop(handle);

    // The structure lists height before width and y before x. It carries the style as asked for,
    // with WS_VISIBLE, although the record does not have that bit yet.
    CREATESTRUCTA create{param, instance, menu, parent, height, width, y, x, (LONG)style, title, className, exStyle};
    if (!SendMessageA(handle, WM_NCCREATE, 0, (LPARAM)&create)) {
        RemoveRecord(handle);  // refused before it existed: no WM_DESTROY
        return nullptr;
    }
    if (SendMessageA(handle, WM_CREATE, 0, (LPARAM)&create) == -1) {
        // The handler may have destroyed the window before returning -1, hence the check.
        if (UserFind(handle, false)) DestroyWindow(handle);
        return nullptr;
    }
    if (!UserFind(handle, false)) return nullptr;  // it destroyed itself while being made
    // The forced flag sends WM_SIZE and WM_MOVE even for an empty window at (0, 0), which would
    // not differ from the empty rectangle passed as the old one.
    SendSizeAndMove(handle, RECT{}, true);
    if ((style & WS_VISIBLE) && UserFind(handle, false)) ShowWindow(handle, SW_SHOW);
    // Showing and activating run more handlers, so the handle is returned only if the window
    // outlived them.
    return UserFind(handle, false) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    if (w->destroying) return TRUE;  // already on its way
    // Owned windows go first, as on Windows.
    std::vector<HWND> owned;
    // Collected first, because each DestroyWindow changes the list being walked.
    for (HWND top : UserState().topLevel) {
        UserWindow* t = UserFind(top, false);
        if (t && t->owner == window) owned.push_back(top);
    }
    // Destroying one owned window may have taken a later one with it.
    for (HWND o : owned)
        if (UserFind(o, false)) DestroyWindow(o);
    // Handlers of the owned windows may have destroyed this one as well, which counts as success.
    // The assignment also refreshes w after those messages.
    if (!(w = UserFind(window, false))) return TRUE;
    MarkDestroying(window);
    w->style &= ~(DWORD)WS_VISIBLE;
    // Activation moves on before WM_DESTROY is sent, so the successor is already active when the
    // handlers run. The window is flagged and hidden by now and cannot be picked again.
    HandOnActivation(window);
    // WM_DESTROY from the window down (children still exist meanwhile), then
    // WM_NCDESTROY from the children up.
    SendDestroy(window);
    SendNcDestroy(window);
    return TRUE;
}

BOOL IsWindow(HWND window) { return UserFind(window, false) != nullptr; }

// An owner is reported for WS_POPUP windows alone; an owned window without that style gives null
// here, while GWLP_HWNDPARENT still returns the owner.
HWND GetParent(HWND window) {
    UserWindow* w = UserFind(window);
    if (!w) return nullptr;
    if (w->parent) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Accepts descendants at any depth but not the window itself, and ignores ownership.
BOOL IsChild(HWND parent, HWND window) {
    UserWindow* w = UserFind(window, false);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = UserFind(w->parent, false);
    }
    return FALSE;
}

HWND GetWindow(HWND window, UINT relation) {
    UserWindow* w = UserFind(window);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    // The window is in this list itself, so front and back have something to return. In [A, B, C]
    // the next after A is B, below it, and the previous one of A is null.
    const std::vector<HWND>& siblings = SiblingsOf(*w);
    auto at = std::find(siblings.begin(), siblings.end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return (at == siblings.end() || at + 1 == siblings.end()) ? nullptr : *(at + 1);
    case GW_HWNDPREV:
        return (at == siblings.begin() || at == siblings.end()) ? nullptr : *(at - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// ---- Geometry, show states and placement ------------------------------------------

BOOL GetClientRect(HWND window, RECT* rect) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    if (UserNullArgument(rect)) return FALSE;
    *rect = UserClientRect(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    if (UserNullArgument(rect)) return FALSE;
    // w->rect is relative to the parent, so only its size is used and the corner comes from
    // summing the chain.
    POINT origin = UserClientOrigin(*w);
    *rect = RECT{origin.x, origin.y, origin.x + Width(w->rect), origin.y + Height(w->rect)};
    return TRUE;
}

// Adds the client origin: with the origin at (115, 125), the client point (3, 4) becomes (118,
// 129). ScreenToClient subtracts the same origin.
BOOL ClientToScreen(HWND window, POINT* point) {
    UserWindow* w = UserFind(window);
    if (!w || !point) return FALSE;
    POINT origin = UserClientOrigin(*w);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    UserWindow* w = UserFind(window);
    if (!w || !point) return FALSE;
    POINT origin = UserClientOrigin(*w);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

HWND WindowFromPoint(POINT point) {
    // The list runs from the top down, so the first window containing the point covers the ones
    // behind it.
    for (HWND top : UserState().topLevel) {
        UserWindow* w = UserFind(top, false);
        if (!w || !UserShownOnScreen(*w)) continue;
        RECT r;
        GetWindowRect(top, &r);
        if (!PtInRect(&r, point)) continue;
        if (w->style & WS_DISABLED) return nullptr;  // the input stops at a disabled window
        HWND found = top;
        // Each pass goes one level deeper, into the highest child under the point, and the search
        // ends when no child matches. A hidden, disabled or minimised child is skipped, so the
        // point falls to a sibling beneath it or to the parent.
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (HWND child : UserFind(found, false)->children) {
                UserWindow* c = UserFind(child, false);
                if (!c || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED) || c->show == UserShow::Minimized)
                    continue;
                GetWindowRect(child, &r);
                if (PtInRect(&r, point)) {
                    found = child;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return nullptr;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    RECT before = w->rect;
    // A child's place is relative to its parent. Negative sizes become 0.
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    // Moving a maximised or minimised window leaves the rectangle it will be restored to alone.
    if (w->show == UserShow::Normal) w->normalRect = w->rect;
    if (repaint) UserInvalidateAll(window);
    SendSizeAndMove(window, before);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call worked: showing a hidden
// window gives FALSE. Each helper below takes the handle and looks it up anew, since the one
// before may have ended the window.
BOOL ShowWindow(HWND window, int showCommand) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    switch (showCommand) {
    case SW_HIDE:
        if (!wasVisible) return FALSE;
        SendMessageA(window, WM_SHOWWINDOW, FALSE, 0);
        if (!(w = UserFind(window, false))) return wasVisible;
        w->style &= ~(DWORD)WS_VISIBLE;
        // Runs after the visible bit is cleared, and passes activation on if this window had it.
        HandOnActivation(window);
        return wasVisible;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        // The state comes first, so the window already has its final size when it turns visible
        // and WM_SIZE precedes WM_SHOWWINDOW.
        SetShowState(window, UserShow::Normal);
        MakeVisible(window);
        ActivateIfTopLevel(window);
        break;
    case SW_SHOWNOACTIVATE:
        SetShowState(window, UserShow::Normal);
        MakeVisible(window);
        break;
    case SW_SHOWMINIMIZED:
        SetShowState(window, UserShow::Minimized);
        MakeVisible(window);
        // This command activates the window although it is minimised; the three below hand
        // activation on instead.
        ActivateIfTopLevel(window);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        SetShowState(window, UserShow::Minimized);
        MakeVisible(window);
        if (UserState().active == window) HandOnActivation(window);
        break;
    case SW_SHOWMAXIMIZED:
        SetShowState(window, UserShow::Maximized);
        MakeVisible(window);
        ActivateIfTopLevel(window);
        break;
    // Leaves the show state alone: a minimised window stays minimised.
    case SW_SHOW:
        MakeVisible(window);
        ActivateIfTopLevel(window);
        break;
    case SW_SHOWNA:
        MakeVisible(window);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return wasVisible;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    // The caller must fill in length beforehand.
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    placement->flags = 0;
    placement->showCmd = w->show == UserShow::Minimized   ? SW_SHOWMINIMIZED
                         : w->show == UserShow::Maximized ? SW_SHOWMAXIMIZED
                                                          : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // For a minimised or maximised window this is the rectangle saved by SetShowState when it left
    // the normal state.
    placement->rcNormalPosition = w->show == UserShow::Normal ? w->rect : w->normalRect;
    return TRUE;
}

// Looks at the visible bit along the parent chain and ignores minimising, so a minimised window
// can be visible here and yet fail UserShownOnScreen.
BOOL IsWindowVisible(HWND window) {
    for (UserWindow* w = UserFind(window, false); w; w = w->parent ? UserFind(w->parent, false) : nullptr)
        if (!(w->style & WS_VISIBLE)) return FALSE;
    // For an unknown handle the loop never runs, and this check turns that into FALSE.
    return UserFind(window, false) ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
    UserWindow* w = UserFind(window, false);
    return w && w->show == UserShow::Minimized;
}

BOOL IsZoomed(HWND window) {
    UserWindow* w = UserFind(window, false);
    return w && w->show == UserShow::Maximized;
}

// ---- Text and window longs ----------------------------------------------------------

BOOL SetWindowTextA(HWND window, const char* text) {
    if (!UserFind(window)) return FALSE;
    // Goes through the window procedure, so a procedure that handles WM_SETTEXT itself decides
    // what happens to the text.
    return (BOOL)SendMessageA(window, WM_SETTEXT, 0, (LPARAM)text);
}

int GetWindowTextA(HWND window, char* buffer, int size) {
    if (!UserFind(window)) return 0;
    if (!buffer || size <= 0) return 0;
    return (int)SendMessageA(window, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

int GetWindowTextLengthA(HWND window) {
    if (!UserFind(window)) return 0;
    return (int)SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    UserWindow* w = UserFind(window);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE:
        return (LONG_PTR)w->style;
    case GWL_EXSTYLE:
        return (LONG_PTR)w->exStyle;
    case GWLP_WNDPROC:
        return (LONG_PTR)w->proc;
    case GWLP_HINSTANCE:
        return (LONG_PTR)w->instance;
    case GWLP_HWNDPARENT:
        return (LONG_PTR)(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    default:
        // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, index 8 is the
        // last one accepted. The sign is tested before the cast, which would turn -1 into a huge
        // number.
        if (index >= 0 && (size_t)index + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR value;
            // Copied bytewise because the index need not be aligned for a LONG_PTR.
            memcpy(&value, w->extra.data() + index, sizeof value);
            return value;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    UserWindow* w = UserFind(window);
    if (!w) return 0;
    // Read before the switch overwrites it. A stored 0 and a failure both return 0.
    LONG_PTR old = GetWindowLongPtrA(window, index);
    switch (index) {
    // Stores the bits and nothing more: no message, repaint or change in the z-order follows from
    // here. A new WS_EX_TOPMOST bit counts the next time BringToTop runs.
    case GWL_STYLE:
        w->style = (DWORD)value;
        break;
    case GWL_EXSTYLE:
        w->exStyle = (DWORD)value;
        break;
    case GWLP_WNDPROC:
        // Refused so that the window keeps a procedure to send messages to; the old one stays in
        // place.
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        w->proc = (WNDPROC)value;
        break;
    case GWLP_HINSTANCE:
        w->instance = (HINSTANCE)value;
        break;
    case GWLP_HWNDPARENT:
        if (w->parent) {
            UserUnsupported("SetWindowLongPtrA", "moving a child window to another parent, handle", (long)value);
            return 0;
        }
        // Stored as a top-level window, as in CreateWindowExA; a handle that is not found clears
        // the owner.
        w->owner = value ? UserTopLevelOf((HWND)value) : nullptr;
        break;
    case GWLP_ID:
        w->id = value;
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    default:
        if (index >= 0 && (size_t)index + sizeof(LONG_PTR) <= w->extra.size()) {
            memcpy(w->extra.data() + index, &value, sizeof value);
            break;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return old;
}

// ---- Activation, focus and enabling --------------------------------------------------

void UserActivate(HWND window) {
    UserWorld& world = UserState();
    UserWindow* w = UserFind(window, false);
    if (!w || w->parent || w->destroying) return;
    // Raises the window even if it is already active, in which case no messages follow.
    BringToTop(window);
    if (world.appActive && world.active == window) return;
    HWND old = world.active;
    // Set before any message goes out, so handlers see the new window as active and the check
    // further down can detect a nested activation.
    world.active = window;
    if (old && old != window && UserFind(old, false)) {
        SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, IsIconic(old)), (LPARAM)window);
    }
    // A focus already inside the new window stays. Otherwise it is cleared before WM_KILLFOCUS;
    // this function gives no window the focus itself.
    if (world.focus && UserTopLevelOf(world.focus) != window) {
        HWND lost = world.focus;
        world.focus = nullptr;
        SendMessageA(lost, WM_KILLFOCUS, 0, 0);
    }
    if (!world.appActive) {
        world.appActive = true;
        // A copy, because handlers may create, destroy or raise windows during the round.
        std::vector<HWND> tops = world.topLevel;
        for (HWND top : tops) SendMessageA(top, WM_ACTIVATEAPP, TRUE, 0);
    }
    // A handler may have activated another window or destroyed this one; telling it that it is
    // active would then be untrue.
    if (world.active != window || !UserFind(window, false)) return;
    SendMessageA(window, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(window, WM_ACTIVATE, MAKELONG(WA_ACTIVE, IsIconic(window)), (LPARAM)old);
}

void UserDeactivateApplication(void) {
    UserWorld& world = UserState();
    if (!world.appActive) return;
    HWND old = world.active;
    // Both fields change first, so GetForegroundWindow gives null inside the handlers. With
    // appActive false, the next UserActivate sends WM_ACTIVATEAPP again.
    world.active = nullptr;
    world.appActive = false;
    if (old && UserFind(old, false)) {
        SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, IsIconic(old)), 0);
    }
    std::vector<HWND> tops = world.topLevel;
    for (HWND top : tops) SendMessageA(top, WM_ACTIVATEAPP, FALSE, 0);
    // Read after the messages above, since their handlers may have moved the focus.
    if (HWND lost = world.focus) {
        world.focus = nullptr;
        SendMessageA(lost, WM_KILLFOCUS, 0, 0);
    }
}

HWND GetForegroundWindow(void) {
    UserWorld& world = UserState();
    // Null while the application is inactive, even if a window is recorded as active.
    return world.appActive ? world.active : nullptr;
}

HWND GetActiveWindow(void) { return GetForegroundWindow(); }

BOOL SetForegroundWindow(HWND window) {
    if (!UserFind(window)) return FALSE;
    HWND top = UserTopLevelOf(window);
    UserActivate(top);
    // Judged by the outcome: UserActivate turns down a window being destroyed, and a handler may
    // have activated another one.
    return GetForegroundWindow() == top;
}

HWND SetFocus(HWND window) {
    UserWorld& world = UserState();
    if (!window) {
        HWND old = world.focus;
        // Cleared before the message, so GetFocus returns null inside the WM_KILLFOCUS handler.
        world.focus = nullptr;
        if (old && UserFind(old, false)) SendMessageA(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    if (!UserFind(window)) return nullptr;
    HWND top = UserTopLevelOf(window);
    // The focus belongs inside the active window, so the top-level window above the target is
    // activated first.
    if (!world.appActive || world.active != top) {
        UserActivate(top);  // its WM_ACTIVATE may move the focus itself
        if (!UserFind(window, false)) return nullptr;
    }
    // Read after activation, so the value returned is the focus as WM_ACTIVATE left it.
    HWND old = world.focus;
    if (old == window) return old;
    world.focus = window;
    if (old && UserFind(old, false)) SendMessageA(old, WM_KILLFOCUS, (WPARAM)window, 0);
    // If the WM_KILLFOCUS handler moved the focus on, this window has already lost it and gets no
    // WM_SETFOCUS.
    if (world.focus == window && UserFind(window, false)) SendMessageA(window, WM_SETFOCUS, (WPARAM)old, 0);
    return old;
}

HWND GetFocus(void) { return UserState().focus; }

// Returns whether the window was disabled before, not whether the call worked: disabling an
// enabled window gives FALSE.
BOOL EnableWindow(HWND window, BOOL enable) {
    UserWindow* w = UserFind(window);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    // Nothing to do if the state already matches: enabling an enabled window compares true with
    // true and sends no WM_ENABLE.
    if ((bool)enable == !wasDisabled) return wasDisabled;
    if (enable) {
        w->style &= ~(DWORD)WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        UserWorld& world = UserState();
        // A disabled window must not keep the focus, nor may a child inside it. SetFocus sends
        // WM_KILLFOCUS, whose handler may destroy the window, hence the check before WM_ENABLE.
        if (world.focus && InSubtree(window, world.focus)) SetFocus(nullptr);
    }
    if (UserFind(window, false)) SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// Looks at the window's own bit; a disabled parent does not count.
BOOL IsWindowEnabled(HWND window) {
    UserWindow* w = UserFind(window);
    return w && !(w->style & WS_DISABLED);
}

// Inside the dialog manager only (platform/user/user_dialog*.cpp): the
// controls' state and how a shown dialog hears of its changes.
#pragma once
#include <string>

#include "platform/desktop/host.h"
#include "platform/win32/win32_user.h"

// The state a control keeps beyond its window's text and enabled flag.
struct DialogControlState {
    HostControlKind kind = HostControlStatic;
    int checked = BST_UNCHECKED;
    int rangeMin = 0, rangeMax = 100, position = 0;
    int hostIndex = -1;        // its widget in the shown dialog; -1: none
    bool hostShowsIt = false;  // taking a text the widget reported: it shows it already
};

// The state of a control window, or null when `window` is none.
DialogControlState* DialogControlOf(HWND window);
// What the dialog host shows for a control: kind, id, rectangle, UTF-8 text, state.
HostDialogControl DialogControlView(HWND window, std::string* utf8Text);
// Tells the dialog host that a control changed (nothing when it has no widget).
void DialogControlChanged(HWND window);
// Registers the always-present control classes (BUTTON, EDIT, STATIC) and the
// dialog class when a reset took them away.
void DialogRegisterSystemClasses(void);
// The dialog class's procedure: the dialog procedure first, then the defaults.
LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The dialog class's name.
inline constexpr char kDialogClassName[] = "#32770";

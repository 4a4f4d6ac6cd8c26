// What the window manager offers the rest of the layer beyond Win32: the
// screen-saver library and the knob store call these.
#pragma once
#include <cstdint>
#include "platform/win32/win32_types.h"

// Throws away a quit message that is pending (a run that is over).
void UserDiscardQuit(void);
// The user part's resets (PlatformReset): every window and its messages, the
// dialog controls' states, the message boxes shown so far.
void UserWindowReset(void);
void UserDialogReset(void);
void UserMessageBoxReset(void);
// The window standing in for the outside window `outside` (an X window id)
// when the host shows the desktop inside that window, made on first use;
// null when the desktop is not shown there.
HWND UserWindowForOutside(uint64_t outside);
// Where the last mouse event put the cursor in the host's own pixels (the
// monitor's, when the host scales the desktop to it); false when the host
// does not tell.
bool UserHostCursor(POINT* at);

// What the window manager offers the rest of the layer beyond Win32: the
// screen-saver library and the knob store call these.
#pragma once

// Throws away a quit message that is pending (a run that is over).
void UserDiscardQuit(void);
// Forgets the message boxes shown so far (PlatformReset).
void UserMessageBoxReset(void);

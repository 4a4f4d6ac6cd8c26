// Inside the screen-saver library only: its state for one run.
#pragma once
#include "platform/win32/win32_scrnsave.h"

struct ScrnsaveState {
    WNDPROC saverProc = nullptr;  // the saver's window procedure for this run
    bool cursorHidden = false;    // ShowCursor(FALSE) done, to be undone at the end
    bool closeGranted = false;    // WM_CLOSE destroyed the window
    bool mouseSeen = false;       // firstMouse holds the first position seen
    POINT firstMouse{};           // screen coordinates, or the host's pixels (UserHostCursor)
};

// The state.
ScrnsaveState& ScrnsaveStateOf(void);
// A new run: everything back to the start, with this saver procedure.
void ScrnsaveBeginRun(WNDPROC saverProc);
// The window procedure of "WindowsScreenSaverClass".
LRESULT CALLBACK ScrnsaveLibraryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Inside the layer only: how the window manager and the screen's GDI meet.
#pragma once
#include "platform/win32/win32_types.h"
#include "platform/desktop/host.h"

// Window manager side: the client area of a window in screen coordinates.
// False when the window does not exist.
bool DesktopClientArea(HWND window, RECT* screenRect);
bool DesktopWindowVisible(HWND window);

// Screen side: the desktop's screen, its mode and its hardware palette.
// The screen asks the host for the desktop (HostOps::open) once, when it is
// first used; DesktopStart does that now and says whether the host has a
// display (PlatformSetDesktop counts as one). Without one the screen keeps
// the default 800 x 600 x 32 so nothing that draws fails.
bool DesktopStart(void);
void DesktopScreenSize(int* width, int* height, int* bitsPerPixel);
void DesktopSetMode(int width, int height, int bitsPerPixel);  // DirectDraw's SetDisplayMode and its undo
void DesktopMarkDirty(const RECT& screenRect);
// Hands what changed since the last call to the host (called by the message loop).
void DesktopPresent(void);

// The screen as it is now (pixels top-down; the palette is the hardware palette).
void DesktopScreenView(HostScreen* view);
// The 256 entries of the hardware palette (kept at every depth; used at 8 bits).
const PALETTEENTRY* DesktopHardwarePalette(void);

// Device contexts the window manager hands out (GetDC, BeginPaint). A window
// DC draws into the client area, origin at its top-left, clipped to it; a null
// window gives the screen DC (GetDC of no window). Null when the window does
// not exist.
HDC DesktopCreateWindowDC(HWND window);
// Frees a DC made by DesktopCreateWindowDC; false (nothing happens) if dc is not one.
bool DesktopReleaseWindowDC(HDC dc);
// The window a DC made by DesktopCreateWindowDC draws into; null for the screen DC or any other DC.
HWND DesktopWindowOfDC(HDC dc);

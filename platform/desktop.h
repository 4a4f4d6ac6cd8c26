// Inside the layer only: how the window manager and the screen's GDI meet.
#pragma once
#include "platform/win32_types.h"

// Window manager side: the client area of a window in screen coordinates.
// False when the window does not exist.
bool DesktopClientArea(HWND window, RECT* screenRect);
bool DesktopWindowVisible(HWND window);

// Screen side: the desktop's screen, its mode and its hardware palette.
void DesktopScreenSize(int* width, int* height, int* bitsPerPixel);
void DesktopSetMode(int width, int height, int bitsPerPixel);  // DirectDraw's SetDisplayMode and its undo
void DesktopMarkDirty(const RECT& screenRect);
// Hands what changed since the last call to the host (called by the message loop).
void DesktopPresent(void);

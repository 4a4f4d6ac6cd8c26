// What tests (and the headless host) can force in the layer. Every knob is a
// plain call, never a build switch. PlatformReset puts all of them back and
// forgets every window, object, module load and message box: each part's
// reset and each host's, from one table (platform/platform_reset.cpp).
#pragma once
#include <string>
#include <vector>
#include "platform/win32/win32_types.h"

void PlatformReset(void);

// Kernel
void PlatformSetVersion(DWORD version);  // default 0x05650004: Windows NT 4.0 (bit 31 clear)
void PlatformFailAllocation(int n);      // the n-th GlobalAlloc/GlobalReAlloc from now fails (1 = next); 0 = off
void PlatformSetModulePresent(const char* module, bool present);  // "WING32.DLL" is absent by default
void PlatformRemoveEntryPoint(const char* module, const char* entry);
int PlatformModuleLoadCount(const char* module);  // loads not yet matched by FreeLibrary
int PlatformLiveGlobalBlocks(void);               // global memory blocks not yet freed
// The next replacement of a file (platform/kernel/kernel_replace.h) raises
// `signal` once its temporary file is complete, before it takes its place; 0 = off.
void PlatformRaiseBeforeCommit(int signal);

// Screen and DirectDraw
void PlatformSetDesktop(int width, int height, int bitsPerPixel);  // default 800 x 600 x 32
void PlatformLoseSurfaces(void);                                   // every DirectDraw surface is lost now
void PlatformSurfacesStayLost(bool stayLost);                      // Restore fails while set
// The n-th pixel allocation from now (CreateDIBSection, CreateBitmap and the other
// bitmap makers, WinGCreateBitmap, DirectDraw surfaces) fails as out of memory; 0 = off.
void PlatformFailBitmapAllocation(int n);

// Clock: the tick starts well above 0; the time in seconds at LANTERNA_EPOCH.
void PlatformSetTick(DWORD tick);
void PlatformAdvanceClock(DWORD milliseconds);

// Message boxes shown so far, each as "[caption] text" in UTF-8.
const std::vector<std::string>& PlatformMessageBoxes(void);
void PlatformClearMessageBoxes(void);

// Lumen's display: an 8-bit off-screen frame buffer bound to a window with
// its identity palette, presented through the best back-end the system has.
#pragma once
#include <cstdint>
#include "platform/win32/win32.h"
#include "platform/win32/win32_lanterna.h"

enum LumenBackend : int32_t {
    LumenBackendGdi = 0,
    LumenBackendWinG = 1,
    LumenBackendDibSection = 2,
    LumenBackendDirectDraw = 3,
};

struct LumenDisplay {
    BITMAPINFOHEADER header;
    RGBQUAD colorTable[256];  // directly behind header: together a 256-colour BITMAPINFO
    HBITMAP savedBitmap;
    int32_t width;
    int32_t height;
    int32_t rowOrder;  // +1 bottom-up, -1 top-down
    int32_t stride;
    int32_t pitch;
    uint8_t* pixels;
    int32_t topRowOffset;
    uint8_t reservedByte;
    HDC memoryDC;
    RECT clipRect;
    int32_t viewX, viewY;
    int32_t viewWidth, viewHeight;
    int32_t zoom;
    HWND window;
    IDirectDrawSurface* surface;
    IDirectDrawPalette* ddPalette;
    uint8_t* dibBits;
    HDC dibDC;
    int32_t lockCount;
};

typedef int (*LumenLockProc)(LumenDisplay* display);
typedef void (*LumenUnlockProc)(LumenDisplay* display);
typedef HDC (*LumenGetDCProc)(LumenDisplay* display);
typedef void (*LumenReleaseDCProc)(LumenDisplay* display);
typedef int (*LumenPresentRectProc)(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc,
                                    int ySrc);
typedef int (*LumenCopyRectProc)(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc,
                                 int ySrc);

typedef HBITMAP(WINAPI* CreateDIBSectionProc)(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                              DWORD offset);

struct LumenOps {
    LumenLockProc lock;
    LumenUnlockProc unlock;
    LumenGetDCProc getDC;
    LumenReleaseDCProc releaseDC;
    LumenPresentRectProc present;
    LumenCopyRectProc copy;
};

struct LumenState {
    LumenBackend backend;
    int32_t openCount;
    LumenDisplay** openDisplays;
    int32_t openDisplayCount;
    HMODULE gdiModule;
    HMODULE backendModule;
    CreateDIBSectionProc createDIBSection;
    DirectDrawCreateProc directDrawCreate;
    WinGCreateDCProc winGCreateDC;
    WinGRecommendDIBFormatProc winGRecommendDIBFormat;
    WinGCreateBitmapProc winGCreateBitmap;
    WinGBitBltProc winGBitBlt;
    WinGStretchBltProc winGStretchBlt;
    LumenDisplay* fullScreenDisplay;
    IDirectDraw* directDraw;
    IDirectDrawSurface* primarySurface;
    DDSURFACEDESC lockDesc;
    LumenOps ops;
    LOGPALETTE256 paletteWork;
    LOGPALETTE256 blackPalette;
    DWORD version;  // GetVersion as the latest LumenOpen read it, for the back-end choice
};

// The layer's one instance (zero at start; ops hold the GDI versions before the first open).
extern LumenState lumenState;

// Puts lumenState back as it was at program start, forgetting (not releasing)
// what it held, but freeing the open-display list. For tests, after
// PlatformReset has forgotten the objects themselves (tests/support's ResetAll).
void LumenResetState(void);

// The operations of each back-end, indexed by LumenBackend. LumenUpdateLayout
// takes slots 1-4 from here, LumenSelectPresentOps slots 5-6.
extern const LumenOps LumenBackendOps[4];
// Frame buffers in ordinary memory (GDI, WinG, DIB section).
int LumenLockMemory(LumenDisplay* display);
void LumenUnlockMemory(LumenDisplay* display);
HDC LumenGetDCMemory(LumenDisplay* display);
void LumenReleaseDCMemory(LumenDisplay* display);
// A display's DirectDraw surface in full screen.
int LumenLockDirectDraw(LumenDisplay* display);
void LumenUnlockDirectDraw(LumenDisplay* display);
HDC LumenGetDCDirectDraw(LumenDisplay* display);
void LumenReleaseDCDirectDraw(LumenDisplay* display);
// Presenters and copies, one per back-end.
int LumenPresentGdi(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc);
int LumenPresentWinG(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc);
int LumenPresentDibSection(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc);
int LumenPresentDirectDraw(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc);
int LumenCopyGdi(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc);
int LumenCopyWinG(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc);
int LumenCopyDibSection(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc);
int LumenCopyDirectDraw(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc);

void LumenOpen(LumenDisplay* display, HWND window);
void LumenClose(LumenDisplay* display);
void LumenSelectPresentOps(LumenDisplay* display);
HANDLE LumenTakeMutex(int n);
int LumenRegisterDisplay(LumenDisplay* display);
int LumenUnregisterDisplay(LumenDisplay* display);
void LumenChooseBackend(void);

int LumenLock(LumenDisplay* display);
void LumenUnlock(LumenDisplay* display);
HDC LumenGetDC(LumenDisplay* display);
void LumenReleaseDC(LumenDisplay* display);
int LumenPresent(LumenDisplay* display, HDC target, int x, int y);
void LumenUpdateLayout(LumenDisplay* display);

void LumenBuildPalette(RGBQUAD colors[256]);
void LumenResetSystemPalette(void);

// Returns 1 when the display ends with a frame buffer of the size asked for,
// 0 when it could not be made: a display that had none then has none (width
// and height 0, LumenLock 0); one that had one keeps it, its size and picture.
int LumenSetScreen(LumenDisplay* display, int width, int height, unsigned patternIndex, HPALETTE* paletteOut);
int LumenFullScreen(LumenDisplay* display, int mode);
int LumenSetShowState(HWND window, int showCommand);
void LumenReleasePatternSurface(int slot);
// Releases the display's DirectDraw surface and palette, if it has them.
void LumenDropSurface(LumenDisplay* display);
// Releases every DirectDraw object the layer still holds (the last close:
// after a full screen that failed half-way, some may be left).
void LumenReleaseDirectDraw(void);

// Failures of the pattern operations, told to the user in a "Lumen Error" box.
void LumenError(int code, const char* where);

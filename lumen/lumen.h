// Lumen's display: an 8-bit off-screen frame buffer bound to a window with
// its identity palette, presented through the best back-end the system has.
#pragma once
#include <cstdint>
#include "platform/win32.h"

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

typedef HBITMAP (*CreateDIBSectionProc)(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                        HANDLE section, DWORD offset);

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
};

// The layer's one instance (zero at start; ops hold the GDI versions before the first open).
extern LumenState lumenState;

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

void LumenSetScreen(LumenDisplay* display, int width, int height, unsigned patternIndex, HPALETTE* paletteOut);
int LumenFullScreen(LumenDisplay* display, int mode);
int LumenSetShowState(HWND window, int showCommand);
void LumenReleasePatternSurface(int slot);

// Failures of the pattern operations, told to the user in a "Lumen Error" box.
void LumenError(int code, const char* where);

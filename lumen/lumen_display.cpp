// Opening and closing displays: the open-display list, the layer's named
// mutex, and the choice of the presentation back-end made on the first open.
#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/win32/win32_lanterna.h"

// The state at program start: nothing open, the GDI operations in the table.
// Written out rather than copied from LumenBackendOps, so that it is constant
// and the table is right before any code runs.
static constexpr LumenState StartState(void) {
    LumenState state{};
    state.backend = LumenBackendGdi;
    state.ops = LumenOps{LumenLockMemory,      LumenUnlockMemory, LumenGetDCMemory,
                         LumenReleaseDCMemory, LumenPresentGdi,   LumenCopyGdi};
    return state;
}

constinit LumenState lumenState = StartState();

// ---- the named mutex ---------------------------------------------------------

// Every process forms the same name: GetCurrentProcess is the constant
// pseudo-handle -1 everywhere.
HANDLE LumenTakeMutex(int n) {
    char name[64];
    wsprintfA(name, "Lumen(%d-%d)", static_cast<int>(reinterpret_cast<intptr_t>(GetCurrentProcess())), n);
    return CreateMutexA(nullptr, TRUE, name);
}

// The handle is closed after each release, so opening and closing leave none behind.
static void LumenGiveMutex(HANDLE mutex) {
    if (!mutex) return;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// ---- the open-display list ---------------------------------------------------

// The list lives in global memory and grows one slot at a time.
static LumenDisplay** GrowList(LumenDisplay** list, int count) {
    size_t bytes = static_cast<size_t>(count + 1) * sizeof(LumenDisplay*);
    HGLOBAL block = list ? GlobalReAlloc(GlobalHandle(list), bytes, GMEM_MOVEABLE) : GlobalAlloc(GMEM_FIXED, bytes);
    return block ? static_cast<LumenDisplay**>(GlobalLock(block)) : nullptr;
}

static void FreeList(LumenDisplay** list) {
    if (!list) return;
    HGLOBAL block = GlobalHandle(list);
    GlobalUnlock(block);
    GlobalFree(block);
}

int LumenRegisterDisplay(LumenDisplay* display) {
    if (!display) return 0;
    int empty = -1;
    for (int i = 0; i < lumenState.openDisplayCount; i++) {
        if (lumenState.openDisplays[i] == display) return 1;
        if (!lumenState.openDisplays[i]) empty = i;
    }
    if (empty >= 0) {
        lumenState.openDisplays[empty] = display;
        return 1;
    }
    LumenDisplay** grown = GrowList(lumenState.openDisplays, lumenState.openDisplayCount);
    if (!grown) return 0;
    lumenState.openDisplays = grown;
    lumenState.openDisplays[lumenState.openDisplayCount++] = display;
    return 1;
}

int LumenUnregisterDisplay(LumenDisplay* display) {
    if (!display) return 0;
    int found = 0;
    int left = 0;
    for (int i = 0; i < lumenState.openDisplayCount; i++) {
        if (lumenState.openDisplays[i] == display) {
            lumenState.openDisplays[i] = nullptr;
            found = 1;
        } else if (lumenState.openDisplays[i]) {
            left++;
        }
    }
    if (left == 0) {
        FreeList(lumenState.openDisplays);
        lumenState.openDisplays = nullptr;
        lumenState.openDisplayCount = 0;
    }
    return found;
}

// ---- the back-end ------------------------------------------------------------

template <typename Proc>
static Proc Entry(HMODULE module, const char* name) {
    // Through a generic function type: the entry's real type is Proc.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
}

static void ForgetEntryPoints(void) {
    lumenState.createDIBSection = nullptr;
    lumenState.directDrawCreate = nullptr;
    lumenState.winGCreateDC = nullptr;
    lumenState.winGRecommendDIBFormat = nullptr;
    lumenState.winGCreateBitmap = nullptr;
    lumenState.winGBitBlt = nullptr;
    lumenState.winGStretchBlt = nullptr;
}

void LumenChooseBackend(void) {
    // No "file not found" box while probing for libraries that may be absent.
    UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    lumenState.backend = LumenBackendGdi;
    lumenState.backendModule = nullptr;

    const DWORD version = lumenState.version;
    if ((version & 0x80000000u) && LOBYTE(version) < 4) {
        // A 16-bit Windows with the 32-bit extension: WinG, if it is installed.
        HMODULE wing = LoadLibraryA("WING32.DLL");
        if (wing) {
            lumenState.backendModule = wing;
            lumenState.winGCreateDC = Entry<WinGCreateDCProc>(wing, "WinGCreateDC");
            lumenState.winGRecommendDIBFormat = Entry<WinGRecommendDIBFormatProc>(wing, "WinGRecommendDIBFormat");
            lumenState.winGCreateBitmap = Entry<WinGCreateBitmapProc>(wing, "WinGCreateBitmap");
            lumenState.winGBitBlt = Entry<WinGBitBltProc>(wing, "WinGBitBlt");
            lumenState.winGStretchBlt = Entry<WinGStretchBltProc>(wing, "WinGStretchBlt");
            if (lumenState.winGCreateDC) {
                lumenState.backend = LumenBackendWinG;
            } else {
                FreeLibrary(wing);
                lumenState.backendModule = nullptr;
                ForgetEntryPoints();
            }
        }
    } else {
        lumenState.gdiModule = LoadLibraryA("GDI32");
        lumenState.createDIBSection = lumenState.gdiModule
                                          ? Entry<CreateDIBSectionProc>(lumenState.gdiModule, "CreateDIBSection")
                                          : nullptr;
        if (lumenState.createDIBSection) lumenState.backend = LumenBackendDibSection;
        lumenState.directDrawCreate = nullptr;
        if (lumenState.backend == LumenBackendDibSection) {
            // Only looked up here; the DirectDraw object is made on entering full screen.
            HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
            if (ddraw) {
                lumenState.backendModule = ddraw;
                lumenState.directDrawCreate = Entry<DirectDrawCreateProc>(ddraw, "DirectDrawCreate");
                if (!lumenState.directDrawCreate) {
                    FreeLibrary(ddraw);
                    lumenState.backendModule = nullptr;
                }
            }
        }
    }
    SetErrorMode(previousMode);
}

void LumenSelectPresentOps(LumenDisplay* display) {
    const LumenBackend backend = lumenState.backend;
    if (backend < LumenBackendGdi || backend > LumenBackendDirectDraw) return;
    lumenState.ops.present = LumenBackendOps[backend].present;
    lumenState.ops.copy = LumenBackendOps[backend].copy;
    if (backend == LumenBackendDibSection) {
        display->memoryDC = display->dibDC;
        display->pixels = display->dibBits;
        display->width = display->header.biWidth;
        if (display->header.biHeight < 0) {
            display->height = -display->header.biHeight;
            display->rowOrder = -1;
        } else {
            display->height = display->header.biHeight;
            display->rowOrder = 1;
        }
    } else if (backend == LumenBackendDirectDraw) {
        display->pixels = nullptr;
        display->rowOrder = -1;
    }
}

// ---- opening and closing -----------------------------------------------------

// Gives back everything the display holds: full screen first, then its
// DirectDraw surface, its frame-buffer bitmap and DC, its global memory.
static void ReleaseDisplay(LumenDisplay* display) {
    // In the DIB-section back-end dibDC is the frame buffer's DC even when
    // memoryDC has been lent to a surface meanwhile.
    if (display->pixels || display == lumenState.fullScreenDisplay || display->memoryDC || display->dibDC) {
        LumenFullScreen(display, 0);
        LumenDropSurface(display);
        HDC dc = display->dibDC ? display->dibDC : display->memoryDC;
        if (dc) {
            if (display->savedBitmap) DeleteObject(SelectObject(dc, display->savedBitmap));
            DeleteDC(dc);
            display->memoryDC = nullptr;
            display->savedBitmap = nullptr;
            display->dibDC = nullptr;
            display->dibBits = nullptr;
        }
        if (lumenState.backend == LumenBackendGdi && display->pixels) {
            HGLOBAL block = GlobalHandle(display->pixels);
            GlobalUnlock(block);
            GlobalFree(block);
        }
        display->pixels = nullptr;
    }
}

void LumenOpen(LumenDisplay* display, HWND window) {
    if (!display) return;
    lumenState.version = GetVersion();
    HANDLE mutex = LumenTakeMutex(0);
    bool wasOpen = false;
    for (int i = 0; i < lumenState.openDisplayCount; i++) wasOpen |= lumenState.openDisplays[i] == display;
    if (!LumenRegisterDisplay(display)) {
        LumenGiveMutex(mutex);
        return;
    }
    // Opening a display that is already open binds it anew; what it held
    // would otherwise be lost with the fields below.
    if (wasOpen) ReleaseDisplay(display);
    lumenState.openCount += 1;

    display->pixels = nullptr;
    display->topRowOffset = 0;
    display->memoryDC = nullptr;
    display->stride = 0;
    display->pitch = 0;
    display->savedBitmap = nullptr;
    display->height = 0;
    display->width = 0;
    display->viewY = 0;
    display->viewX = 0;
    display->viewHeight = 0;
    display->viewWidth = 0;
    display->window = window;
    display->surface = nullptr;
    display->dibBits = nullptr;
    display->dibDC = nullptr;
    display->lockCount = 0;
    display->rowOrder = 1;
    display->reservedByte = 243;
    display->zoom = 1;
    display->clipRect = RECT{0, 0, 0, 0};

    LumenResetSystemPalette();
    if (lumenState.openCount == 1) {
        LumenChooseBackend();
        LumenSelectPresentOps(display);
    }
    LumenGiveMutex(mutex);
}

void LumenClose(LumenDisplay* display) {
    HANDLE mutex = LumenTakeMutex(0);
    if (!LumenUnregisterDisplay(display)) {
        LumenGiveMutex(mutex);
        return;
    }
    ReleaseDisplay(display);
    lumenState.openCount -= 1;
    if (lumenState.openCount <= 0) {
        // A full screen that failed half-way may have left DirectDraw objects;
        // they go before the library that made them.
        LumenReleaseDirectDraw();
        PatFreeFrom(0);
        if (lumenState.backendModule) FreeLibrary(lumenState.backendModule);
        lumenState.backendModule = nullptr;
        if (lumenState.gdiModule) FreeLibrary(lumenState.gdiModule);
        lumenState.gdiModule = nullptr;
        ForgetEntryPoints();
        lumenState.backend = LumenBackendGdi;
        LumenSelectPresentOps(display);
    }
    LumenGiveMutex(mutex);
}

void LumenResetState(void) {
    FreeList(lumenState.openDisplays);
    lumenState = StartState();
}

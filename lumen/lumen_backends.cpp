// The six operations of each back-end (lock, unlock, device context, present,
// copy) and the layout of a display's frame buffer.
//
// Frame-buffer addressing: the byte of screen pixel (x, y), y = 0 at the top,
// is pixels + topRowOffset + y * pitch + x, valid between a LumenLock that
// returned 1 and its LumenUnlock, inside clipRect. GDI and DIB-section frames
// are stored bottom-up (pitch negative); a locked DirectDraw surface is
// top-down with the surface's own pitch.
#include <algorithm>
#include <cstdlib>

#include "lumen/lumen.h"
#include "pattern/pattern.h"

const LumenOps LumenBackendOps[4] = {
    // LumenBackendGdi: global memory, shown with SetDIBitsToDevice
    {.lock = LumenLockMemory,
     .unlock = LumenUnlockMemory,
     .getDC = LumenGetDCMemory,
     .releaseDC = LumenReleaseDCMemory,
     .present = LumenPresentGdi,
     .copy = LumenCopyGdi},
    // LumenBackendWinG: a WinG bitmap in the WinG DC
    {.lock = LumenLockMemory,
     .unlock = LumenUnlockMemory,
     .getDC = LumenGetDCMemory,
     .releaseDC = LumenReleaseDCMemory,
     .present = LumenPresentWinG,
     .copy = LumenCopyWinG},
    // LumenBackendDibSection: a DIB section in its own memory DC
    {.lock = LumenLockMemory,
     .unlock = LumenUnlockMemory,
     .getDC = LumenGetDCMemory,
     .releaseDC = LumenReleaseDCMemory,
     .present = LumenPresentDibSection,
     .copy = LumenCopyDibSection},
    // LumenBackendDirectDraw: the display's off-screen surface, blitted to the primary surface
    {.lock = LumenLockDirectDraw,
     .unlock = LumenUnlockDirectDraw,
     .getDC = LumenGetDCDirectDraw,
     .releaseDC = LumenReleaseDCDirectDraw,
     .present = LumenPresentDirectDraw,
     .copy = LumenCopyDirectDraw},
};

int LumenLock(LumenDisplay* display) { return display ? lumenState.ops.lock(display) : 0; }

void LumenUnlock(LumenDisplay* display) {
    if (display) lumenState.ops.unlock(display);
}

HDC LumenGetDC(LumenDisplay* display) { return display ? lumenState.ops.getDC(display) : nullptr; }

void LumenReleaseDC(LumenDisplay* display) {
    if (display) lumenState.ops.releaseDC(display);
}

// ---- frame buffers in ordinary memory --------------------------------------

// The memory stays addressable, so a lock costs nothing; but a display whose
// frame buffer could not be made has nothing to write into.
int LumenLockMemory(LumenDisplay* display) { return display->pixels != nullptr; }

void LumenUnlockMemory(LumenDisplay*) {}

HDC LumenGetDCMemory(LumenDisplay* display) {
    GdiFlush();
    return display->memoryDC;
}

void LumenReleaseDCMemory(LumenDisplay*) { GdiFlush(); }

// ---- DirectDraw surfaces ----------------------------------------------------

int LumenLockDirectDraw(LumenDisplay* display) {
    if (display->lockCount == 0) {
        // A display opened after full screen was entered has no surface.
        if (!display->surface) return 0;
        DDSURFACEDESC* desc = &lumenState.lockDesc;
        HRESULT result = DDERR_SURFACELOST;
        // A lost surface is restored and tried once more; one that stays lost gives up.
        for (int attempt = 0; attempt < 2; attempt++) {
            desc->dwFlags = 0;
            result = display->surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
            if (result != DDERR_SURFACELOST) break;
            if (lumenState.primarySurface) lumenState.primarySurface->Restore();
            display->surface->Restore();
        }
        if (result != DD_OK) return 0;
        display->topRowOffset = 0;
        display->pixels = static_cast<uint8_t*>(desc->lpSurface);
        display->pitch = display->stride = desc->lPitch;
    }
    display->lockCount += 1;
    return 1;
}

void LumenUnlockDirectDraw(LumenDisplay* display) {
    if (display->lockCount <= 0) return;
    display->lockCount -= 1;
    if (display->lockCount > 0) return;
    if (display->surface) display->surface->Unlock(display->pixels);
    display->pixels = nullptr;
    display->pitch = 0;
    display->stride = 0;
}

HDC LumenGetDCDirectDraw(LumenDisplay* display) {
    HDC dc = nullptr;
    if (!display->surface || display->surface->GetDC(&dc) != DD_OK) dc = nullptr;
    display->memoryDC = dc;
    return dc;
}

void LumenReleaseDCDirectDraw(LumenDisplay* display) {
    if (!display->memoryDC) return;
    if (display->surface) display->surface->ReleaseDC(display->memoryDC);
    display->memoryDC = nullptr;
}

// ---- presenters --------------------------------------------------------------

static const BITMAPINFO* FrameInfo(const LumenDisplay* display) {
    // colorTable lies directly behind header: the two form a 256-colour BITMAPINFO.
    return reinterpret_cast<const BITMAPINFO*>(&display->header);
}

int LumenPresentGdi(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc) {
    if (!display->pixels) return 0;
    // The frame is stored bottom-up, so the source row counts from the bottom edge.
    int lines = SetDIBitsToDevice(target, x, y, w, h, xSrc, display->height - ySrc - h, 0, display->height,
                                  display->pixels, FrameInfo(display), DIB_RGB_COLORS);
    return lines > 0;
}

int LumenPresentWinG(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc) {
    if (!display->pixels || !display->memoryDC || !lumenState.winGBitBlt) return 0;
    return lumenState.winGBitBlt(target, x, y, w, h, display->memoryDC, xSrc, ySrc) ? 1 : 0;
}

int LumenPresentDibSection(HDC target, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc) {
    if (!display->pixels || !display->memoryDC) return 0;
    return BitBlt(target, x, y, w, h, display->memoryDC, xSrc, ySrc, SRCCOPY) ? 1 : 0;
}

// Cuts the source rectangle {xSrc, ySrc, xSrc + w, ySrc + h} to the frame of
// `source`, moving the destination corner by what was cut at the left and
// top. False when nothing is left.
static bool ClipToSource(const LumenDisplay* source, int* x, int* y, int w, int h, int xSrc, int ySrc,
                         RECT* sourceRect) {
    RECT r = {xSrc, ySrc, xSrc + w, ySrc + h};
    if (r.left < 0) {
        *x -= r.left;
        r.left = 0;
    }
    if (r.top < 0) {
        *y -= r.top;
        r.top = 0;
    }
    r.right = std::min<LONG>(r.right, source->width);
    r.bottom = std::min<LONG>(r.bottom, source->height);
    *sourceRect = r;
    return r.right > r.left && r.bottom > r.top;
}

int LumenPresentDirectDraw(HDC, int x, int y, int w, int h, LumenDisplay* display, int xSrc, int ySrc) {
    RECT source;
    if (!ClipToSource(display, &x, &y, w, h, xSrc, ySrc, &source)) return 0;
    if (!display->surface || !lumenState.primarySurface) return 0;
    RECT destination = {x, y, x + (source.right - source.left), y + (source.bottom - source.top)};
    return lumenState.primarySurface->Blt(&destination, display->surface, &source, DDBLT_WAIT, nullptr) == DD_OK;
}

// ---- copies between frame buffers -------------------------------------------

// Clips a copy of w x h from (xSrc, ySrc) of `src` to (x, y) of `dst` on all
// four sides of both frames. False when nothing is left.
static bool ClipCopy(const LumenDisplay* dst, int* x, int* y, int* w, int* h, const LumenDisplay* src, int* xSrc,
                     int* ySrc) {
    if (*xSrc < 0) {
        *x -= *xSrc;
        *w += *xSrc;
        *xSrc = 0;
    }
    if (*ySrc < 0) {
        *y -= *ySrc;
        *h += *ySrc;
        *ySrc = 0;
    }
    if (*x < 0) {
        *xSrc -= *x;
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *ySrc -= *y;
        *h += *y;
        *y = 0;
    }
    *w = std::min({*w, dst->width - *x, src->width - *xSrc});
    *h = std::min({*h, dst->height - *y, src->height - *ySrc});
    return *w > 0 && *h > 0;
}

int LumenCopyGdi(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc) {
    if (!ClipCopy(dst, &x, &y, &w, &h, src, &xSrc, &ySrc)) return 0;
    if (!LumenLock(dst)) return 0;
    if (!LumenLock(src)) {
        LumenUnlock(dst);
        return 0;
    }
    uint8_t* to = dst->pixels + dst->topRowOffset + y * dst->pitch + x;
    const uint8_t* from = src->pixels + src->topRowOffset + ySrc * src->pitch + xSrc;
    BlockCopy(to, dst->pitch, from, src->pitch, w, h);
    LumenUnlock(src);
    LumenUnlock(dst);
    return 1;
}

int LumenCopyWinG(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc) {
    if (!dst->memoryDC) return 0;
    SetStretchBltMode(dst->memoryDC, COLORONCOLOR);
    return LumenPresentWinG(dst->memoryDC, x, y, w, h, src, xSrc, ySrc);
}

int LumenCopyDibSection(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc) {
    if (!dst->memoryDC) return 0;
    SetStretchBltMode(dst->memoryDC, COLORONCOLOR);
    return LumenPresentDibSection(dst->memoryDC, x, y, w, h, src, xSrc, ySrc);
}

int LumenCopyDirectDraw(LumenDisplay* dst, int x, int y, int w, int h, LumenDisplay* src, int xSrc, int ySrc) {
    if (!ClipCopy(dst, &x, &y, &w, &h, src, &xSrc, &ySrc)) return 0;
    if (!dst->surface || !src->surface) return 0;
    RECT source = {xSrc, ySrc, xSrc + w, ySrc + h};
    RECT destination = {x, y, x + w, y + h};
    return dst->surface->Blt(&destination, src->surface, &source, DDBLT_WAIT, nullptr) == DD_OK;
}

// ---- presentation and layout ------------------------------------------------

int LumenPresent(LumenDisplay* display, HDC target, int x, int y) {
    if (!display) return 0;
    if (target) SetStretchBltMode(target, COLORONCOLOR);
    int w = display->viewWidth ? display->viewWidth : display->width;
    int h = display->viewHeight ? display->viewHeight : display->height;
    return lumenState.ops.present(target, x, y, w, h, display, display->viewX, display->viewY);
}

void LumenUpdateLayout(LumenDisplay* display) {
    const LumenOps& table =
        LumenBackendOps[lumenState.backend == LumenBackendDirectDraw ? LumenBackendDirectDraw : LumenBackendGdi];
    lumenState.ops.lock = table.lock;
    lumenState.ops.unlock = table.unlock;
    lumenState.ops.getDC = table.getDC;
    lumenState.ops.releaseDC = table.releaseDC;

    display->clipRect = RECT{0, 0, display->width, display->height};
    display->topRowOffset = 0;
    // Rows are padded to whole 32-bit words.
    display->stride = display->pitch = ((display->header.biBitCount * display->header.biWidth + 31) / 32) * 4;
    if (display->rowOrder > 0) {
        display->topRowOffset = (display->height - 1) * display->stride;
        display->pitch = -display->stride;
    }
}

// WinG: a memory DC that holds a directly addressable 8-bit bitmap, and blits
// from it. The layer's WING32.DLL module (present only when a test or the
// host says so) exports these.
#include "platform/gdi/gdi_objects.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_wing.h"

HDC WinGCreateDC(void) { return CreateCompatibleDC(nullptr); }

// The recommended format is an 8-bit top-down bitmap: biHeight -1 says top-down.
BOOL WinGRecommendDIBFormat(BITMAPINFO* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = 1;
    h.biHeight = -1;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = BI_RGB;
    h.biSizeImage = 0;
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return TRUE;
}

HBITMAP WinGCreateBitmap(HDC dc, const BITMAPINFO* info, void** bits) {
    if (bits) *bits = nullptr;
    if (!GdiFindDC(dc)) return nullptr;
    if (info && info->bmiHeader.biBitCount != 8) {
        GdiUnsupported("WinGCreateBitmap", "bits per pixel (WinG bitmaps are 8-bit)", info->bmiHeader.biBitCount);
        return nullptr;
    }
    return CreateDIBSection(dc, info, DIB_RGB_COLORS, bits, nullptr, 0);
}

BOOL WinGBitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc) {
    return BitBlt(dst, x, y, width, height, src, xSrc, ySrc, SRCCOPY);
}

// WinG stretches by dropping and repeating pixels, whatever the DC's own stretch mode.
BOOL WinGStretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                    int srcHeight) {
    int previous = GetStretchBltMode(dst);
    if (!previous) return FALSE;
    SetStretchBltMode(dst, COLORONCOLOR);
    BOOL done = StretchBlt(dst, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY);
    SetStretchBltMode(dst, previous);
    return done;
}

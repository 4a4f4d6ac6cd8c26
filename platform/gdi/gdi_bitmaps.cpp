// Bitmaps: DIB sections (pixels the caller reaches directly), device bitmaps,
// and the calls that move pixels between device-independent bitmaps in the
// caller's memory and bitmaps or devices: CreateDIBitmap, GetDIBits,
// SetDIBitsToDevice.
//
// A device-independent bitmap in memory is a BITMAPINFOHEADER (biSize bytes),
// then for 8 bits or less its colour table (biClrUsed entries, or 2^bits when
// that is 0) of blue, green, red, 0; the pixels are rows padded to 4 bytes,
// the bottom row first when biHeight is positive, the top row first when it
// is negative. Scan lines are counted in storage order (from the bottom for
// bottom-up bitmaps).
#include <algorithm>
#include <climits>
#include <cstring>
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/win32/win32_kernel.h"

namespace {

const int kMaxSide = 32768;

struct Dib {
    int width = 0, height = 0, bits = 0;
    bool topDown = false;
    ptrdiff_t stride = 0;
    const RGBQUAD* colours = nullptr;
    int colourCount = 0;
};

bool ParseDib(const char* call, const BITMAPINFOHEADER* h, UINT usage, Dib* dib) {
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biWidth <= 0 || h->biWidth > kMaxSide || h->biHeight == 0 ||
        h->biHeight < -kMaxSide || h->biHeight > kMaxSide || h->biPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int bits = h->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (h->biCompression != BI_RGB) {
        GdiUnsupported(call, "bitmap compression", (long)h->biCompression);
        return false;
    }
    if (usage != DIB_RGB_COLORS) {
        GdiUnsupported(call, "colour usage", (long)usage);
        return false;
    }
    dib->width = h->biWidth;
    dib->height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    dib->topDown = h->biHeight < 0;
    dib->bits = bits;
    dib->stride = ((ptrdiff_t)bits * dib->width + 31) / 32 * 4;
    if (bits <= 8) {
        int most = 1 << bits;
        if ((int)h->biClrUsed > most) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        dib->colourCount = h->biClrUsed ? (int)h->biClrUsed : most;
        dib->colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
    }
    return true;
}

// A view of `rows` stored rows starting at storage row `first`, held in memory at `bits`.
PixelView BandView(const Dib& dib, const void* bits, int rows) {
    PixelView v;
    v.width = dib.width;
    v.height = rows;
    v.bitsPerPixel = dib.bits;
    uint8_t* base = static_cast<uint8_t*>(const_cast<void*>(bits));
    v.pitch = dib.topDown ? dib.stride : -dib.stride;
    v.top = dib.topDown ? base : base + (ptrdiff_t)(rows - 1) * dib.stride;
    v.colours = dib.colours;
    v.colourCount = dib.colourCount;
    return v;
}

std::vector<RGBQUAD> HardwareColours() {
    const RGBQUAD* q = ScreenPaletteQuads();
    return std::vector<RGBQUAD>(q, q + 256);
}

int ScreenBits() {
    int w, h, bits;
    DesktopScreenSize(&w, &h, &bits);
    return bits;
}

// A device bitmap in the format of the screen (8-bit indices with a colour
// table, else 32-bit) or of the given depth.
GdiBitmap* NewDeviceBitmap(int width, int height, int bits, HBITMAP* handle) {
    ptrdiff_t stride;
    switch (bits) {
    case 1:
        stride = (width + 15) / 16 * 2;
        break;
    case 8:
        stride = (width + 1) / 2 * 2;
        break;
    case 24:
        stride = ((ptrdiff_t)width * 3 + 3) / 4 * 4;
        break;
    default:
        bits = 32;
        stride = (ptrdiff_t)width * 4;
        break;
    }
    GdiBitmap* b = GdiNewBitmap(width, height, bits, true, stride, handle);
    if (!b) return nullptr;
    if (bits == 1) b->colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    if (bits == 8) b->colours = HardwareColours();
    return b;
}

}  // namespace

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    if (bits) *bits = nullptr;
    if (dc && !GdiFindDC(dc)) return nullptr;
    if (section || offset) {
        GdiUnsupported("CreateDIBSection", "a section over a file mapping, offset", (long)offset);
        return nullptr;
    }
    Dib dib;
    if (!ParseDib("CreateDIBSection", info ? &info->bmiHeader : nullptr, usage, &dib)) return nullptr;
    if (dib.bits != 1 && dib.bits != 8 && dib.bits != 24 && dib.bits != 32) {
        GdiUnsupported("CreateDIBSection", "bits per pixel", dib.bits);
        return nullptr;
    }
    HBITMAP handle;
    GdiBitmap* b = GdiNewBitmap(dib.width, dib.height, dib.bits, dib.topDown, dib.stride, &handle);
    if (!b) return nullptr;
    b->dibSection = true;
    if (dib.bits <= 8) {
        b->colours.assign(dib.colours, dib.colours + dib.colourCount);
    }
    if (bits) *bits = b->bits;
    return handle;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1) {
        GdiUnsupported("CreateBitmap", "planes", (long)planes);
        return nullptr;
    }
    if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP handle;
    GdiBitmap* b = NewDeviceBitmap(width, height, (int)bitsPerPixel == 24 || bitsPerPixel == 16 ? 32 : bitsPerPixel,
                                   &handle);
    if (!b || !bits) return handle;
    // The caller's rows are top row first, each padded to an even number of bytes.
    PixelView given;
    given.width = width;
    given.height = height;
    given.bitsPerPixel = (int)bitsPerPixel;
    given.pitch = ((ptrdiff_t)width * bitsPerPixel + 15) / 16 * 2;
    given.top = static_cast<uint8_t*>(const_cast<void*>(bits));
    if (bitsPerPixel <= 8) {
        for (int y = 0; y < height; ++y) std::memcpy(b->bits + y * b->stride, given.Row(y), (size_t)given.pitch);
    } else {
        RECT all{0, 0, width, height};
        BlitPixelsReference(b->View(), all, 0, 0, width, height, given, 0, 0, width, height);
    }
    return handle;
}

HBITMAP CreateCompatibleBitmap(HDC handle, int width, int height) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return nullptr;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int bits = ScreenBits() == 8 ? 8 : 32;
    const GdiBitmap* selected = dc->dcKind == DcKind::Memory ? GdiFindBitmap(dc->bitmap) : nullptr;
    if (selected) bits = selected->bitsPerPixel;  // a memory DC makes bitmaps like the one it holds
    HBITMAP made;
    GdiBitmap* b = NewDeviceBitmap(width, height, bits, &made);
    if (b && selected && bits <= 8 && !selected->colours.empty()) b->colours = selected->colours;
    return made;
}

HBITMAP CreateDIBitmap(HDC handle, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!GdiFindDC(handle)) return nullptr;
    if (!header || header->biWidth <= 0 || header->biWidth > kMaxSide || header->biHeight == 0 ||
        header->biHeight < -kMaxSide || header->biHeight > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (init & ~(DWORD)CBM_INIT) {
        GdiUnsupported("CreateDIBitmap", "initialisation flags", (long)init);
        return nullptr;
    }
    Dib dib;
    bool initialise = (init & CBM_INIT) != 0;
    if (initialise && (!bits || !ParseDib("CreateDIBitmap", info ? &info->bmiHeader : nullptr, usage, &dib))) {
        if (!bits) SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int width = header->biWidth, height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP made;
    GdiBitmap* b = NewDeviceBitmap(width, height, ScreenBits() == 8 ? 8 : 32, &made);
    if (!b) return nullptr;
    if (!initialise) return made;
    if (b->bitsPerPixel == 8 && dib.bits <= 8) {  // the bitmap keeps the picture's own colours
        b->colours.assign(256, RGBQUAD{0, 0, 0, 0});
        std::copy(dib.colours, dib.colours + dib.colourCount, b->colours.begin());
    }
    // Like setting every scan line: the picture's first stored row lands on
    // the bitmap's bottom row (bottom-up) or top row (top-down).
    PixelView src = BandView(dib, bits, dib.height);
    int dy = dib.topDown ? 0 : height - dib.height;
    RECT all{0, 0, width, height};
    BlitPixels(b->View(), all, 0, dy, dib.width, dib.height, src, 0, 0, dib.width, dib.height);
    return made;
}

int GetDIBits(HDC handle, HBITMAP bitmapHandle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    if (!GdiFindDC(handle)) return 0;
    GdiBitmap* b = GdiFindBitmap(bitmapHandle);
    if (!b) return 0;
    if (b->selectedInto) {  // its pixels may be read only while no DC holds it
        SetLastError(ERROR_BUSY);
        return 0;
    }
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {  // only the description of the bitmap
        if (h.biBitCount == 0) {
            h.biWidth = b->width;
            h.biHeight = b->height;
            h.biPlanes = 1;
            h.biBitCount = (WORD)b->bitsPerPixel;
            h.biCompression = BI_RGB;
            h.biSizeImage = (DWORD)(((ptrdiff_t)b->bitsPerPixel * b->width + 31) / 32 * 4 * b->height);
            h.biClrUsed = 0;
            h.biClrImportant = 0;
        }
        return b->height;
    }
    Dib dib;
    if (!ParseDib("GetDIBits", &h, usage, &dib)) return 0;
    if (dib.bits != 8 && dib.bits != 24 && dib.bits != 32) {
        GdiUnsupported("GetDIBits", "reading into bits per pixel", dib.bits);
        return 0;
    }
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(info) + h.biSize);
    PixelView source = b->View();
    if (dib.bits == 8 && source.bitsPerPixel <= 8) {
        // Indexed into indexed: the bitmap's colours become the picture's table, indices unchanged.
        int count;
        const RGBQUAD* own = source.rawIndices ? ScreenPaletteQuads() : source.colours;
        count = source.rawIndices ? 256 : source.colourCount;
        int room = dib.colourCount;
        for (int i = 0; i < room; ++i) table[i] = i < count ? own[i] : RGBQUAD{0, 0, 0, 0};
    }
    long first = (long)start, last = std::min<long>((long)start + (long)lines, dib.height);
    if (lines > (UINT)INT_MAX || first >= last) return 0;
    int n = (int)(last - first);
    PixelView out = BandView(dib, bits, n);
    RECT all{0, 0, out.width, n};
    // The band's top row is stored row last - 1 (bottom-up) or first (top-down), in bitmap rows from the top.
    int sy = dib.topDown ? (int)first : b->height - (int)last;
    if (dib.bits == 8 && source.bitsPerPixel <= 8) {
        PixelView same = out;  // the table was just made the bitmap's own: copy indices
        same.rawIndices = true;
        BlitPixels(same, all, 0, 0, out.width, n, source, 0, sy, out.width, n);
    } else {
        BlitPixels(out, all, 0, 0, out.width, n, source, 0, sy, out.width, n);
    }
    return n;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    DrawTarget target;
    if (!GdiResolveTarget(dc, &target)) return 0;
    Dib dib;
    if (!ParseDib("SetDIBitsToDevice", info ? &info->bmiHeader : nullptr, usage, &dib)) return 0;
    if (!bits || width > (DWORD)INT_MAX || height > (DWORD)INT_MAX || startScan > (UINT)INT_MAX ||
        scanLines > (UINT)INT_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The band of stored rows that the caller's memory holds.
    long a = std::max<long>((long)startScan, 0), b = std::min<long>((long)startScan + (long)scanLines, dib.height);
    if (a >= b) return 0;
    int rows = (int)(b - a);
    int w = (int)width, h = (int)height;
    // Destination row y + i shows stored row ySrc + h - 1 - i of a bottom-up
    // picture (ySrc counts from the bottom edge) or ySrc + i of a top-down one.
    PixelView band = BandView(dib, static_cast<const uint8_t*>(bits) + (ptrdiff_t)(a - startScan) * dib.stride, rows);
    int sy = dib.topDown ? ySrc - (int)a : (int)b - ySrc - h;
    int vx = target.origin.x + x, vy = target.origin.y + y;
    BlitPixels(target.view, target.clip, vx, vy, w, h, band, xSrc, sy, w, h);
    GdiTouched(target, RECT{vx, vy, vx + w, vy + h});
    return rows;
}

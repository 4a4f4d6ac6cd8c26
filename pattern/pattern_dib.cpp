// Two tools for packed device-independent bitmaps held in global memory:
// a blank bitmap with the 16 standard colours, and remapping a bitmap onto
// a logical palette.
#include <cstring>
#include "pattern/pattern_internal.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"

// The 16 standard colours as red, green, blue.
static const uint8_t kStandardColours[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Allocates one moveable global block for header, colour table and pixels, and returns it still
// locked. The zeroed memory makes the picture all index 0. Rows are rounded up to 4 bytes: 5
// pixels at 4 bits are 20 bits, (20 + 31) / 32 * 4 = 4 bytes.
BITMAPINFOHEADER* DibCreate(int bitsPerPixel, int width, int height) {
    if (bitsPerPixel <= 0 || bitsPerPixel > 32 || width <= 0 || height <= 0) return nullptr;
    size_t stride = (static_cast<size_t>(bitsPerPixel) * width + 31) / 32 * 4;
    // PAT_RAW_PIXELS leaves room for 256 colours at every depth, so a 4-bit bitmap, whose pixels
    // start at 40 + 64 = 104, has unused space at its end.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, stride * height + PAT_RAW_PIXELS);
    if (!handle) return nullptr;
    BITMAPINFOHEADER* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(handle));
    if (!header) {
        GlobalFree(handle);
        return nullptr;
    }
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bitsPerPixel);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(stride * height);
    header->biClrUsed = bitsPerPixel == 4 ? 16 : bitsPerPixel == 8 ? 256 : 0;
    RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(header + 1);
    // An 8-bit table repeats the 16 colours, so entry 17 equals entry 1. Depths other than 4 and 8
    // get no table, because biClrUsed is 0.
    for (DWORD i = 0; i < header->biClrUsed; i++)
        colours[i] = {kStandardColours[i % 16][2], kStandardColours[i % 16][1], kStandardColours[i % 16][0], 0};
    return header;
}

// Resizes the block holding `bitmap` where it stands. False when it cannot.
static bool ResizeInPlace(BITMAPINFOHEADER* bitmap, size_t bytes) {
    // Pixel offsets in the caller are computed from the old address, so success needs both a new
    // size and an unchanged address. The block is locked again even when the resize fails.
    HGLOBAL handle = GlobalHandle(bitmap);
    if (!handle) return false;  // not global memory: it cannot change size
    GlobalUnlock(handle);
    HGLOBAL resized = GlobalReAlloc(handle, bytes, 0);
    void* again = GlobalLock(resized ? resized : handle);
    return resized && again == bitmap;
}

// Rewrites only the colour indices of the RLE8 stream and leaves run lengths, escapes and moves
// alone, so the stream keeps its length.
static void RemapRle8(uint8_t* at, size_t size, const uint8_t map[256]) {
    uint8_t* end = at + size;
    while (end - at >= 2) {
        int count = at[0];
        if (count > 0) {
            at[1] = map[at[1]];
            at += 2;
            continue;
        }
        int escape = at[1];
        at += 2;
        if (escape == 0) continue;  // end of line
        if (escape == 1) return;    // end of bitmap
        if (escape == 2) {          // a move: two bytes
            at += 2;
            continue;
        }
        // A literal run is padded to an even length: after 00 03 come three indices and one filler
        // byte, which is stepped over unmapped.
        for (int i = 0; i < escape && at < end; i++, at++) *at = map[*at];
        if (escape & 1) at++;
    }
}

void DibMapToPalette(BITMAPINFOHEADER* bitmap, HPALETTE palette) {
    if (!bitmap || !palette) return;
    WORD entries = 0;
    if (!GetObjectA(palette, sizeof entries, &entries) || entries == 0) return;
    uint32_t k = entries;
    uint32_t m = bitmap->biClrUsed;
    // A zero biClrUsed means a full table for the depth, so 4 bits give 16 entries.
    if (m == 0 && bitmap->biBitCount <= 8) m = 1u << bitmap->biBitCount;
    int32_t rows = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
    size_t rowBytes = (static_cast<size_t>(bitmap->biBitCount) * bitmap->biWidth + 31) / 32 * 4;
    size_t size = bitmap->biSizeImage ? bitmap->biSizeImage : rows * rowBytes;
    size_t masks = bitmap->biCompression == BI_BITFIELDS ? 12 : 0;

    uint8_t map[256] = {};
    RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(bitmap) + bitmap->biSize);
    // The mapping must be built while the old colours are still in place, since the last loop
    // overwrites them.
    for (uint32_t i = 0; i < m && i < 256; i++)
        map[i] = static_cast<uint8_t>(
            GetNearestPaletteIndex(palette, RGB(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue)));

    uint8_t* base = reinterpret_cast<uint8_t*>(bitmap);
    // Changing the table's length shifts the pixels: going from 16 to 256 colours moves them from
    // offset 104 to 1064 with a 40-byte header.
    uint8_t* pixels = base + bitmap->biSize + 4 * m + masks;
    uint8_t* moved = base + bitmap->biSize + 4 * k + masks;
    size_t bytes = bitmap->biSize + 4 * k + masks + size;
    if (k > m) {
        // Nothing is changed unless the block can grow where it is.
        if (!ResizeInPlace(bitmap, bytes)) return;
        std::memmove(moved, pixels, size);
    } else if (k < m) {
        // When shrinking, the pixels move down first, because the resize may cut off the block's
        // tail.
        std::memmove(moved, pixels, size);
        ResizeInPlace(bitmap, bytes);  // a block that keeps its size only keeps some slack
    }
    bitmap->biClrUsed = k;

    if (bitmap->biCompression == BI_RGB && bitmap->biBitCount == 8) {
        for (size_t i = 0; i < size; i++) moved[i] = map[moved[i]];
    } else if (bitmap->biCompression == BI_RGB && bitmap->biBitCount == 4) {
        for (size_t i = 0; i < size; i++)
            moved[i] = static_cast<uint8_t>((map[moved[i] >> 4] << 4) | map[moved[i] & 0x0F]);
    } else if (bitmap->biCompression == BI_RLE8) {
        RemapRle8(moved, size, map);
    }
    // The table now mirrors the palette entry for entry, so pixel index i means palette index i.
    for (uint32_t i = 0; i < k; i++) {
        PALETTEENTRY entry;
        GetPaletteEntries(palette, i, 1, &entry);
        colours[i] = {entry.peBlue, entry.peGreen, entry.peRed, 0};
    }
}

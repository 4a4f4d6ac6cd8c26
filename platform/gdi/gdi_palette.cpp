// Logical palettes: making, selecting and realising them into the hardware
// palette of an 8-bit screen, reading the system palette, nearest entries.
#include <algorithm>
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/win32/win32_kernel.h"

namespace {
// Logical palettes live in the object table as copies of their entries, apart from the screen's
// hardware table, which is only read here. A DC carries the selected palette and a background
// flag, and realising passes both to ScreenRealize, which hands out the hardware slots. Editing
// entries therefore changes no screen colour by itself; the palette has to be realised again.
const int kMostEntries = 1024;

int ScreenBits() {
    int w, h, bits;
    DesktopScreenSize(&w, &h, &bits);
    return bits;
}
}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
        palette->palNumEntries > kMostEntries) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto made = std::make_unique<GdiPalette>();
    made->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return GdiAdd(std::move(made));
}

// Both handles are resolved before anything changes, so a bad one leaves the DC as it was.
// Selecting the palette already held updates just the background flag, which keeps the selection
// counts balanced.
HPALETTE SelectPalette(HDC handle, HPALETTE palette, BOOL background) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return nullptr;
    GdiPalette* p = GdiFindPalette(palette);
    if (!p) return nullptr;
    HPALETTE previous = dc->palette;
    if (previous != palette) {
        if (GdiObject* old = GdiFind(previous)) old->selections--;
        p->selections++;
        dc->palette = palette;
    }
    dc->paletteBackground = background != FALSE;
    return previous;
}

// Failure is GDI_ERROR because 0 is a valid result: no entry needed a slot of its own, or the
// screen is not in an 8-bit mode.
UINT RealizePalette(HDC handle) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return GDI_ERROR;
    GdiPalette* p = GdiFindPalette(dc->palette);
    if (!p) return GDI_ERROR;
    if (p->stock) return 0;  // the default palette holds only the static colours, which are always there
    // Only a screen or window DC realises in the foreground; memory DCs take free slots only.
    bool background = dc->paletteBackground || dc->dcKind == DcKind::Memory;
    return ScreenRealize(dc->palette, p->entries, background);
}

UINT GetSystemPaletteEntries(HDC handle, UINT start, UINT count, PALETTEENTRY* entries) {
    if (!GdiFindDC(handle)) return 0;
    if (ScreenBits() != 8) {  // a screen without a hardware palette has no system palette to read
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // A null buffer asks for the table size, so start is not checked in that case.
    if (!entries) return 256;
    if (start >= 256) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The check above keeps 256 - start from wrapping below zero. With start 250 and count 20, 6
    // entries are copied.
    UINT n = std::min<UINT>(count, 256 - start);
    const PALETTEENTRY* hardware = DesktopHardwarePalette();
    for (UINT i = 0; i < n; ++i)
        entries[i] = PALETTEENTRY{hardware[start + i].peRed, hardware[start + i].peGreen, hardware[start + i].peBlue,
                                  0};
    return n;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    GdiPalette* p = GdiFindPalette(palette);
    if (!p) return 0;
    UINT size = (UINT)p->entries.size();
    if (!entries) return size;
    if (start >= size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT n = std::min(count, size - start);
    std::copy(p->entries.begin() + start, p->entries.begin() + start + n, entries);
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    GdiPalette* p = GdiFindPalette(palette);
    if (!p) return 0;
    UINT size = (UINT)p->entries.size();
    // Stock palettes are shared between DCs, so their entries stay fixed.
    if (p->stock || !entries || start >= size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT n = std::min(count, size - start);
    std::copy(entries, entries + n, p->entries.begin() + start);
    return n;
}

// Returns an index into the logical palette, not a hardware slot. On equal distance the lowest
// index wins, and failure is CLR_INVALID since 0 is a real index.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
    GdiPalette* p = GdiFindPalette(palette);
    if (!p) return CLR_INVALID;
    std::vector<RGBQUAD> table;
    table.reserve(p->entries.size());
    for (const PALETTEENTRY& e : p->entries) table.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    return (UINT)NearestIndex(table.data(), (int)table.size(), ColorRefRGB(colour));
}

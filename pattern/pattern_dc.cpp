// Drawing onto a pattern with GDI: a memory device context holding a device
// bitmap made from the pattern's raw image, written back into the pattern
// and re-encoded when another pattern is selected or the context closes.
#include "lumen/lumen.h"
#include "pattern/pattern_internal.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_user.h"

static HBITMAP OnePixelBitmap(void) { return CreateBitmap(1, 1, 1, 8, nullptr); }

int PatOpenDC(PatternDC* dc) {
    if (!dc) return 0;
    dc->selected = -1;
    dc->dc = nullptr;
    dc->bitmap = nullptr;
    dc->defaultBitmap = nullptr;
    dc->palette = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!memory) return 0;
    dc->bitmap = OnePixelBitmap();
    dc->defaultBitmap = static_cast<HBITMAP>(SelectObject(memory, dc->bitmap));
    dc->dc = memory;
    return 1;
}

// Reads the device bitmap back into pattern p's raw image and re-encodes it.
static void WriteBack(PatternDC* dc, int p) {
    if (!PatOccupied(p)) return;
    Pattern* slot = &patternTable.slots[p];
    if (patternTable.sources[slot->source].kind == Bitmap || !slot->raw) return;
    HBITMAP spare = OnePixelBitmap();
    HBITMAP device = static_cast<HBITMAP>(SelectObject(dc->dc, spare));
    GetDIBits(dc->dc, device, 0, slot->height, slot->raw, static_cast<BITMAPINFO*>(slot->header), DIB_RGB_COLORS);
    PatRebuildDAR(p);
    DeleteObject(device);
    dc->bitmap = spare;
}

int PatSelectDC(PatternDC* dc, int n) {
    if (!dc || !dc->dc || n >= patternTable.usedSlots) return -1;
    int p = dc->selected;
    if (p >= 0) {
        WriteBack(dc, p);
        // From here the context holds the spare bitmap, not p's: should the
        // new select fail, nothing may write the spare back into p.
        dc->selected = -1;
    }

    HBITMAP fresh = nullptr;
    HPALETTE palette = nullptr;
    if (n < 0) {
        n = -1;
        fresh = OnePixelBitmap();
    } else {
        if (!PatOccupied(n)) return -1;
        // A bitmap cell's header describes the whole bitmap, and its pixels
        // are resource memory: the cell is given its own raw image first.
        if (!PatTakeIntoOwnMemory(n) || !PatMakeRaw(n)) return -1;
        Pattern* slot = &patternTable.slots[n];
        const BITMAPINFOHEADER* header = static_cast<const BITMAPINFOHEADER*>(slot->header);
        BITMAPINFOHEADER device = {};
        device.biSize = 40;
        device.biWidth = header->biWidth;
        device.biHeight = header->biHeight;
        device.biPlanes = 1;
        device.biBitCount = (GetDeviceCaps(dc->dc, RASTERCAPS) & RC_PALETTE) ? 8 : 16;
        LumenBuildPalette(reinterpret_cast<RGBQUAD*>(PatColourTable(slot)));
        palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lumenState.paletteWork));
        if (!palette) return -1;
        SelectPalette(dc->dc, palette, TRUE);
        RealizePalette(dc->dc);
        fresh = CreateDIBitmap(dc->dc, &device, CBM_INIT, slot->raw, static_cast<const BITMAPINFO*>(slot->header),
                               DIB_RGB_COLORS);
        if (!fresh) {
            if (dc->palette) {
                SelectPalette(dc->dc, dc->palette, TRUE);
                RealizePalette(dc->dc);
            }
            DeleteObject(palette);
            return -1;
        }
    }
    HBITMAP replaced = static_cast<HBITMAP>(SelectObject(dc->dc, fresh));
    if (replaced) DeleteObject(replaced);
    if (dc->palette) {
        // A palette still selected into a context cannot be deleted.
        if (!palette) SelectPalette(dc->dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
        DeleteObject(dc->palette);
    }
    dc->palette = palette;
    dc->bitmap = fresh;
    dc->selected = n;
    return p;
}

void PatCloseDC(PatternDC* dc) {
    if (!dc || !dc->dc) return;
    if (dc->selected >= 0) PatSelectDC(dc, -1);
    HBITMAP replaced = static_cast<HBITMAP>(SelectObject(dc->dc, dc->defaultBitmap));
    if (replaced) DeleteObject(replaced);
    DeleteDC(dc->dc);
    dc->dc = nullptr;
    dc->bitmap = nullptr;
}

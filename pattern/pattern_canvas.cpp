// Direct pixel access to patterns: canvases over a pattern's raw image or
// its DAR image, blank patterns, and the two rectangle primitives.
//
// Resource memory is read-only, so no canvas is ever opened on it: a bitmap
// cell, or a resource archive pattern without a transparent colour, is
// first copied into the store's own memory by PatLock.
#include <cstring>
#include "pattern/pattern_internal.h"
#include "platform/win32/win32_kernel.h"

int CanvasFromDib(PatternCanvas* canvas, const void* bitmapHeader, void* pixels) {
    if (!canvas || !bitmapHeader) return 0;
    BITMAPINFOHEADER header;
    std::memcpy(&header, bitmapHeader, sizeof header);
    if (header.biBitCount != 8 || header.biCompression != BI_RGB) return 0;
    // Top-down or empty bitmaps would put row 0 outside the pixels.
    if (header.biWidth <= 0 || header.biHeight <= 0) return 0;
    int32_t stride = PatRawStride(header.biWidth);
    canvas->width = header.biWidth;
    canvas->height = header.biHeight;
    canvas->bits = static_cast<uint8_t*>(pixels);
    canvas->origin = (header.biHeight - 1) * stride;
    canvas->pitch = -stride;
    canvas->clipLeft = 0;
    canvas->clipTop = 0;
    canvas->clipRight = header.biWidth;
    canvas->clipBottom = header.biHeight;
    return 1;
}

// A bitmap cell's pixels go into an own raw block of the cell's size.
static int TakeCellIntoOwnMemory(int n) {
    Pattern* slot = &patternTable.slots[n];
    BITMAPINFOHEADER bitmap;
    std::memcpy(&bitmap, slot->header, sizeof bitmap);
    uint8_t table[1024] = {};
    std::memcpy(table, PatColourTable(slot), 4 * (size_t)PatColourCount(slot));
    const uint8_t* cell = slot->raw;
    int32_t bitmapStride = (bitmap.biBitCount * bitmap.biWidth + 31) / 32 * 4;
    if (!PatAllocRaw(table, n, -1)) return 0;
    uint8_t* own = slot->raw;
    int32_t stride = PatRawStride(slot->width);
    for (int row = 0; row < slot->height; row++)
        std::memcpy(own + static_cast<ptrdiff_t>(row) * stride, cell + static_cast<ptrdiff_t>(row) * bitmapStride,
                    slot->width);
    PatReleaseSource(n);  // clears `raw`; the resource goes with its last cell
    slot->raw = own;
    PatJoinOwnMemory(slot);
    return 1;
}

int PatTakeIntoOwnMemory(int n) {
    Pattern* slot = &patternTable.slots[n];
    switch (patternTable.sources[slot->source].kind) {
    case Bitmap:
        return TakeCellIntoOwnMemory(n);
    case ArchiveResource:
        if (slot->transparent != -1) return 1;  // its canvas is an own raw image
        if (!PatMakeRaw(n)) return 0;
        PatRebuildDAR(n);
        return patternTable.sources[slot->source].kind == OwnMemory;
    case ArchiveFile:
    case OwnMemory:
        return 1;
    }
    return 0;
}

int PatLock(PatternCanvas* canvas, int n) {
    if (!canvas || !PatOccupied(n)) return 0;
    if (!PatTakeIntoOwnMemory(n)) return 0;
    Pattern* slot = &patternTable.slots[n];
    if (slot->transparent == -1 && slot->image) {
        canvas->width = slot->width;
        canvas->height = slot->height;
        canvas->bits = slot->image;
        canvas->origin = 4;
        canvas->pitch = slot->pitch;
        canvas->clipLeft = 0;
        canvas->clipTop = 0;
        canvas->clipRight = slot->width;
        canvas->clipBottom = slot->height;
        return 1;
    }
    // Patterns with a transparent colour, and own patterns that have no DAR
    // image yet, are edited in their raw image.
    if (!slot->raw && !PatMakeRaw(n)) return 0;
    return CanvasFromDib(canvas, slot->header, slot->raw);
}

int PatUnlock(PatternCanvas* canvas, int n) {
    if (!canvas || !PatOccupied(n)) return 0;
    Pattern* slot = &patternTable.slots[n];
    if (!canvas->bits) return 0;
    if (canvas->bits != slot->image) {
        if (canvas->bits != slot->raw) return 0;
        PatRebuildDAR(n);
        return 1;
    }
    if (!slot->raw) return 1;
    switch (patternTable.sources[slot->source].kind) {
    case ArchiveResource:
    case ArchiveFile:
        PatDropRaw(n);
        PatMakeRaw(n);
        break;
    case OwnMemory:
        // The raw image would otherwise keep the pixels from before the
        // edit, and the next rebuild or device context would bring them back.
        PatDecodeIntoRaw(n);
        break;
    case Bitmap:
        break;
    }
    return 1;
}

int PatDropRaw(int n) {
    if (!PatOccupied(n)) return 0;
    Pattern* slot = &patternTable.slots[n];
    PatternSource* source = &patternTable.sources[slot->source];
    if (!slot->raw || (source->kind != ArchiveResource && source->kind != ArchiveFile)) return 0;
    PatFreeBlock(slot->header);
    slot->raw = nullptr;
    slot->header = source->base + 8;
    return 1;
}

int PatCreateLocked(PatternCanvas* canvas, int n, int width, int height, const void* colours, int fill,
                    int transparent) {
    if (n < 0) n = patternTable.usedSlots;
    if (n >= PATTERN_SLOTS || !canvas) return -1;
    if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return -1;
    // Copied now: the slot that lends its table may be the one released below.
    uint8_t table[1024] = {};
    if (!colours) {
        for (int i = patternTable.usedSlots - 1; i >= 0; i--)
            if (patternTable.slots[i].header) {
                const Pattern* lender = &patternTable.slots[i];
                std::memcpy(table, PatColourTable(lender), 4 * (size_t)PatColourCount(lender));
                colours = table;
                break;
            }
    }
    if (n < patternTable.usedSlots && patternTable.slots[n].header) PatFree(n);
    int mark = patternTable.usedSlots;
    if (n >= patternTable.usedSlots) {
        for (int i = patternTable.usedSlots; i <= n; i++) patternTable.slots[i].header = nullptr;
        mark = n + 1;
    }
    Pattern* slot = &patternTable.slots[n];
    slot->header = nullptr;
    slot->raw = nullptr;
    slot->image = nullptr;
    slot->source = 0;
    slot->reserved = 0;
    slot->width = static_cast<int16_t>(width);
    slot->height = static_cast<int16_t>(height);
    slot->drawHeight = static_cast<int16_t>(height);
    slot->drawTop = 0;
    slot->hotX = 0;
    slot->hotY = 0;
    slot->transparent = transparent;
    slot->pitch = 0;
    slot->surface = nullptr;
    if (!PatAllocRaw(colours, n, fill)) return -1;
    if (!CanvasFromDib(canvas, slot->header, slot->raw)) {
        PatFreeBlock(slot->header);
        slot->header = nullptr;
        slot->raw = nullptr;
        return -1;
    }
    if (patternTable.usedSlots < mark) patternTable.usedSlots = mark;
    PatJoinOwnMemory(slot);
    return n;
}

int PatCreate(int n, int width, int height, int fill, int transparent) {
    PatternCanvas canvas;
    int r = PatCreateLocked(&canvas, n, width, height, nullptr, fill, transparent);
    if (r == -1) return -1;
    PatUnlock(&canvas, r);
    return r;
}

void BlockCopy(void* dst, int dstPitch, const void* src, int srcPitch, int width, int rows) {
    if (width <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (; rows > 0; rows--, d += dstPitch, s += srcPitch) std::memmove(d, s, width);
}

void BlockFill(void* dst, int pitch, int width, int rows, int value) {
    if (width <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (; rows > 0; rows--, d += pitch) std::memset(d, value & 0xFF, width);
}

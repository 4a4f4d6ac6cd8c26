// Between the two forms of a pattern's pixels: encoding a raw image into a
// DAR image (runs), re-encoding after an edit, and decoding a DAR image into
// a fresh raw image.
//
// A raw image block is one allocation: a 40-byte bitmap header (8 bits per
// pixel, uncompressed, the pattern's width and height), the 256-entry colour
// table, then `height` rows of `width` rounded up to 4 bytes, bottom row
// first. The pattern's `header` points to the block, `raw` to its pixels.
#include <cstring>
#include "lumen/lumen.h"
#include "pattern/pattern_internal.h"
#include "pattern/pattern_texts.h"
#include "platform/win32/win32_kernel.h"
#include "render/render.h"

static int32_t HeaderField32(const void* header, int offset) {
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(header) + offset, 4);
    return value;
}
static int HeaderField16(const void* header, int offset) {
    uint16_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(header) + offset, 2);
    return value;
}

static int32_t RowBytes(int32_t pixels) { return (pixels + 7) & ~3; }

// First pass: the run words of every row into `runs`; the longest row's
// byte length into *longest. Returns whether any pixel was `transparent`.
static bool CountRuns(const uint8_t* src, int32_t srcPitch, int width, int height, int transparent, uint32_t* runs,
                      int32_t* longest) {
    bool found = false;
    *longest = 0;
    for (int row = 0; row < height; row++) {
        const uint8_t* pixel = src + static_cast<ptrdiff_t>(row) * srcPitch;
        uint16_t copy = 0, skip = 0;
        int32_t bytes = 0;
        for (int x = 0; x < width; x++) {
            if (pixel[x] == transparent) {
                found = true;
                if (copy > 0) {
                    *runs++ = static_cast<uint32_t>(copy) << 16 | skip;
                    bytes += RowBytes(copy);
                    copy = skip = 0;
                }
                skip++;
            } else {
                copy++;
            }
        }
        *runs++ = static_cast<uint32_t>(copy) << 16 | skip;
        bytes += RowBytes(copy);
        if (bytes > *longest) *longest = bytes;
    }
    return found;
}

// Second pass: the runs and their pixels, rows `pitch` bytes apart.
static void WriteRuns(const uint8_t* src, int32_t srcPitch, int width, int height, const uint32_t* runs, uint8_t* out,
                      int32_t pitch) {
    for (int row = 0; row < height; row++) {
        const uint8_t* pixel = src + static_cast<ptrdiff_t>(row) * srcPitch;
        uint8_t* dst = out + static_cast<ptrdiff_t>(row) * pitch;
        int x = 0, at = 0;
        while (x < width) {
            uint32_t word = *runs++;
            std::memcpy(dst + at, &word, 4);
            x += word & 0xFFFF;
            int copy = word >> 16;
            if (copy > 0) {
                std::memcpy(dst + at + 4, pixel + x, copy);
                x += copy;
                at += 4 + ((copy + 3) & ~3);
            } else {
                at += 4;
            }
        }
    }
}

static void WriteSingleRuns(const uint8_t* src, int32_t srcPitch, int width, int height, uint8_t* out,
                            int32_t pitch) {
    uint32_t word = static_cast<uint32_t>(width) << 16;
    for (int row = 0; row < height; row++) {
        uint8_t* dst = out + static_cast<ptrdiff_t>(row) * pitch;
        std::memcpy(dst, &word, 4);
        std::memcpy(dst + 4, src + static_cast<ptrdiff_t>(row) * srcPitch, width);
    }
}

int PatBuildDAR(Pattern* slot) {
    if (!slot || !slot->raw || !slot->header) return 0;
    int width = slot->width, height = slot->height, transparent = slot->transparent;
    int32_t previousPitch = slot->pitch;
    int32_t srcPitch = (HeaderField16(slot->header, 14) * HeaderField32(slot->header, 4) + 31) / 32 * 4;
    slot->pitch = srcPitch;

    uint32_t* runs = nullptr;
    int32_t rowBytes = RowBytes(width);
    if (transparent >= 0) {
        runs = static_cast<uint32_t*>(PatAllocBlock(static_cast<size_t>(width / 2 + 1) * height * 4));
        if (!runs) {
            LumenError(-3, kPatTextBuildDAR);
            slot->pitch = previousPitch;  // still the distance of the rows `image` holds
            return 0;
        }
        if (!CountRuns(slot->raw, srcPitch, width, height, transparent, runs, &rowBytes)) {
            PatFreeBlock(runs);
            runs = nullptr;
            rowBytes = RowBytes(width);
        }
    }
    uint8_t* image = static_cast<uint8_t*>(PatAllocBlock(static_cast<size_t>(height) * rowBytes));
    if (!image) {
        PatFreeBlock(runs);
        LumenError(-3, kPatTextBuildDAR);
        slot->pitch = previousPitch;
        return 0;
    }
    // The filler after each run and the tail after a row's last run are
    // never drawn, but they are stored: zero, not what the heap held.
    std::memset(image, 0, static_cast<size_t>(height) * rowBytes);
    if (runs) {
        WriteRuns(slot->raw, srcPitch, width, height, runs, image, rowBytes);
        PatFreeBlock(runs);
    } else {
        WriteSingleRuns(slot->raw, srcPitch, width, height, image, rowBytes);
    }
    slot->pitch = rowBytes;
    slot->image = image;
    return 1;
}

// The old DAR image stays until the new one exists, so a pattern whose
// rebuild runs out of memory is still drawn, from its last image.
void PatRebuildDAR(int n) {
    if (!PatOccupied(n)) return;
    Pattern* slot = &patternTable.slots[n];
    if (!slot->raw) return;
    uint8_t* old = slot->image;
    int32_t oldPitch = slot->pitch;
    if (!PatBuildDAR(slot)) {
        LumenError(-3, kPatTextRebuildDAR);
        slot->image = old;
        slot->pitch = oldPitch;
        return;
    }
    uint8_t* fresh = slot->image;
    switch (patternTable.sources[slot->source].kind) {
    case Bitmap:
    case OwnMemory:
        PatFreeBlock(old);
        break;
    case ArchiveResource:
    case ArchiveFile:
        slot->image = old;
        PatReleaseSource(n);  // the archive's block goes with its last pattern
        PatJoinOwnMemory(slot);
        break;
    }
    slot->image = fresh;
}

int PatAllocRaw(const void* colours, int n, int fill) {
    if (n < 0 || n >= PATTERN_SLOTS) return 0;
    Pattern* slot = &patternTable.slots[n];
    if (slot->width <= 0 || slot->height <= 0) return 0;
    size_t pixels = static_cast<size_t>(PatRawStride(slot->width)) * slot->height;
    uint8_t* block = static_cast<uint8_t*>(PatAllocBlock(pixels + PAT_RAW_PIXELS));
    if (!block) return 0;
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = slot->width;
    header.biHeight = slot->height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    std::memcpy(block, &header, 40);
    // A table or pixels nobody gave are zero, never what the allocator left.
    if (colours)
        std::memcpy(block + 40, colours, 1024);
    else
        std::memset(block + 40, 0, 1024);
    std::memset(block + PAT_RAW_PIXELS, fill >= 0 ? fill & 0xFF : 0, pixels);
    slot->header = block;
    slot->raw = block + PAT_RAW_PIXELS;
    return 1;
}

void PatDecodeIntoRaw(int n) {
    Pattern* slot = &patternTable.slots[n];
    size_t pixels = static_cast<size_t>(PatRawStride(slot->width)) * slot->height;
    std::memset(slot->raw, slot->transparent >= 0 ? slot->transparent & 0xFF : 0, pixels);
    if (!slot->image) return;
    PatternCanvas canvas;
    if (!CanvasFromDib(&canvas, slot->header, slot->raw)) return;
    PatPutParams params = {};
    params.pattern = n;
    params.mask = 0xFFFFFFFFu;
    PatPutCanvas(&canvas, &params);
}

int PatMakeRaw(int n) {
    if (!PatOccupied(n)) return 0;
    Pattern* slot = &patternTable.slots[n];
    if (slot->raw) return 1;
    if (!PatAllocRaw(PatColourTable(slot), n, slot->transparent)) return 0;
    PatDecodeIntoRaw(n);
    return 1;
}

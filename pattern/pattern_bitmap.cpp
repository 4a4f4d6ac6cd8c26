// Patterns cut from bitmap resources: a bitmap is split into equal cells,
// each cell registered as one pattern whose raw image lies inside the
// bitmap and whose DAR image is encoded at once.
//
// The bitmap is a packed device-independent bitmap: its header (the first
// 32-bit word is the header's size, 40 or more), the colour table (the
// header's colours-used count, or 2 to the power of the bit depth when that
// is 0 and the depth is 8 or less), three 32-bit masks when the compression
// is BI_BITFIELDS, then the rows, bottom row first, each padded to 4 bytes.
#include <cstring>
#include "lumen/lumen.h"
#include "pattern/pattern_internal.h"
#include "pattern/pattern_texts.h"
#include "platform/win32/win32_kernel.h"

struct FoundResource {
    void* data;
    HGLOBAL loaded;
    size_t size;
};

static bool FindInStore(const char* type, const char* name, FoundResource* found) {
    HMODULE module = patternTable.storeModule ? patternTable.storeModule : GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, name, type);
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded) return false;
    void* data = LockResource(loaded);
    if (!data) {
        FreeResource(loaded);
        return false;
    }
    *found = {data, loaded, SizeofResource(module, resource)};
    return true;
}

void* PatFindResource(const char* type, const char* name) {
    FoundResource found;
    return FindInStore(type, name, &found) ? found.data : nullptr;
}

// Where the pixels of a packed bitmap begin, or null when the bitmap is not
// one the cells can be cut from: 8 bits per pixel, uncompressed, bottom-up,
// and every row inside the resource (PatBuildDAR reads one byte per pixel).
static const uint8_t* BitmapPixels(const FoundResource& found, BITMAPINFOHEADER* header, int32_t* stride) {
    if (found.size < sizeof *header) return nullptr;
    std::memcpy(header, found.data, sizeof *header);
    if (header->biSize < 40 || header->biSize > found.size) return nullptr;
    if (header->biBitCount != 8 || (header->biCompression != BI_RGB && header->biCompression != BI_BITFIELDS))
        return nullptr;
    if (header->biWidth <= 0 || header->biWidth > INT16_MAX || header->biHeight <= 0) return nullptr;
    uint64_t colours = header->biClrUsed ? header->biClrUsed : 256;
    uint64_t offset = header->biSize + colours * 4 + (header->biCompression == BI_BITFIELDS ? 12 : 0);
    *stride = (header->biBitCount * header->biWidth + 31) / 32 * 4;
    if (colours > 256 || offset + static_cast<uint64_t>(*stride) * header->biHeight > found.size) return nullptr;
    return static_cast<const uint8_t*>(found.data) + offset;
}

static int EntryBitmap(const char* bitmap, int cellWidth, int cellHeight, int transparent) {
    int error = 0, start = patternTable.usedSlots, i = start;
    int j = PatSeekSource();
    FoundResource found = {};
    if (j >= PATTERN_SOURCES || patternTable.usedSlots >= PATTERN_SLOTS) {
        error = -2;
    } else if (!FindInStore(RT_BITMAP, bitmap, &found)) {
        error = -1;
    } else {
        BITMAPINFOHEADER header;
        int32_t stride;
        const uint8_t* pixels = BitmapPixels(found, &header, &stride);
        if (!pixels) {
            error = -1;  // not a bitmap the store can cut: as good as not there
        } else {
            int w = header.biWidth, h = header.biHeight;
            if (cellWidth == 0) cellWidth = w;
            if (cellHeight == 0) cellHeight = h;
            PatternSource* source = &patternTable.sources[j];
            source->refCount = 0;
            source->kind = Bitmap;
            source->resource = found.loaded;
            source->base = static_cast<uint8_t*>(found.data);
            // Negative cell sizes fit nowhere, like cells larger than the bitmap.
            for (int y = 0; cellWidth > 0 && cellHeight > 0 && y < h && h - y >= cellHeight && !error;
                 y += cellHeight) {
                for (int x = 0; x < w && w - x >= cellWidth; x += cellWidth) {
                    if (i >= PATTERN_SLOTS) {
                        error = -2;
                        break;
                    }
                    patternTable.usedSlots = i;
                    Pattern* slot = &patternTable.slots[i];
                    slot->source = static_cast<uint16_t>(j);
                    slot->header = found.data;
                    slot->image = nullptr;
                    slot->raw = const_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(h - y - cellHeight) * stride +
                                x;
                    slot->width = static_cast<int16_t>(cellWidth);
                    slot->height = slot->drawHeight = static_cast<int16_t>(cellHeight);
                    slot->drawTop = slot->hotX = slot->hotY = slot->reserved = 0;
                    slot->transparent = transparent;
                    slot->surface = nullptr;
                    if (!PatBuildDAR(slot)) {
                        slot->header = nullptr;  // never counted: leave no half pattern behind
                        slot->raw = nullptr;
                        error = -3;
                        break;
                    }
                    i++;
                    source->refCount++;
                }
            }
            if (!error) {
                if (i > start && j == PatUsedSources()) patternTable.usedSources = j + 1;
                patternTable.usedSlots = i;
                if (i == start) FreeResource(found.loaded);  // no cell holds it
                return start;
            }
        }
    }
    if (i > start) {
        patternTable.usedSlots = i;
        PatFreeFrom(start);  // the resource goes with the last cell
    } else {
        patternTable.usedSlots = start;
        if (found.loaded) FreeResource(found.loaded);
    }
    char text[300];
    if (IS_INTRESOURCE(bitmap))
        wsprintfA(text, kPatTextEntryID, static_cast<int>(reinterpret_cast<uintptr_t>(bitmap)));
    else {
        char name[260];
        std::strncpy(name, bitmap, sizeof name - 1);
        name[sizeof name - 1] = 0;
        wsprintfA(text, kPatTextEntryName, name);
    }
    LumenError(error, text);
    return -1;
}

int PatEntryID(const char* bitmap, int cellWidth, int cellHeight, int transparent) {
    return EntryBitmap(bitmap, cellWidth, cellHeight, transparent);
}

int PatEntryName(const char* bitmap, int cellWidth, int cellHeight, int transparent) {
    return EntryBitmap(bitmap, cellWidth, cellHeight, transparent);
}

int PatEntryBitmap(const char* bitmap, int transparent) { return EntryBitmap(bitmap, 0, 0, transparent); }

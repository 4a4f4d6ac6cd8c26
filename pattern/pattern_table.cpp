// The pattern table: 2048 slots, the sources that own their memory, and the
// release of patterns. Every other part of the store fills slots; only this
// file empties them.
#include <cstring>
#include "pattern/pattern_internal.h"
#include "platform/win32/win32_kernel.h"

// Keeps the pattern slots and a reference count for each source of their memory, and frees both
// together. Entry 0 stands for the store's own blocks, while higher entries stand for bitmaps and
// archives shared by several slots. PatFree first lets PatReleaseSource drop the slot's count and
// clear the pointers that belong to the source, then frees whatever pointers are left as the
// slot's own. Both used counts are high-water marks, trimmed when the top entry becomes empty.
PatternTable patternTable = {{}, 0, {}, 1, nullptr};

// A request for 0 bytes is raised to 4, so null can only mean failure.
void* PatAllocBlock(size_t bytes) {
    HGLOBAL handle = GlobalAlloc(GMEM_FIXED, bytes ? bytes : 4);
    if (!handle) return nullptr;
    void* block = GlobalLock(handle);
    if (!block) GlobalFree(handle);
    return block;
}

void PatFreeBlock(void* block) {
    if (!block) return;
    HGLOBAL handle = GlobalHandle(block);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

int PatUsedSources(void) { return patternTable.usedSources < 1 ? 1 : patternTable.usedSources; }

// The result is not reserved: usedSources and the entry's count stay as they were.
int PatSeekSource(void) {
    int used = PatUsedSources();
    for (int j = 1; j < used; j++)
        if (patternTable.sources[j].refCount == 0) return j;
    return used;
}

// A source the slot had before is not released here, so its count must already have been dropped.
void PatJoinOwnMemory(Pattern* slot) {
    slot->source = 0;
    patternTable.sources[0].refCount++;
    patternTable.sources[0].kind = OwnMemory;
}

bool PatOccupied(int n) { return n >= 0 && n < patternTable.usedSlots && patternTable.slots[n].header; }

uint8_t* PatColourTable(const Pattern* slot) {
    uint8_t* header = static_cast<uint8_t*>(slot->header);
    uint32_t distance;
    std::memcpy(&distance, header, 4);
    return header + distance;
}

// With biClrUsed 0, 4 bits give 16 and 24 bits give 0; a biClrUsed of 300 is cut to 256.
int PatColourCount(const Pattern* slot) {
    const uint8_t* header = static_cast<const uint8_t*>(slot->header);
    uint32_t distance;
    std::memcpy(&distance, header, 4);
    if (distance < 40) return 256;  // an archive's colour header: its table is whole
    BITMAPINFOHEADER info;
    std::memcpy(&info, header, sizeof info);
    if (info.biClrUsed) return info.biClrUsed < 256 ? (int)info.biClrUsed : 256;
    return info.biBitCount <= 8 ? 1 << info.biBitCount : 0;
}

// Must run once per pattern, since each call drops the count without checking that the slot is
// occupied.
void PatReleaseSource(int n) {
    if (n < 0 || n >= PATTERN_SLOTS) return;
    Pattern* slot = &patternTable.slots[n];
    int entry = slot->source;
    PatternSource* e = &patternTable.sources[entry];
    bool last = --e->refCount == 0;
    if (last && entry != 0 && patternTable.usedSources - entry == 1) {
        patternTable.usedSources = entry;
        // Entries freed earlier below the top go too: with 4 in use and entry 2 already empty,
        // releasing entry 3 leaves 2.
        while (patternTable.usedSources > 1 && patternTable.sources[patternTable.usedSources - 1].refCount == 0)
            patternTable.usedSources--;
    }
    switch (e->kind) {
    case Bitmap:
        if (last) FreeResource(e->resource);
        // The pixels belong to the resource, and a pointer left here would make PatFree free them
        // as a block.
        slot->raw = nullptr;
        break;
    case ArchiveResource:
        slot->image = nullptr;
        break;
    case ArchiveFile:
        if (last) PatFreeBlock(e->base);
        slot->image = nullptr;
        break;
    case OwnMemory:
        break;
    }
}

void PatFree(int n) {
    if (!PatOccupied(n)) return;
    Pattern* slot = &patternTable.slots[n];
    PatReleaseSource(n);
    if (slot->raw) {
        PatFreeBlock(slot->header);  // the own raw block holds the raw image too
        slot->raw = nullptr;
    }
    if (slot->image) {
        PatFreeBlock(slot->image);
        slot->image = nullptr;
    }
    slot->header = nullptr;
    if (n == patternTable.usedSlots - 1) {
        patternTable.usedSlots = n;
        // With only slots 0 and 3 occupied, freeing slot 3 brings usedSlots from 4 down to 1.
        while (patternTable.usedSlots > 0 && !patternTable.slots[patternTable.usedSlots - 1].header)
            patternTable.usedSlots--;
    }
}

void PatFreeFrom(int first) {
    if (first < 0) first = 0;
    while (patternTable.usedSlots > first) {
        int top = patternTable.usedSlots - 1;
        if (patternTable.slots[top].header)
            PatFree(top);
        else
            patternTable.usedSlots = top;  // never spin on a top slot that is already empty
    }
}

// Blocks must be freed before the table is cleared, as their only recorded addresses are in it.
void PatResetStore(void) {
    PatFreeFrom(0);
    std::memset(&patternTable, 0, sizeof patternTable);
    patternTable.usedSources = 1;
}

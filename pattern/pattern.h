// The pattern store: 2048 numbered pattern slots, the sources that own their
// memory, DAR archives, raw images, bitmap cells and pixel access.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/win32/win32_types.h"

struct IDirectDrawSurface;

enum SourceKind : int32_t { Bitmap = 0, ArchiveResource = 1, ArchiveFile = 2, OwnMemory = 3 };

// One slot. `header` null marks an empty slot.
struct Pattern {
    void* header;      // colour header: first 32-bit word = distance to the 256-entry colour table
    uint8_t* image;    // DAR image: rows of runs, bottom row first, `pitch` bytes apart
    uint8_t* raw;      // raw 8-bit rows, bottom row first; null when none
    uint16_t source;   // index of the PatternSource owning the memory
    int16_t reserved;  // always 0
    int16_t width;
    int16_t drawHeight;
    int16_t drawTop;  // always 0
    int16_t height;
    int16_t hotX;
    int16_t hotY;
    int32_t pitch;
    int32_t transparent;  // colour index not drawn, -1 for none
    IDirectDrawSurface* surface;
};

struct PatternSource {
    int32_t refCount;  // 0: free
    SourceKind kind;
    HGLOBAL resource;  // loaded-resource handle of an ArchiveResource archive
    uint8_t* base;     // start of the archive image
};

#define PATTERN_SLOTS 2048
#define PATTERN_SOURCES 32

struct PatternTable {
    Pattern slots[PATTERN_SLOTS];
    int32_t usedSlots;  // one past the highest occupied slot
    PatternSource sources[PATTERN_SOURCES];
    int32_t usedSources;  // one past the highest entry in use among 1..31; starts at 1
    HMODULE storeModule;
};

// The store's one instance (zero at start; usedSources is treated as 1 while 0).
extern PatternTable patternTable;

// Writable 8-bit pixels: pixel (x, y) lies at bits + origin + y * pitch + x.
struct PatternCanvas {
    int32_t width;
    int32_t height;
    uint8_t* bits;
    int32_t origin;
    int32_t pitch;
    int32_t clipLeft;
    int32_t clipTop;
    int32_t clipRight;
    int32_t clipBottom;
};

// GDI drawing onto a pattern through a memory device context.
struct PatternDC {
    int32_t selected;  // pattern in the DC, -1 for none
    HDC dc;
    HBITMAP bitmap;
    HBITMAP defaultBitmap;
    HPALETTE palette;
};

// Archives (DAR)
int PatEntryDARFile(int first, int count, const char* path);
int PatEntryDAR(int first, int count, HINSTANCE module, const char* name, const char* type, HGLOBAL* resourceHandle);
// Trusts the archive's own length (for archives the program itself holds).
int PatEntryDARMemory(int first, int count, SourceKind kind, const void* archive);
// The same for an archive of `size` bytes: a record that does not lie wholly
// inside them, or whose rows are not sound runs, ends the registration there.
int PatEntryDARMemorySized(int first, int count, SourceKind kind, const void* archive, size_t size);
void* PatLoadFile(const char* path, int* size);
void PatFreeFile(void* block);

// What the archive reader makes of one record, for tools that show archives.
#define DAR_MAGIC "DAR:8"
#define DAR_PALETTE_OFFSET 12
#define DAR_RECORDS_OFFSET 1036
enum DarFault : int32_t {
    DarSound = 0,
    DarHeaderOutside,    // the record header runs past the end of the archive
    DarHeaderTooShort,   // version 1 header length below 8
    DarRowsMisaligned,   // rows do not start on a multiple of 4
    DarBadWidth,         // width 0 or below (or above 32767)
    DarBadHeight,        // height 0 or below
    DarBadDrawHeight,    // drawn rows below 0 or above height
    DarBadPitch,         // pitch 0 or not a multiple of 4
    DarRowsOutside,      // height x pitch runs past the end of the archive
    DarRunsWrong,        // a row's runs do not cover width within pitch
    DarOpaqueNotSingle,  // no transparent colour, but a row is not one run
};
struct DarRecord {
    size_t offset;         // archive offset of the record
    size_t rowsOffset;     // archive offset of its rows
    size_t next;           // archive offset of the next record
    int32_t headerLength;  // L of version 1; 6 for version 0 (its fields after the length word)
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t transparent;
    int32_t hotX;
    int32_t hotY;
    int32_t drawHeight;
    int32_t faultRow;  // the stored row whose runs are wrong, else -1
};
// Reads and checks the record at `offset` of an archive of `size` bytes.
DarFault PatReadDARRecord(const uint8_t* archive, size_t size, int version, size_t offset, DarRecord* record);
const char* PatDARFaultText(DarFault fault);

// The table
void PatFree(int n);
void PatFreeFrom(int first);
void PatReleaseSource(int n);
// Empties the store and puts its counters back as at program start (tests).
void PatResetStore(void);

// Building images and bitmap patterns
int PatBuildDAR(Pattern* slot);
void PatRebuildDAR(int n);
int PatAllocRaw(const void* colours, int n, int fill);
int PatMakeRaw(int n);
int PatOpenDC(PatternDC* dc);
int PatSelectDC(PatternDC* dc, int n);
void PatCloseDC(PatternDC* dc);
BITMAPINFOHEADER* DibCreate(int bitsPerPixel, int width, int height);
void DibMapToPalette(BITMAPINFOHEADER* bitmap, HPALETTE palette);
int PatEntryID(const char* bitmap, int cellWidth, int cellHeight, int transparent);
int PatEntryName(const char* bitmap, int cellWidth, int cellHeight, int transparent);
int PatEntryBitmap(const char* bitmap, int transparent);
void* PatFindResource(const char* type, const char* name);

// Pixel access
int PatLock(PatternCanvas* canvas, int n);
int PatUnlock(PatternCanvas* canvas, int n);
int CanvasFromDib(PatternCanvas* canvas, const void* bitmapHeader, void* pixels);
int PatDropRaw(int n);
int PatCreateLocked(PatternCanvas* canvas, int n, int width, int height, const void* colours, int fill,
                    int transparent);
int PatCreate(int n, int width, int height, int fill, int transparent);
void BlockCopy(void* dst, int dstPitch, const void* src, int srcPitch, int width, int rows);
void BlockFill(void* dst, int pitch, int width, int rows, int value);

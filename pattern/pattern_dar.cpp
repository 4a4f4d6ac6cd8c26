// DAR archives: reading them from files, resources and memory, and
// registering their records into the pattern table.
//
// The archive, all numbers little-endian:
//   0     5     "DAR:8"
//   5     1     version: 0 or 1
//   6     2     count of records (unsigned)
//   8     4     distance from here to the palette: 4. Offset 8 is every
//               archive pattern's colour header, and whoever wants a
//               pattern's colours adds this distance to it: an archive that
//               gives any other distance is refused like a wrong magic.
//   12    1024  palette: 256 x (blue, green, red, 0)
//   1036  ...   the records, back to back.
// A version 0 record is width, height, pitch, transparent (16 bits each;
// height and transparent signed, transparent -1 for none), then the rows.
// A version 1 record starts with L, the bytes from after L up to the rows;
// then the same four fields, and when L >= 14 hotX, hotY and drawHeight.
// Anything else before the rows is skipped. Rows start on a multiple of 4
// (a writer uses L = 14).
//
// The rows are the DAR image: `height` rows of `pitch` bytes, bottom row
// first. A row is a sequence of runs; a run is a 32-bit word (low half:
// pixels skipped, high half: pixels copied) followed by the copied pixels,
// padded to a multiple of 4. The runs of a row cover exactly `width` pixels.
// A pattern without a transparent colour has one run (skip 0, copy width)
// per row, so its pixel x of row r lies at byte 4 + r * pitch + x.
//
// The renderer trusts every run it is given, so the reader checks what it
// registers: a record whose header or rows reach past the archive's end, or
// whose rows are not runs as above, ends the registration; the whole records
// before it are registered.
#include <climits>
#include <cstring>
#include "lumen/lumen.h"
#include "pattern/pattern_internal.h"
#include "pattern/pattern_texts.h"
#include "platform/win32/win32_kernel.h"

static int ReadU16(const uint8_t* p) { return p[0] | p[1] << 8; }
static int ReadS16(const uint8_t* p) { return static_cast<int16_t>(ReadU16(p)); }
static uint32_t ReadU32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The header checks: everything but the runs.
static DarFault ReadRecordHeader(const uint8_t* archive, size_t size, int version, size_t offset, DarRecord* r) {
    std::memset(r, 0, sizeof *r);
    r->offset = offset;
    r->faultRow = -1;
    const uint8_t* fields;
    if (version == 0) {
        if (offset > size || size - offset < 8) return DarHeaderOutside;
        fields = archive + offset;
        r->headerLength = 6;
        r->rowsOffset = offset + 8;
    } else {
        if (offset > size || size - offset < 2) return DarHeaderOutside;
        r->headerLength = ReadU16(archive + offset);
        if (r->headerLength < 8) return DarHeaderTooShort;
        if (size - offset - 2 < static_cast<size_t>(r->headerLength)) return DarHeaderOutside;
        fields = archive + offset + 2;
        r->rowsOffset = offset + 2 + r->headerLength;
    }
    r->width = ReadS16(fields);
    r->height = ReadS16(fields + 2);
    r->pitch = ReadU16(fields + 4);
    r->transparent = ReadS16(fields + 6);
    r->drawHeight = r->height;
    if (version == 1 && r->headerLength >= 14) {
        r->hotX = ReadS16(fields + 8);
        r->hotY = ReadS16(fields + 10);
        r->drawHeight = ReadS16(fields + 12);
    }
    r->next = r->rowsOffset + static_cast<size_t>(r->height > 0 ? r->height : 0) * r->pitch;
    if (r->width <= 0) return DarBadWidth;
    if (r->height <= 0) return DarBadHeight;
    if (r->drawHeight < 0 || r->drawHeight > r->height) return DarBadDrawHeight;
    if (r->pitch == 0 || r->pitch % 4) return DarBadPitch;
    if (reinterpret_cast<uintptr_t>(archive + r->rowsOffset) % 4) return DarRowsMisaligned;
    if (size - r->rowsOffset < static_cast<size_t>(r->height) * r->pitch) return DarRowsOutside;
    return DarSound;
}

// Walks every row's runs as the renderer would, inside the pitch.
static DarFault CheckRows(const uint8_t* archive, DarRecord* r) {
    for (int row = 0; row < r->height; row++) {
        const uint8_t* bytes = archive + r->rowsOffset + static_cast<size_t>(row) * r->pitch;
        if (r->transparent == -1) {
            if (4 + r->width > r->pitch || ReadU32(bytes) != static_cast<uint32_t>(r->width) << 16) {
                r->faultRow = row;
                return DarOpaqueNotSingle;
            }
            continue;
        }
        int x = 0, at = 0;
        while (x < r->width) {
            if (r->pitch - at < 4) break;
            uint32_t word = ReadU32(bytes + at);
            int skip = word & 0xFFFF, copy = word >> 16;
            if (skip + copy > r->width - x || copy > r->pitch - at - 4) break;
            // The puts end a row at a run that copies nothing: only the last may.
            if (copy == 0 && skip != r->width - x) break;
            x += skip + copy;
            at += 4 + ((copy + 3) & ~3);
        }
        if (x != r->width) {
            r->faultRow = row;
            return DarRunsWrong;
        }
    }
    return DarSound;
}

DarFault PatReadDARRecord(const uint8_t* archive, size_t size, int version, size_t offset, DarRecord* record) {
    DarFault fault = ReadRecordHeader(archive, size, version, offset, record);
    return fault != DarSound ? fault : CheckRows(archive, record);
}

const char* PatDARFaultText(DarFault fault) {
    switch (fault) {
    case DarSound:
        return "sound";
    case DarHeaderOutside:
        return "record header runs past the end of the archive";
    case DarHeaderTooShort:
        return "header length below 8";
    case DarRowsMisaligned:
        return "rows do not start on a multiple of 4";
    case DarBadWidth:
        return "width is 0 or below";
    case DarBadHeight:
        return "height is 0 or below";
    case DarBadDrawHeight:
        return "drawn rows below 0 or above the height";
    case DarBadPitch:
        return "pitch is 0 or not a multiple of 4";
    case DarRowsOutside:
        return "rows run past the end of the archive";
    case DarRunsWrong:
        return "a row's runs do not cover the width within the pitch";
    case DarOpaqueNotSingle:
        return "no transparent colour but a row is not one run";
    }
    return "unknown fault";
}

// Whether releasing slots first .. first + count - 1 would free a source entry.
static bool ReleaseFreesSource(int first, int count) {
    int held[PATTERN_SOURCES] = {};
    int end = first + count < patternTable.usedSlots ? first + count : patternTable.usedSlots;
    for (int n = first; n < end; n++)
        if (patternTable.slots[n].header) held[patternTable.slots[n].source]++;
    for (int j = 1; j < PATTERN_SOURCES; j++)
        if (held[j] && held[j] == patternTable.sources[j].refCount) return true;
    return false;
}

int PatEntryDARMemorySized(int first, int count, SourceKind kind, const void* archive, size_t size) {
    const uint8_t* a = static_cast<const uint8_t*>(archive);
    if (!a || size < 8 || std::memcmp(a, DAR_MAGIC, 5) != 0) return 0;
    int version = a[5];
    int stored = ReadU16(a + 6);
    if (count > stored) count = stored;
    if (count <= 0) return 0;
    if (version > 1) {
        LumenError(-7, kPatTextEntryDARMemory);
        return 0;
    }
    if (size < 12 || ReadU32(a + 8) != 4) return 0;
    // Slot numbers outside the table are the caller's mistake; never write there.
    if (first < 0 || first >= PATTERN_SLOTS) return 0;
    if (count > PATTERN_SLOTS - first) count = PATTERN_SLOTS - first;

    int whole = 0;
    size_t offset = DAR_RECORDS_OFFSET;
    DarRecord record;
    for (; whole < count; whole++) {
        if (PatReadDARRecord(a, size, version, offset, &record) != DarSound) break;
        offset = record.next;
    }
    if (whole == 0) return 0;
    count = whole;

    // Refuse before touching a slot when no source entry is free or freed.
    if (PatSeekSource() >= PATTERN_SOURCES && !ReleaseFreesSource(first, count)) return 0;
    for (int n = first; n < first + count; n++) PatFree(n);
    if (patternTable.usedSlots < first + count) {
        for (int n = patternTable.usedSlots; n < first + count; n++) patternTable.slots[n].header = nullptr;
        patternTable.usedSlots = first + count;
    }
    int j = PatSeekSource();
    PatternSource* e = &patternTable.sources[j];
    e->refCount = count;
    e->kind = kind;
    e->resource = nullptr;
    e->base = const_cast<uint8_t*>(a);

    offset = DAR_RECORDS_OFFSET;
    for (int k = 0; k < count; k++) {
        ReadRecordHeader(a, size, version, offset, &record);
        Pattern* slot = &patternTable.slots[first + k];
        slot->header = const_cast<uint8_t*>(a + 8);
        slot->image = const_cast<uint8_t*>(a + record.rowsOffset);
        slot->raw = nullptr;
        slot->source = static_cast<uint16_t>(j);
        slot->reserved = 0;
        slot->width = static_cast<int16_t>(record.width);
        slot->drawHeight = static_cast<int16_t>(record.drawHeight);
        slot->drawTop = 0;
        slot->height = static_cast<int16_t>(record.height);
        slot->hotX = static_cast<int16_t>(record.hotX);
        slot->hotY = static_cast<int16_t>(record.hotY);
        slot->pitch = record.pitch;
        slot->transparent = record.transparent;
        slot->surface = nullptr;
        offset = record.next;
    }
    if (j == PatUsedSources()) patternTable.usedSources = j + 1;
    return count;
}

int PatEntryDARMemory(int first, int count, SourceKind kind, const void* archive) {
    return PatEntryDARMemorySized(first, count, kind, archive, SIZE_MAX);
}

void* PatLoadFile(const char* path, int* size) {
    OFSTRUCT info;
    HFILE file = OpenFile(path, &info, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) {
        char shortened[900], text[1024];
        std::strncpy(shortened, path, sizeof shortened - 1);
        shortened[sizeof shortened - 1] = 0;
        wsprintfA(text, kPatTextOpenFailed, shortened, static_cast<long>(GetLastError()));
        LumenError(-4, text);
        return nullptr;
    }
    LONG length = _llseek(file, 0, FILE_END);
    _llseek(file, 0, FILE_BEGIN);
    if (length < 0) {
        LumenError(-4, path);
        _lclose(file);
        return nullptr;
    }
    void* block = PatAllocBlock(static_cast<size_t>(length));
    if (!block) {
        LumenError(-3, path);
        _lclose(file);
        return nullptr;
    }
    if (_hread(file, block, length) < length) {
        LumenError(-4, path);
        PatFreeBlock(block);
        _lclose(file);
        return nullptr;
    }
    _lclose(file);
    if (size) *size = length;
    return block;
}

void PatFreeFile(void* block) { PatFreeBlock(block); }

int PatEntryDARFile(int first, int count, const char* path) {
    if (first + count > PATTERN_SLOTS) {
        LumenError(-2, kPatTextEntryDARFile);
        count = PATTERN_SLOTS - first;
        if (count <= 0) return 0;
    }
    int size = 0;
    void* block = PatLoadFile(path, &size);
    if (!block) return 0;
    int n = PatEntryDARMemorySized(first, count, ArchiveFile, block, static_cast<size_t>(size));
    if (n <= 0) PatFreeFile(block);
    return n;
}

int PatEntryDAR(int first, int count, HINSTANCE module, const char* name, const char* type, HGLOBAL* resourceHandle) {
    if (resourceHandle) *resourceHandle = nullptr;  // a caller that reads it after a refusal reads null
    if (first + count > PATTERN_SLOTS) {
        LumenError(-2, kPatTextEntryDAR);
        count = PATTERN_SLOTS - first;
        if (count <= 0) return 0;
    }
    if (!patternTable.storeModule) patternTable.storeModule = module;
    HRSRC found = FindResourceA(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    if (!loaded) {
        char text[300];
        if (IS_INTRESOURCE(name))
            wsprintfA(text, kPatTextResourceNumber, static_cast<int>(reinterpret_cast<uintptr_t>(name)));
        else
            wsprintfA(text, "%.280s", name);
        LumenError(-1, text);
        return 0;
    }
    int n = 0;
    if (const void* data = LockResource(loaded)) {
        n = PatEntryDARMemorySized(first, count, ArchiveResource, data, SizeofResource(module, found));
        if (n > 0) patternTable.sources[patternTable.slots[first].source].resource = loaded;
    }
    if (resourceHandle) *resourceHandle = loaded;
    return n;
}

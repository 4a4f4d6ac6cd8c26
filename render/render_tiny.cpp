// Tiny patterns (a snowflake: at most 8 x 8) put whole across by RopCopy 1:1.
// Walking a 5 x 5 flake's runs costs more than drawing it, so each such
// pattern is decoded once into a pixel word and a mask word per row; a put
// that lies wholly inside the clip rectangle is then one read, merge and
// write of 8 bytes per row, with no job, no clipping and no run walk.
//
// A decoded form holds a copy of the DAR bytes it came from and is used only
// while the pattern's rows still hold exactly those bytes at the same place:
// however a pattern changes (rebuilt, unlocked, freed, its slot reused, its
// image written in place), the next put decodes it afresh.
#include <cstring>
#include <emmintrin.h>
#include "render/render_internal.h"

namespace {

constexpr int kTinySide = 8;
constexpr int kTinyBytes = 128;  // drawn rows x pitch that a form may copy
constexpr int kForms = 8;        // cached forms, by pattern number modulo 8

struct TinyForm {
    int32_t n = -1;  // -1: empty
    const uint8_t* rows = nullptr;  // the first drawn row, in storage order
    int32_t pitch = 0, bytes = 0;
    int16_t width = 0, drawHeight = 0, hotX = 0, hotY = 0;
    bool usable = false;  // false: too big to decode (known from the sizes alone)
    alignas(8) uint8_t copy[kTinyBytes];
    uint64_t keep[kTinySide];    // per stored row: the bytes the put leaves
    uint64_t colour[kTinySide];  // per stored row: the pixels it writes, 0 elsewhere
};
TinyForm forms[kForms];

// Whether `bytes` (16 to kTinyBytes) bytes at a and b are the same: 16
// bytes a time, the last 16 overlapping the others.
bool SameBytes(const uint8_t* a, const uint8_t* b, int32_t bytes) {
    auto differ = [&](int32_t at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    };
    __m128i any = differ(bytes - 16);
    for (int32_t i = 0; i + 16 < bytes; i += 16) any = _mm_or_si128(any, differ(i));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// One stored row as RopCopy's tiny walk draws it: the runs left to right,
// cut at the pattern's width, a copy of 0 ending the row. False when the
// runs reach past the row's pitch (then the form is not made).
bool DecodeRow(const uint8_t* row, int32_t pitch, int32_t width, uint64_t* keep, uint64_t* colour) {
    const uint8_t* end = row + pitch;
    const uint8_t* run = row;
    uint64_t mask = 0, pixels = 0;
    int32_t o = 0;
    for (;;) {
        if (run + 4 > end) return false;
        uint32_t word;
        std::memcpy(&word, run, 4);
        const int32_t skip = static_cast<int32_t>(word & 0xFFFF), copy = static_cast<int32_t>(word >> 16);
        o += skip;
        if (o >= width || copy == 0) break;
        const int32_t n = std::min(copy, width - o);
        if (run + 4 + n > end) return false;
        for (int32_t k = 0; k < n; k++) {
            mask |= uint64_t{0xFF} << (8 * (o + k));
            pixels |= uint64_t{run[4 + k]} << (8 * (o + k));
        }
        o += n;
        if (o >= width) break;
        run += (4 + copy + 3) & ~3;
    }
    *keep = ~mask;
    *colour = pixels;
    return true;
}

// Decodes pattern n (drawn rows from `rows`) into its form; false when it
// cannot have one.
__attribute__((noinline)) bool Decode(TinyForm* f, int32_t n, const Pattern* pattern, const uint8_t* rows) {
    f->n = -1;
    const int32_t pitch = pattern->pitch;
    const int64_t bytes = static_cast<int64_t>(pattern->drawHeight) * pitch;
    const bool usable = pattern->width <= kTinySide && pattern->drawHeight > 0 &&
                        pattern->drawHeight <= kTinySide && pitch > 0 && bytes >= 16 && bytes <= kTinyBytes;
    if (usable) {
        for (int32_t r = 0; r < pattern->drawHeight; r++)
            if (!DecodeRow(rows + static_cast<ptrdiff_t>(r) * pitch, pitch, pattern->width, &f->keep[r], &f->colour[r]))
                return false;  // rows no store writes: left to the run walk, not cached
        std::memcpy(f->copy, rows, static_cast<size_t>(bytes));
    }
    f->n = n;
    f->rows = rows;
    f->pitch = pitch;
    f->bytes = static_cast<int32_t>(bytes);
    f->width = pattern->width;
    f->drawHeight = pattern->drawHeight;
    f->hotX = pattern->hotX;
    f->hotY = pattern->hotY;
    f->usable = usable;
    return usable;
}

}  // namespace

int PutTiny(LumenDisplay* display, int x, int y, int n) {
    if (static_cast<unsigned>(n) >= PATTERN_SLOTS) return -1;
    const Pattern* pattern = &patternTable.slots[n];
    if (!pattern->header || !pattern->image) return -1;
    const uint8_t* rows = pattern->image + static_cast<ptrdiff_t>(PutFirstRow(pattern)) * pattern->pitch;
    TinyForm& f = forms[n & (kForms - 1)];
    if (f.n != n || f.rows != rows || f.pitch != pattern->pitch || f.width != pattern->width ||
        f.drawHeight != pattern->drawHeight || f.hotX != pattern->hotX || f.hotY != pattern->hotY) {
        if (!Decode(&f, n, pattern, rows)) return -1;
    } else if (!f.usable) {
        return -1;
    } else if (!SameBytes(f.copy, rows, f.bytes) && !Decode(&f, n, pattern, rows)) {
        return -1;
    }
    // Wholly inside the clip rectangle and the display, with the 8 bytes
    // read and written back from the left edge too.
    const int64_t left = static_cast<int64_t>(x) - f.hotX, top = static_cast<int64_t>(y) - f.hotY;
    const RECT& clip = display->clipRect;
    if (left < clip.left || left + 8 > std::min<int64_t>(clip.right, display->width) || top < clip.top ||
        top + f.drawHeight > std::min<int64_t>(clip.bottom, display->height))
        return -1;
    if (!PutLock(display)) return 0;
    // Only now, locked, are pixels and pitch good to use.
    const ptrdiff_t step = -static_cast<ptrdiff_t>(display->pitch);
    uint8_t* dst = display->pixels + static_cast<ptrdiff_t>(display->topRowOffset + (top + f.drawHeight - 1) *
                                                                                          display->pitch + left);
    // A pattern whose image lies in the rows drawn would be read as it is
    // being overwritten: that is the run walk's to do.
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(dst), image = reinterpret_cast<uintptr_t>(rows);
    const uintptr_t upper = reinterpret_cast<uintptr_t>(dst + (f.drawHeight - 1) * step);
    const uintptr_t lowest = std::min(bottom, upper), highest = std::max(bottom, upper) + 8;
    if (image < highest && lowest < image + static_cast<uintptr_t>(f.bytes)) {
        PutUnlock(display);
        return -1;
    }
    for (int32_t r = 0; r < f.drawHeight; r++, dst += step) {
        uint64_t d;
        std::memcpy(&d, dst, 8);
        d = (d & f.keep[r]) | f.colour[r];
        std::memcpy(dst, &d, 8);
    }
    PutUnlock(display);
    return 1;
}

// What the puts and the wave effects share and show nobody else: one
// PatPutCanvas put after clipping, and the small rules all puts follow.
#pragma once
#include <algorithm>
#include <cstdint>
#include "lumen/lumen.h"
#include "render/render.h"

// A put's plan once the pattern's rectangle is clipped. Edges are kept in
// 64 bits so that no position near the ends of the int range wraps.
struct PutPlan {
    BlitJob job;  // filled up to skipRows, `src` at the first visible row
    const PatternCanvas* canvas;
    const PatPutParams* params;
    const Pattern* pattern;
    const uint8_t* first;                  // the first visible source row (S)
    int64_t skippedRows;                   // drawn rows between the first drawn row and S
    int64_t left0, right0, top0, bottom0;  // the pattern's rectangle
    int64_t left, right, top, bottom;      // its visible part
    int64_t jobX;                          // the job's x before it is narrowed to 32 bits
    int32_t zoomY;                         // the vertical zoom in effect: 256 when off
};

// The pattern a put may draw: a number within the table, an occupied slot and
// a DAR image to read (a pattern whose rebuild failed has none). Null otherwise.
inline const Pattern* PutPattern(int n) {
    if (static_cast<unsigned>(n) >= PATTERN_SLOTS) return nullptr;
    const Pattern* pattern = &patternTable.slots[n];
    if (!pattern->header || !pattern->image) return nullptr;
    return pattern;
}

// First drawn row in storage order (bottom row first).
inline int32_t PutFirstRow(const Pattern* pattern) {
    return pattern->height - pattern->drawTop - pattern->drawHeight;
}

// extent x zoom / 256, refused (false) for a zoom of 0 or below, which would
// divide by zero or never advance, and when the result would not fit the
// walks' 32-bit positions.
inline bool PutZoomed(int32_t extent, int32_t zoom, int64_t* out) {
    if (zoom <= 0) return false;
    int64_t scaled = static_cast<int64_t>(extent) * zoom;
    if (scaled > INT32_MAX) return false;
    *out = scaled / 256;
    return true;
}

// The Rop to run for a zoom: a table Rop that does not scale is given its
// scaled twin when the zoom is not 1:1, so it never reads past a source row.
// Other functions are the caller's own and are run as given.
inline Rop PutRopForZoom(Rop rop, int32_t zoomX) {
    if (zoomX == 256) return rop;
    for (int i = 0; i < 16; i++)
        if (RopTable[i] == rop) return RopTable[i | PUT_ZOOM_X];
    return rop;
}

// The job of a display put (PatPut, PatPutWave) before PatClip: the caller's
// position, pattern, zoom and value, vertical zoom 256, stipple mask all ones.
inline void PutStartJob(BlitJob* job, int x, int y, int n, int zoomX, intptr_t value) {
    job->x = x;
    job->y = y;
    job->pattern = n;
    job->zoomX = zoomX;
    job->zoomY = 256;
    job->value = value;
    job->mask = 0xFFFFFFFFu;  // a stipple Rop given to a display put draws every pixel
    job->runEnd = nullptr;
    job->position = 0;
}

// The part of the rectangle x0..x1, y0..y1 that lies inside the display's
// clip rectangle and above its height; false when none does.
inline bool PutOnDisplay(const LumenDisplay* display, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t* left,
                         int64_t* top, int64_t* right, int64_t* bottom) {
    const RECT& clip = display->clipRect;
    *left = std::max<int64_t>(clip.left, x0);
    *right = std::min<int64_t>(clip.right, x1);
    if (*right <= *left) return false;
    *top = std::max<int64_t>(clip.top, y0);
    *bottom = std::min({static_cast<int64_t>(clip.bottom), y1, static_cast<int64_t>(display->height)});
    return *top < *bottom;
}

// LumenLock and LumenUnlock for a display known to be there. The memory
// back-ends' lock only asks whether there are pixels and their unlock does
// nothing: done here, that spares every snowflake two calls through the ops
// table. Any other lock (DirectDraw's, a test's) is still called.
inline bool PutLock(LumenDisplay* display) {
    LumenLockProc lock = lumenState.ops.lock;
    return lock == LumenLockMemory ? display->pixels != nullptr : lock(display) != 0;
}
inline void PutUnlock(LumenDisplay* display) {
    LumenUnlockProc unlock = lumenState.ops.unlock;
    if (unlock != LumenUnlockMemory) unlock(display);
}

// PatClip, inline for the puts that run once per snowflake; `OneToOne` when
// the caller knows both zooms are 256 (then nothing needs scaling).
template <bool OneToOne = false>
inline int PutClip(LumenDisplay* display, BlitJob* job) {
    const Pattern* pattern = PutPattern(job->pattern);
    if (!pattern) return 0;
    int64_t wide = pattern->width, high = pattern->drawHeight;
    if (!OneToOne &&
        (!PutZoomed(pattern->width, job->zoomX, &wide) || !PutZoomed(pattern->drawHeight, job->zoomY, &high)))
        return 0;
    int64_t x0 = static_cast<int64_t>(job->x) - pattern->hotX, x1 = x0 + wide;  // the hot spot is not scaled
    int64_t y0 = static_cast<int64_t>(job->y) - pattern->hotY, y1 = y0 + high;
    int64_t left, top, right, bottom;
    if (!PutOnDisplay(display, x0, y0, x1, y1, &left, &top, &right, &bottom)) return 0;
    if (!PutLock(display)) return 0;
    job->width = static_cast<int32_t>(right - left);
    job->height = static_cast<int32_t>(bottom - top);
    job->skipLeft = static_cast<int32_t>(left - x0);
    job->skipRight = static_cast<int32_t>(x1 - right);
    job->srcStride = pattern->pitch;
    job->skipRows = static_cast<int32_t>(y1 - bottom);
    int64_t k = job->skipRows;
    if (!OneToOne && job->zoomY != 256) k = k * 256 / job->zoomY;
    job->src = pattern->image + static_cast<ptrdiff_t>((k + PutFirstRow(pattern)) * pattern->pitch);
    // Only now, locked, are pixels and pitch good to use.
    job->dstStep = -display->pitch;
    job->dst = display->pixels + static_cast<ptrdiff_t>(display->topRowOffset + (bottom - 1) * display->pitch + left);
    return 1;
}

// A pointer `offset` bytes from `base`, the offset computed in 64 bits.
inline uint8_t* PutAt(uint8_t* base, int64_t offset) { return base + static_cast<ptrdiff_t>(offset); }
inline const uint8_t* PutAt(const uint8_t* base, int64_t offset) { return base + static_cast<ptrdiff_t>(offset); }

// PatPut (display, x, y, n, 256, RopCopy, 0) past its DirectDraw path, the
// saver's every put: clipped, locked, drawn by RopCopy's row walk without the
// checks and choices of a Rop that may be handed anything, unlocked.
int PutCopy(LumenDisplay* display, int x, int y, int n);

// Effects of PatPutCanvas, run after the plan is made.
void PutOnce(PutPlan* plan, Rop rop);                         // effect 0
void PutVerticalZoom(PutPlan* plan, Rop rop);                 // effect 1
void PutHorizontalWave(PutPlan* plan, Rop rop, bool zoomed);  // effects 2, 3
void PutVerticalWave(PutPlan* plan, Rop rop, bool zoomed);    // effects 4, 5

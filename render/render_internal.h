// What the puts and the wave effects share and show nobody else: one
// PatPutCanvas put after clipping, and the small rules all puts follow.
#pragma once
#include <cstdint>
#include "render/render.h"

// A put's plan once the pattern's rectangle is clipped. Edges are kept in
// 64 bits so that no position near the ends of the int range wraps.
struct PutPlan {
    BlitJob job;                  // filled up to skipRows, `src` at the first visible row
    const PatternCanvas* canvas;
    const PatPutParams* params;
    const Pattern* pattern;
    const uint8_t* first;         // the first visible source row (S)
    int64_t skippedRows;          // drawn rows between the first drawn row and S
    int64_t left0, right0, top0, bottom0;  // the pattern's rectangle
    int64_t left, right, top, bottom;      // its visible part
    int64_t jobX;                 // the job's x before it is narrowed to 32 bits
    int32_t zoomY;                // the vertical zoom in effect: 256 when off
};

// The pattern a put may draw: a number within the table, an occupied slot and
// a DAR image to read (a pattern whose rebuild failed has none). Null otherwise.
const Pattern* PutPattern(int n);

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
Rop PutRopForZoom(Rop rop, int32_t zoomX);

// The job of a display put (PatPut, PatPutWave) before PatClip: the caller's
// position, pattern, zoom and value, vertical zoom 256, stipple mask all ones.
void PutStartJob(BlitJob* job, int x, int y, int n, int zoomX, intptr_t value);

// A pointer `offset` bytes from `base`, the offset computed in 64 bits.
inline uint8_t* PutAt(uint8_t* base, int64_t offset) { return base + static_cast<ptrdiff_t>(offset); }
inline const uint8_t* PutAt(const uint8_t* base, int64_t offset) { return base + static_cast<ptrdiff_t>(offset); }

// Effects of PatPutCanvas, run after the plan is made.
void PutOnce(PutPlan* plan, Rop rop);            // effect 0
void PutVerticalZoom(PutPlan* plan, Rop rop);    // effect 1
void PutHorizontalWave(PutPlan* plan, Rop rop, bool zoomed);  // effects 2, 3
void PutVerticalWave(PutPlan* plan, Rop rop, bool zoomed);    // effects 4, 5

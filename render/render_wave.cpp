// Wave effects: a sine wave through a pattern, one destination row per Rop
// call. A horizontal wave shifts each row sideways by its own offset; a
// vertical wave shows in each row of the rectangle a source row displaced
// up or down, under an envelope that is 0 at the pattern's ends. All per-row
// numbers come from table lookups, one multiplication and a division per row.
#include <algorithm>
#include "lumen/lumen.h"
#include "render/render_internal.h"

// 128 x sin(2 pi i / 256), truncated toward zero and limited to -127 .. 127.
const int8_t SineTable[256] = {
    0,    3,    6,    9,    12,   15,   18,   21,   24,   28,   31,   34,   37,   40,   43,   46,   48,   51,   54,
    57,   60,   63,   65,   68,   71,   73,   76,   78,   81,   83,   85,   88,   90,   92,   94,   96,   98,   100,
    102,  104,  106,  108,  109,  111,  112,  114,  115,  117,  118,  119,  120,  121,  122,  123,  124,  124,  125,
    126,  126,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  126,  126,  125,  124,  124,  123,
    122,  121,  120,  119,  118,  117,  115,  114,  112,  111,  109,  108,  106,  104,  102,  100,  98,   96,   94,
    92,   90,   88,   85,   83,   81,   78,   76,   73,   71,   68,   65,   63,   60,   57,   54,   51,   48,   46,
    43,   40,   37,   34,   31,   28,   24,   21,   18,   15,   12,   9,    6,    3,    0,    -3,   -6,   -9,   -12,
    -15,  -18,  -21,  -24,  -28,  -31,  -34,  -37,  -40,  -43,  -46,  -48,  -51,  -54,  -57,  -60,  -63,  -65,  -68,
    -71,  -73,  -76,  -78,  -81,  -83,  -85,  -88,  -90,  -92,  -94,  -96,  -98,  -100, -102, -104, -106, -108, -109,
    -111, -112, -114, -115, -117, -118, -119, -120, -121, -122, -123, -124, -124, -125, -126, -126, -127, -127, -127,
    -127, -127, -127, -127, -127, -127, -127, -127, -126, -126, -125, -124, -124, -123, -122, -121, -120, -119, -118,
    -117, -115, -114, -112, -111, -109, -108, -106, -104, -102, -100, -98,  -96,  -94,  -92,  -90,  -88,  -85,  -83,
    -81,  -78,  -76,  -73,  -71,  -68,  -65,  -63,  -60,  -57,  -54,  -51,  -48,  -46,  -43,  -40,  -37,  -34,  -31,
    -28,  -24,  -21,  -18,  -15,  -12,  -9,   -6,   -3,
};

namespace {

// The sideways swing of the horizontal waves. The amplitude counts only by
// its low byte, read as a signed byte; a negative period swings consecutive
// rows to opposite sides.
struct Swing {
    int32_t a;
    bool alternate;
    int64_t q;
    int32_t phase;

    Swing(int32_t period, int32_t amplitude, int32_t phase)
        : a(static_cast<int8_t>(amplitude & 0xFF)),
          alternate(period < 0),
          q(period < 0 ? -static_cast<int64_t>(period) : period),
          phase(phase) {}

    // The offset of row i (rows in drawing order), then the next row's sign.
    int32_t Next(int32_t i) {
        int32_t index = static_cast<int32_t>((phase + 512 * static_cast<int64_t>(i) / q) & 255);
        int32_t offset = (SineTable[index] * a) >> 7;  // floor of the quotient by 128
        if (alternate) a = static_cast<int8_t>(-a);    // -128 stays -128
        return offset;
    }
};

// Narrows the job to the part of a shifted row that lies inside [clipLeft,
// clipRight): left edge L, zoomed width `wide`. False when nothing is left.
// `rowAt` is the address of column 0 of the row, as an offset from `base`.
bool ShiftRow(BlitJob* job, int64_t L, int64_t wide, int64_t clipLeft, int64_t clipRight, uint8_t* base,
              int64_t rowAt) {
    int64_t left = std::max(clipLeft, L), right = std::min(clipRight, L + wide);
    if (right <= left) return false;
    job->width = static_cast<int32_t>(right - left);
    job->skipLeft = static_cast<int32_t>(left - L);
    job->skipRight = static_cast<int32_t>(L + wide - right);
    job->dst = PutAt(base, rowAt + left);
    job->height = 1;
    return true;
}

}  // namespace

void PutHorizontalWave(PutPlan* plan, Rop rop, bool zoomed) {
    const PatPutParams* params = plan->params;
    if (params->amplitude == 0) {
        zoomed ? PutVerticalZoom(plan, rop) : PutOnce(plan, rop);
        return;
    }
    if (params->period == 0) return;  // no wavelength: nothing to draw
    BlitJob& job = plan->job;
    const int32_t h = job.height;
    if (h <= 0) return;
    Swing swing(params->period, params->amplitude, params->phase);
    const int64_t wide = plan->right0 - plan->left0;
    const int64_t R = zoomed ? static_cast<int64_t>(h) * 256 / plan->zoomY : 0;
    const int64_t pitch = plan->pattern->pitch;
    // Row i lies job.dst + i x dstStep - left bytes from column 0 of the first row.
    uint8_t* const base = job.dst;
    const int64_t step = job.dstStep;
    for (int32_t i = 0; i < h; i++) {
        int64_t L = plan->jobX + swing.Next(i);
        job.x = static_cast<int32_t>(L);
        if (!ShiftRow(&job, L, wide, plan->canvas->clipLeft, plan->canvas->clipRight, base, i * step - plan->left))
            continue;  // the row swings out of sight: no call, the stipple mask stays
        job.srcStride = 0;
        int64_t row = zoomed ? 2 * R * i / (2 * static_cast<int64_t>(h)) : i;
        job.src = PutAt(plan->first, row * pitch);
        rop(&job);
    }
}

void PutVerticalWave(PutPlan* plan, Rop rop, bool zoomed) {
    const PatPutParams* params = plan->params;
    if (params->period <= 0) return;
    BlitJob& job = plan->job;
    const int32_t h = job.height;
    if (h <= 0) return;
    job.srcStride = 0;
    const int64_t DH = plan->pattern->drawHeight, pitch = plan->pattern->pitch;
    const int64_t Hs = zoomed ? plan->bottom0 - plan->top0 : DH;
    const int64_t m = Hs - job.skipRows - 1;
    // Displaced rows never leave the drawn rows: near the ends they are held
    // at the first or last drawn row.
    const int64_t lowest = -plan->skippedRows, highest = DH - 1 - plan->skippedRows;
    for (int32_t i = 0; i < h; i++) {
        int64_t u = m - i;
        int32_t index1 = static_cast<int32_t>((params->phase + u * 256 / params->period) & 255);
        int32_t index2 = static_cast<int32_t>((u * 128 / Hs) & 255);
        int64_t d = static_cast<int64_t>(SineTable[index1]) * SineTable[index2] * DH / 65536;
        int64_t r = (zoomed ? static_cast<int64_t>(i) * 256 / plan->zoomY : i) - d;
        r = std::clamp(r, lowest, highest);
        job.src = PutAt(plan->first, r * pitch);
        job.height = 1;
        rop(&job);
    }
}

int PatPutWave(LumenDisplay* display, int x, int y, int pattern, int zoomX, int period, int amplitude, int phase,
               Rop rop, intptr_t value) {
    if (!display || !rop || period == 0) return 0;
    rop = PutRopForZoom(rop, zoomX);
    BlitJob job;
    PutStartJob(&job, x, y, pattern, zoomX, value);
    if (!PutClip(display, &job)) return 0;
    const Pattern* slot = &patternTable.slots[pattern];
    Swing swing(period, amplitude, phase);
    const int64_t wide = static_cast<int64_t>(slot->width) * zoomX / 256;
    const int64_t left = static_cast<int64_t>(x) - slot->hotX + job.skipLeft;  // PatClip's visible left
    const int32_t h = job.height;
    const uint8_t* first = job.src;
    uint8_t* const base = job.dst;
    const int64_t step = job.dstStep;
    for (int32_t i = 0; i < h; i++) {
        // The hot spot's row applies (through PatClip), its column does not.
        int64_t L = static_cast<int64_t>(x) + swing.Next(i);
        if (!ShiftRow(&job, L, wide, display->clipRect.left, display->clipRect.right, base, i * step - left))
            continue;
        job.src = PutAt(first, static_cast<int64_t>(i) * slot->pitch);
        rop(&job);
    }
    LumenUnlock(display);
    return 1;
}

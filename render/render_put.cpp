// Putting patterns: clip a pattern's rectangle against a display or canvas,
// find the first visible source row and destination pixel, fill a BlitJob
// and hand it to a raster operation. PatPut is the saver's one drawing call
// (the background and every snowflake, each frame); PatPutCanvas is the
// general put with Rops by number, both zooms, mirroring, stipple masks and
// the effects.
//
// A put draws the pattern's bottom drawn row at the bottom of its rectangle
// and works upward (downward with vertical mirroring): the DAR image stores
// the bottom row first.
#include <bit>
#include <cstring>
#include "platform/win32/win32_kernel.h"
#include "render/render_internal.h"

int PatClip(LumenDisplay* display, BlitJob* job) { return display && job ? PutClip(display, job) : 0; }

// The DirectDraw fast path: the pattern's own surface, blitted with its
// colour key. Nothing is locked and no Rop runs.
static int PutSurface(LumenDisplay* display, int x, int y, const Pattern* pattern) {
    int64_t x0 = static_cast<int64_t>(x) - pattern->hotX, x1 = x0 + pattern->width;
    int64_t y0 = static_cast<int64_t>(y) - pattern->hotY, y1 = y0 + pattern->drawHeight;
    int64_t left, top, right, bottom;
    if (!PutOnDisplay(display, x0, y0, x1, y1, &left, &top, &right, &bottom)) return 0;
    RECT source = {static_cast<LONG>(left - x0), static_cast<LONG>(top - y0), static_cast<LONG>(right - x0),
                   static_cast<LONG>(bottom - y0)};
    while (display->surface->GetBltStatus(DDGBS_CANBLT) == DDERR_WASSTILLDRAWING) {
    }
    return display->surface->BltFast(static_cast<DWORD>(left), static_cast<DWORD>(top), pattern->surface, &source,
                                     DDBLTFAST_SRCCOLORKEY);
}

// PatPut past its first test: the DirectDraw path, any Rop, any zoom. Kept
// out of line so that the saver's put does not pay for readying it.
__attribute__((noinline)) static int PutAny(LumenDisplay* display, int x, int y, int n, int zoomX, Rop rop,
                                            intptr_t value) {
    if (display->surface && zoomX == 256 && static_cast<unsigned>(n) < PATTERN_SLOTS) {
        const Pattern* pattern = &patternTable.slots[n];
        if (pattern->surface && pattern->header) return PutSurface(display, x, y, pattern);
    }
    if (!rop) return 0;
    if (zoomX == 256 && rop == RopCopy) return PutCopy(display, x, y, n);
    rop = PutRopForZoom(rop, zoomX);
    BlitJob job;
    PutStartJob(&job, x, y, n, zoomX, value);
    if (!(zoomX == 256 ? PutClip<true>(display, &job) : PutClip(display, &job))) return 0;
    rop(&job);
    PutUnlock(display);
    return 1;
}

int PatPut(LumenDisplay* display, int x, int y, int n, int zoomX, Rop rop, intptr_t value) {
    if (!display) return 0;
    // The saver's every put: no DirectDraw surface, 1:1, RopCopy.
    if (!display->surface && zoomX == 256 && rop == RopCopy) return PutCopy(display, x, y, n);
    return PutAny(display, x, y, n, zoomX, rop, value);
}

void PutOnce(PutPlan* plan, Rop rop) {
    plan->job.src = plan->first;
    rop(&plan->job);
}

// Effect 1: rows repeat (enlarging) or are passed over (shrinking); the Rop
// draws one source row per call, `srcStride` 0, and leaves `dst` on the next.
void PutVerticalZoom(PutPlan* plan, Rop rop) {
    BlitJob& job = plan->job;
    const int64_t zy = plan->zoomY, pitch = plan->pattern->pitch;
    const int32_t h = job.height;
    job.srcStride = 0;
    job.src = plan->first;
    if (h <= 0) return;
    if (zy < 256) {
        if (256 % zy == 0) {
            // Every row is 256 / zy source rows on from the last: the same
            // rows in one call, with that stride.
            job.srcStride = static_cast<int32_t>(256 / zy * pitch);
            rop(&job);
            return;
        }
        for (int32_t i = 0; i < h; i++) {
            job.src = PutAt(plan->first, static_cast<int64_t>(i) * 256 / zy * pitch);
            job.height = 1;
            rop(&job);
        }
        return;
    }
    int64_t a = zy, prev = 0, row = 0;
    while (a < static_cast<int64_t>(h) * 256) {
        job.height = static_cast<int32_t>(a / 256 - prev / 256);
        rop(&job);
        prev = a;
        a += zy;
        job.src = PutAt(plan->first, ++row * pitch);
    }
    if (h - prev / 256 > 0) {
        job.height = static_cast<int32_t>(h - prev / 256);
        rop(&job);
    }
}

// Whether the canvas's pixels share memory with the pattern's DAR image (a
// pattern without transparency locked as its own target).
static bool CanvasOverImage(const PatternCanvas* canvas, const Pattern* pattern) {
    if (!pattern->image || canvas->width <= 0 || canvas->height <= 0 || pattern->height <= 0) return false;
    const intptr_t first = reinterpret_cast<intptr_t>(canvas->bits) + canvas->origin;
    const intptr_t last = first + static_cast<intptr_t>(canvas->height - 1) * canvas->pitch;
    const intptr_t lo = std::min(first, last), hi = std::max(first, last) + canvas->width;
    const intptr_t imageLo = reinterpret_cast<intptr_t>(pattern->image);
    const intptr_t imageHi = imageLo + static_cast<intptr_t>(pattern->height) * static_cast<uint32_t>(pattern->pitch);
    return lo < imageHi && imageLo < hi;
}

static void PutCanvas(const PatternCanvas* canvas, const PatPutParams* params, const Pattern* pattern);

// A pattern drawn into memory its own image lies in is drawn from a copy of
// that image: the rows are walked in more than one order (the halving walk
// reads and writes two rows at a time), so only a copy gives one defined
// result, the one a put from an untouched twin gives.
void PatPutCanvas(const PatternCanvas* canvas, const PatPutParams* params) {
    if (!canvas || !params) return;
    const Pattern* pattern = PutPattern(params->pattern);
    if (!pattern) return;
    if (!CanvasOverImage(canvas, pattern)) return PutCanvas(canvas, params, pattern);
    size_t bytes = static_cast<size_t>(pattern->height) * static_cast<uint32_t>(pattern->pitch);
    HGLOBAL copy = GlobalAlloc(GMEM_FIXED, bytes);
    uint8_t* copied = copy ? static_cast<uint8_t*>(GlobalLock(copy)) : nullptr;
    if (copied) {
        std::memcpy(copied, pattern->image, bytes);
        Pattern twin = *pattern;
        twin.image = copied;
        PutCanvas(canvas, params, &twin);
        GlobalUnlock(copy);
    }
    if (copy) GlobalFree(copy);
}

static void PutCanvas(const PatternCanvas* canvas, const PatPutParams* params, const Pattern* pattern) {
    PutPlan plan = {};
    BlitJob& job = plan.job;
    plan.canvas = canvas;
    plan.params = params;
    plan.pattern = pattern;
    job.pattern = params->pattern;
    job.value = params->value;
    uint32_t f = params->flags;

    int64_t wide = pattern->width, high = pattern->drawHeight;
    int64_t hotX = pattern->hotX, hotY = pattern->hotY;
    if (f & PUT_ZOOM_X) {
        if (!PutZoomed(pattern->width, params->zoomX, &wide)) return;
        job.zoomX = params->zoomX;
        hotX = hotX * params->zoomX / 256;
        if (params->zoomX == 256) f &= ~PUT_ZOOM_X;
    }
    plan.zoomY = 256;
    if (f & PUT_ZOOM_Y) {
        if (!PutZoomed(pattern->drawHeight, params->zoomY, &high)) return;
        job.zoomY = params->zoomY;
        hotY = hotY * params->zoomY / 256;
        if (params->zoomY == 256)
            f &= ~PUT_ZOOM_Y;
        else
            plan.zoomY = params->zoomY;
    }
    plan.left0 = params->x;
    plan.right0 = plan.left0 + wide;
    plan.top0 = params->y;
    plan.bottom0 = plan.top0 + high;
    plan.jobX = params->x - hotX;
    job.x = static_cast<int32_t>(plan.jobX);
    job.y = static_cast<int32_t>(params->y - hotY);

    // The canvas's clip rectangle is the only bound.
    plan.left = std::max<int64_t>(canvas->clipLeft, plan.left0);
    plan.right = std::min<int64_t>(canvas->clipRight, plan.right0);
    if (plan.right <= plan.left) return;
    plan.top = std::max<int64_t>(canvas->clipTop, plan.top0);
    plan.bottom = std::min<int64_t>(canvas->clipBottom, plan.bottom0);
    if (plan.top >= plan.bottom) return;
    job.width = static_cast<int32_t>(plan.right - plan.left);
    job.height = static_cast<int32_t>(plan.bottom - plan.top);
    job.skipLeft = static_cast<int32_t>(plan.left - plan.left0);
    job.skipRight = static_cast<int32_t>(plan.right0 - plan.right);
    job.srcStride = pattern->pitch;

    int64_t firstY;
    if (f & PUT_MIRROR_V) {
        job.skipRows = static_cast<int32_t>(plan.top - plan.top0);
        job.dstStep = canvas->pitch;
        firstY = plan.top;
    } else {
        job.skipRows = static_cast<int32_t>(plan.bottom0 - plan.bottom);
        job.dstStep = -canvas->pitch;
        firstY = plan.bottom - 1;
    }
    job.dst = PutAt(canvas->bits, canvas->origin + firstY * canvas->pitch + plan.left);
    plan.skippedRows = job.skipRows;
    if (f & PUT_ZOOM_Y) plan.skippedRows = plan.skippedRows * 256 / plan.zoomY;
    plan.first = PutAt(pattern->image, (plan.skippedRows + PutFirstRow(pattern)) * pattern->pitch);
    job.src = plan.first;

    // Line the stipple bytes up with the canvas rows: without mirroring,
    // canvas row r uses byte 3 - (r mod 4) of the record's mask.
    if ((f & 0x00C) == 0x00C) {
        uint32_t m = params->mask;
        if (m == 0xFFFFFFFFu) {
            f &= ~0x00Cu;
        } else {
            if (f & PUT_MIRROR_V) m = __builtin_bswap32(m);
            job.mask = std::rotl(m, static_cast<int>(8 * (plan.bottom & 3)));
        }
    }

    Rop rop = RopTable[f & PUT_ROP_MASK];
    switch ((f >> 8) & 7) {
    case 0:
        PutOnce(&plan, rop);
        break;
    case 1:
        PutVerticalZoom(&plan, rop);
        break;
    case 2:
    case 3:
        PutHorizontalWave(&plan, rop, (f & PUT_ZOOM_Y) != 0);
        break;
    case 4:
    case 5:
        PutVerticalWave(&plan, rop, (f & PUT_ZOOM_Y) != 0);
        break;
    default:
        break;  // effects 6 and 7 draw nothing
    }
}

int CanvasFromDisplay(PatternCanvas* canvas, LumenDisplay* display) {
    if (!canvas) return 0;
    if (!display || !LumenLock(display)) {
        *canvas = {};
        return 0;
    }
    canvas->width = display->width;
    canvas->height = display->height;
    canvas->bits = display->pixels;
    canvas->origin = display->topRowOffset;
    canvas->pitch = display->pitch;
    canvas->clipLeft = display->clipRect.left;
    canvas->clipTop = display->clipRect.top;
    canvas->clipRight = display->clipRect.right;
    canvas->clipBottom = display->clipRect.bottom;
    return 1;
}

int PatPutEx(LumenDisplay* display, const PatPutParams* params) {
    PatternCanvas canvas;
    if (!CanvasFromDisplay(&canvas, display)) return 0;
    PatPutCanvas(&canvas, params);
    LumenUnlock(display);
    return 1;
}

int PatPutDIB(const void* bitmapHeader, void* bits, const PatPutParams* params) {
    PatternCanvas canvas;
    if (!bitmapHeader || !bits || !CanvasFromDib(&canvas, bitmapHeader, bits)) return 0;
    PatPutCanvas(&canvas, params);
    return 1;
}

int PatPutPattern(int target, const PatPutParams* params) {
    PatternCanvas canvas;
    if (!PatLock(&canvas, target)) return 0;
    PatPutCanvas(&canvas, params);
    return PatUnlock(&canvas, target);
}

int PatRect(const RECT* area, const PatPutParams* params, RECT* out) {
    if (!area || !params) return 0;
    if (static_cast<unsigned>(params->pattern) >= PATTERN_SLOTS) return 0;
    const Pattern* pattern = &patternTable.slots[params->pattern];
    if (!pattern->header) return 0;
    const uint32_t f = params->flags;
    int64_t left = params->x, top = params->y;
    int64_t right = left +
                    (f & PUT_ZOOM_X ? static_cast<int64_t>(pattern->width) * params->zoomX / 256 : pattern->width);
    int64_t bottom = top + (f & PUT_ZOOM_Y ? static_cast<int64_t>(pattern->drawHeight) * params->zoomY / 256
                                           : pattern->drawHeight);
    if (f & 0x200) {  // horizontal waves swing the rows sideways by up to the amplitude
        int64_t a = params->amplitude;
        if (a < 0) a = -a;
        left -= a;
        right += a;
    }
    if (!out) return area->right > left && area->left < right && area->top < bottom && area->bottom > top;
    int64_t l = std::max<int64_t>(left, area->left), r = std::min<int64_t>(right, area->right);
    int64_t t = std::max<int64_t>(top, area->top), b = std::min<int64_t>(bottom, area->bottom);
    if (l >= r || t >= b) return 0;
    *out = {static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
    return 1;
}

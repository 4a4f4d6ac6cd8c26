// The screen-to-window conversion (see host_convert.h).
//
// Positions: nearest neighbour takes source column dx * sourceWidth / width.
// Bilinear samples at the centre of each target pixel, in 1/256 of a source
// pixel: ((2 dx + 1) * sourceWidth * 128) / width - 128, held inside the
// source; a pixel is the horizontal blend of two columns in each of two rows,
// then the vertical blend of those, each channel (a (256 - w) + b w + 128) >> 8.
#include "platform/hosts/host_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Scales an 8-bit palette or 32-bit image into a rectangle of a 32-bit target, by nearest
// neighbour or bilinear blending. ConvertFit chooses the rectangle and the method. ConvertRows
// then maps a range of changed source rows to the target rows that show them, converts only those
// and reports their range. ConvertRowsReference works out each pixel separately from the same
// sampling and blending helpers, while ConvertClearOutside blackens what surrounds the rectangle.
// The fast path keeps its tables in one static scratch, so two ConvertRows calls must not run at
// the same time.
struct Sample {
    int first, second;  // source positions
    int weight;         // of the second, in 1/256
};

// For 2 source pixels over 4 target pixels, `at` comes to -64, 64, 192 and 320, held to 0, 64, 192
// and 256. That gives pairs (0,1) with weights 0, 64 and 192, then (1,1) with weight 0.
Sample SmoothSample(int d, int source, int place) {
    long long at = ((2LL * d + 1) * source * 128) / place - 128;
    // The outermost target centres can fall beyond the first or last source centre when enlarging.
    // Holding them here also keeps the shift and mask below off negative numbers.
    at = std::clamp<long long>(at, 0, (long long)(source - 1) * 256);
    int first = (int)(at >> 8);
    return Sample{first, std::min(first + 1, source - 1), (int)(at & 255)};
}

// Rounds down, so any d below `place` stays below `source`: 3 source pixels over 5 give 0, 0, 1,
// 1, 2.
int NearestSample(int d, int source, int place) { return (int)((long long)d * source / place); }

// Gives 0xRRGGBB for either depth. A 32-bit pixel is stored blue, green, red, and its fourth byte
// is ignored.
uint32_t SourceColour(const ConvertSource* s, int x, int y) {
    const uint8_t* row = s->pixels + (ptrdiff_t)y * s->pitch;
    if (s->bitsPerPixel == 8) return s->palette[row[x]] & 0xFFFFFFu;
    const uint8_t* p = row + x * 4;
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

uint32_t Pack(const ConvertTarget* t, uint32_t rgb) {
    return (rgb >> 16 & 0xFF) << t->redShift | (rgb >> 8 & 0xFF) << t->greenShift | (rgb & 0xFF) << t->blueShift;
}

// The two weights add up to 256, so a channel reaches at most (255 * 256 + 128) >> 8 = 255 and
// cannot spill into its neighbour. Blending 10 and 20 with w = 64 gives 3328 >> 8 = 13, that is
// 12.5 rounded up.
uint32_t Blend(uint32_t a, uint32_t b, int w) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t u = a >> shift & 0xFF, v = b >> shift & 0xFF;
        out |= ((u * (256 - w) + v * w + 128) >> 8) << shift;
    }
    return out;
}

uint32_t* TargetRow(const ConvertTarget* t, int y) { return (uint32_t*)(t->pixels + (ptrdiff_t)y * t->pitch); }

// The place must lie wholly inside the target, because the conversion loops write without
// clipping.
bool Usable(const ConvertSource* s, const ConvertTarget* t, const ConvertPlace* p) {
    if (!s || !t || !p || !s->pixels || !t->pixels || s->width <= 0 || s->height <= 0) return false;
    if (s->bitsPerPixel != 8 && s->bitsPerPixel != 32) return false;
    if (s->bitsPerPixel == 8 && !s->palette) return false;
    return p->width > 0 && p->height > 0 && p->x >= 0 && p->y >= 0 && p->x + p->width <= t->width &&
           p->y + p->height <= t->height;
}

// The place's rows (0 at its top) that show any of source rows [top, bottom).
void AffectedRows(const ConvertSource* s, const ConvertPlace* p, int top, int bottom, int* first, int* last) {
    top = std::max(top, 0);
    bottom = std::min(bottom, s->height);
    *first = *last = 0;
    if (top >= bottom) return;
    if (!p->smooth) {
        // Row dy shows source row dy * sh / h rounded down, so the first row to show `top` is top
        // * h / sh rounded up. With 3 source rows over 5, source row 1 gives first = 2 and last =
        // 4. When shrinking, a source row that is never sampled gives an empty range.
        long long h = p->height, sh = s->height;
        *first = (int)std::min<long long>((top * h + sh - 1) / sh, h);
        *last = (int)std::min<long long>((bottom * h + sh - 1) / sh, h);
        return;
    }
    // Each target row draws on two source rows, so a change in either one counts, even at weight
    // 0. The pairs move steadily down the source, so the touched rows form one unbroken run.
    int from = -1, to = -1;
    for (int dy = 0; dy < p->height; ++dy) {
        Sample r = SmoothSample(dy, s->height, p->height);
        bool touched = (r.first >= top && r.first < bottom) || (r.second >= top && r.second < bottom);
        if (!touched) continue;
        if (from < 0) from = dy;
        to = dy + 1;
    }
    if (from >= 0) *first = from, *last = to;
}

// The place is read only for a non-empty range, so a null place refused by Usable is never
// followed here.
void Report(const ConvertPlace* p, int first, int last, int* rowsTop, int* rowsBottom) {
    if (!rowsTop || !rowsBottom) return;
    *rowsTop = first < last ? p->y + first : 0;
    *rowsBottom = first < last ? p->y + last : 0;
}

// ---- Fast: one pass a row, with tables made once per call ----------------------

struct Scratch {
    std::vector<int> columns;       // nearest: source column of each target column
    std::vector<Sample> samples;    // smooth: columns and weight of each target column
    std::vector<uint32_t> rows[2];  // smooth: two source rows blended across, as 0xRRGGBB
    // The source row held in each of `rows`, or -1 for none.
    int rowOf[2] = {-1, -1};
};

// Kept between calls so that the vectors reuse their memory.
Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

void ConvertNearest(const ConvertSource* s, const ConvertTarget* t, const ConvertPlace* p, int first, int last) {
    Scratch& k = TheScratch();
    k.columns.resize((size_t)p->width);
    for (int dx = 0; dx < p->width; ++dx) k.columns[(size_t)dx] = NearestSample(dx, s->width, p->width);
    uint32_t table[256];
    // Packing the palette once leaves a single lookup per pixel. A 32-bit source may have no
    // palette, so the table is then left unfilled and unused.
    if (s->bitsPerPixel == 8)
        for (int i = 0; i < 256; ++i) table[i] = Pack(t, s->palette[i]);
    bool identity = t->redShift == 16 && t->greenShift == 8 && t->blueShift == 0;
    // No source row is -1, so the first row is always converted and never copied from a target row
    // this call did not write.
    int previous = -1;
    for (int dy = first; dy < last; ++dy) {
        int sy = NearestSample(dy, s->height, p->height);
        uint32_t* out = TargetRow(t, p->y + dy) + p->x;
        if (sy == previous) {  // a repeated row: copy the one just made
            memcpy(out, TargetRow(t, p->y + dy - 1) + p->x, (size_t)p->width * 4);
            continue;
        }
        previous = sy;
        const uint8_t* in = s->pixels + (ptrdiff_t)sy * s->pitch;
        const int* column = k.columns.data();
        if (s->bitsPerPixel == 8) {
            for (int dx = 0; dx < p->width; ++dx) out[dx] = table[in[column[dx]]];
        } else if (identity) {
            // Rows need not be 4-byte aligned: load each pixel through memcpy.
            for (int dx = 0; dx < p->width; ++dx) {
                uint32_t pixel;
                memcpy(&pixel, in + (size_t)column[dx] * 4, 4);
                out[dx] = pixel & 0xFFFFFFu;
            }
        } else {
            for (int dx = 0; dx < p->width; ++dx) out[dx] = Pack(t, SourceColour(s, column[dx], sy));
        }
    }
}

// Returns source row `sy` blended across to the place's width, from the two-row cache when it is
// there. The samples must have been filled for this call first.
const uint32_t* BlendedRow(const ConvertSource* s, const ConvertPlace* p, int sy) {
    Scratch& k = TheScratch();
    for (int i = 0; i < 2; ++i)
        if (k.rowOf[i] == sy) return k.rows[i].data();
    // Source rows are asked for in rising order, so the lower-numbered one is done with. Replacing
    // it also keeps the first row of a pair intact while the second is fetched: with 2 and 3 held,
    // asking for 4 drops 2.
    int slot = k.rowOf[0] == -1 ? 0 : (k.rowOf[1] == -1 ? 1 : (k.rowOf[0] < k.rowOf[1] ? 0 : 1));
    std::vector<uint32_t>& row = k.rows[slot];
    row.resize((size_t)p->width);
    for (int dx = 0; dx < p->width; ++dx) {
        const Sample& c = k.samples[(size_t)dx];
        row[(size_t)dx] = Blend(SourceColour(s, c.first, sy), SourceColour(s, c.second, sy), c.weight);
    }
    k.rowOf[slot] = sy;
    return row.data();
}

void ConvertSmooth(const ConvertSource* s, const ConvertTarget* t, const ConvertPlace* p, int first, int last) {
    Scratch& k = TheScratch();
    k.samples.resize((size_t)p->width);
    for (int dx = 0; dx < p->width; ++dx) k.samples[(size_t)dx] = SmoothSample(dx, s->width, p->width);
    // Rows left from an earlier call may come from other pixels or another width, so they must not
    // be taken as hits.
    k.rowOf[0] = k.rowOf[1] = -1;
    for (int dy = first; dy < last; ++dy) {
        Sample r = SmoothSample(dy, s->height, p->height);
        const uint32_t* a = BlendedRow(s, p, r.first);
        const uint32_t* b = BlendedRow(s, p, r.second);
        uint32_t* out = TargetRow(t, p->y + dy) + p->x;
        // At weight 0 the blend would return `a` unchanged, so it is skipped.
        if (r.weight == 0) {
            for (int dx = 0; dx < p->width; ++dx) out[dx] = Pack(t, a[dx]);
        } else {
            for (int dx = 0; dx < p->width; ++dx) out[dx] = Pack(t, Blend(a[dx], b[dx], r.weight));
        }
    }
}

}  // namespace

// Keeps the source's proportions and centres the result. A 640 x 480 source in 1920 x 1080 first
// gets height 1440, too tall, so it becomes 1440 x 1080 at x = 240, smooth. In 1280 x 1000 it
// becomes 1280 x 960 at y = 20, exactly twice the size, so nearest is used. A size of zero or less
// gives an empty place, which ConvertRows turns down.
ConvertPlace ConvertFit(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
    ConvertPlace p{0, 0, 0, 0, false};
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return p;
    long long w = targetWidth, h = (long long)targetWidth * sourceHeight / sourceWidth;
    if (h > targetHeight) {
        h = targetHeight;
        w = std::max<long long>(1, (long long)targetHeight * sourceWidth / sourceHeight);
    }
    // A very flat source can round down to no rows: 1000 x 1 in 100 x 100 gives 0, raised to 1.
    h = std::max<long long>(h, 1);
    p.width = (int)w;
    p.height = (int)h;
    p.x = (targetWidth - p.width) / 2;
    p.y = (targetHeight - p.height) / 2;
    bool whole = p.width % sourceWidth == 0 && p.height % sourceHeight == 0 &&
                 p.width / sourceWidth == p.height / sourceHeight;
    p.smooth = !whole;
    return p;
}

// `top` and `bottom` are source rows, while the reported range is in target rows. Unusable
// arguments convert nothing and report 0, 0.
void ConvertRows(const ConvertSource* source, const ConvertTarget* target, const ConvertPlace* place, int top,
                 int bottom, int* rowsTop, int* rowsBottom) {
    int first = 0, last = 0;
    if (Usable(source, target, place)) AffectedRows(source, place, top, bottom, &first, &last);
    if (first < last) {
        if (place->smooth)
            ConvertSmooth(source, target, place, first, last);
        else
            ConvertNearest(source, target, place, first, last);
    }
    Report(place, first, last, rowsTop, rowsBottom);
}

// Uses neither the scratch nor repeated-row copying. A change to the rounding or to a shortcut in
// the fast functions has to keep their pixels equal to these.
void ConvertRowsReference(const ConvertSource* source, const ConvertTarget* target, const ConvertPlace* place,
                          int top, int bottom, int* rowsTop, int* rowsBottom) {
    int first = 0, last = 0;
    if (Usable(source, target, place)) AffectedRows(source, place, top, bottom, &first, &last);
    for (int dy = first; dy < last; ++dy) {
        uint32_t* out = TargetRow(target, place->y + dy) + place->x;
        for (int dx = 0; dx < place->width; ++dx) {
            uint32_t rgb;
            if (place->smooth) {
                Sample c = SmoothSample(dx, source->width, place->width);
                Sample r = SmoothSample(dy, source->height, place->height);
                uint32_t upper = Blend(SourceColour(source, c.first, r.first), SourceColour(source, c.second, r.first),
                                       c.weight);
                uint32_t lower = Blend(SourceColour(source, c.first, r.second),
                                       SourceColour(source, c.second, r.second), c.weight);
                rgb = Blend(upper, lower, r.weight);
            } else {
                rgb = SourceColour(source, NearestSample(dx, source->width, place->width),
                                   NearestSample(dy, source->height, place->height));
            }
            out[dx] = Pack(target, rgb);
        }
    }
    Report(place, first, last, rowsTop, rowsBottom);
}

// Here `top` and `bottom` are target rows, unlike in ConvertRows. With the empty place from
// ConvertFit each row in the range is cleared in full.
void ConvertClearOutside(const ConvertTarget* target, const ConvertPlace* place, int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, target->height);
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = TargetRow(target, y);
        if (y < place->y || y >= place->y + place->height) {
            std::fill(row, row + target->width, 0u);
            continue;
        }
        // The limits keep both fills inside the row even if the place sticks out at the sides.
        std::fill(row, row + std::max(place->x, 0), 0u);
        std::fill(row + std::min(place->x + place->width, target->width), row + target->width, 0u);
    }
}

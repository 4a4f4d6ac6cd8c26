// The screen-to-window conversion (see host_convert.h).
//
// Positions: nearest neighbour takes source column dx * sourceWidth / width.
// Bilinear samples at the centre of each target pixel, in 1/256 of a source
// pixel: ((2 dx + 1) * sourceWidth * 128) / width - 128, held inside the
// source; a pixel is the horizontal blend of two columns in each of two rows,
// then the vertical blend of those, each channel (a (256 - w) + b w + 128) >> 8.
#include "platform/hosts/sdl/host_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Sample {
    int first, second;  // source positions
    int weight;         // of the second, in 1/256
};

Sample SmoothSample(int d, int source, int place) {
    long long at = ((2LL * d + 1) * source * 128) / place - 128;
    at = std::clamp<long long>(at, 0, (long long)(source - 1) * 256);
    int first = (int)(at >> 8);
    return Sample{first, std::min(first + 1, source - 1), (int)(at & 255)};
}

int NearestSample(int d, int source, int place) { return (int)((long long)d * source / place); }

uint32_t SourceColour(const ConvertSource* s, int x, int y) {
    const uint8_t* row = s->pixels + (ptrdiff_t)y * s->pitch;
    if (s->bitsPerPixel == 8) return s->palette[row[x]] & 0xFFFFFFu;
    const uint8_t* p = row + x * 4;
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

uint32_t Pack(const ConvertTarget* t, uint32_t rgb) {
    return (rgb >> 16 & 0xFF) << t->redShift | (rgb >> 8 & 0xFF) << t->greenShift | (rgb & 0xFF) << t->blueShift;
}

bool Identity(const ConvertTarget* t) { return t->redShift == 16 && t->greenShift == 8 && t->blueShift == 0; }

uint32_t Blend(uint32_t a, uint32_t b, int w) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t u = a >> shift & 0xFF, v = b >> shift & 0xFF;
        out |= ((u * (256 - w) + v * w + 128) >> 8) << shift;
    }
    return out;
}

// Blend on all three channels at once: red and blue in one word, 16 bits
// apart, green in another; no channel's sum reaches the next one, so this is
// Blend exactly.
inline uint32_t BlendPacked(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t v = 256 - w;
    uint32_t rb = ((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8 & 0xFF00FFu;
    uint32_t g = ((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8 & 0x00FF00u;
    return rb | g;
}

#if defined(__SSE2__)
// Four BlendPacked at once, each channel in a 16-bit lane: a channel's
// a (256 - w) + b w + 128 stays below 65536, so the lanes compute it exactly;
// the unused byte comes out 0 as BlendPacked's does. w and v = 256 - w are
// lanes of 16 bits, one for each channel of two pixels.
inline __m128i BlendHalf(__m128i a, __m128i b, __m128i v, __m128i w) {
    const __m128i round = _mm_set1_epi16(128);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, v), _mm_mullo_epi16(b, w)), round), 8);
}
inline __m128i BlendFour(__m128i a, __m128i b, __m128i vLow, __m128i wLow, __m128i vHigh, __m128i wHigh) {
    const __m128i zero = _mm_setzero_si128();
    __m128i low = BlendHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), vLow, wLow);
    __m128i high = BlendHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), vHigh, wHigh);
    return _mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(0xFFFFFF));
}
#endif

// out[i] = BlendPacked(a[i], b[i], w) for count pixels.
void BlendRows(const uint32_t* a, const uint32_t* b, uint32_t* out, int count, uint32_t w) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i weight = _mm_set1_epi16((short)w), rest = _mm_set1_epi16((short)(256 - w));
    for (; i + 4 <= count; i += 4) {
        __m128i x = _mm_loadu_si128((const __m128i*)(a + i)), y = _mm_loadu_si128((const __m128i*)(b + i));
        _mm_storeu_si128((__m128i*)(out + i), BlendFour(x, y, rest, weight, rest, weight));
    }
#endif
    for (; i < count; ++i) out[i] = BlendPacked(a[i], b[i], w);
}

uint32_t* TargetRow(const ConvertTarget* t, int y) { return (uint32_t*)(t->pixels + (ptrdiff_t)y * t->pitch); }

bool Usable(const ConvertSource* s, const ConvertTarget* t, const ConvertPlace* p) {
    if (!s || !t || !p || !s->pixels || !t->pixels || s->width <= 0 || s->height <= 0) return false;
    if (s->bitsPerPixel != 8 && s->bitsPerPixel != 32) return false;
    if (s->bitsPerPixel == 8 && !s->palette) return false;
    return p->width > 0 && p->height > 0 && p->x >= 0 && p->y >= 0 && p->x + p->width <= t->width &&
           p->y + p->height <= t->height;
}

// The place's positions along one side (0 at its start) that show any of the
// source positions [from, to): those whose sample, or one of whose two
// samples when smooth, lies there. Samples move forward with the position, so
// that is one run; for smooth scales it is found from an estimate a little
// wider than it, trimmed at both ends.
void Affected(int source, int place, bool smooth, int from, int to, int* first, int* last) {
    from = std::max(from, 0);
    to = std::min(to, source);
    *first = *last = 0;
    if (from >= to) return;
    long long s = source, p = place;
    if (!smooth) {
        *first = (int)std::min<long long>((from * p + s - 1) / s, p);
        *last = (int)std::min<long long>((to * p + s - 1) / s, p);
        return;
    }
    auto touches = [&](int d) {
        Sample q = SmoothSample(d, source, place);
        return (q.first >= from && q.first < to) || (q.second >= from && q.second < to);
    };
    int lo = (int)std::clamp<long long>((from - 1) * p / s - 1, 0, p);
    int hi = (int)std::clamp<long long>(((to + 1) * p + s - 1) / s + 1, 0, p);
    while (lo < hi && !touches(lo)) ++lo;
    while (hi > lo && !touches(hi - 1)) --hi;
    *first = lo;
    *last = hi;
}

// What a conversion covers, in the place's own coordinates; false when nothing.
bool Cover(const ConvertSource* s, const ConvertTarget* t, const ConvertPlace* p, ConvertArea changed,
           ConvertArea* cover) {
    *cover = ConvertArea{0, 0, 0, 0};
    if (!Usable(s, t, p)) return false;
    Affected(s->width, p->width, p->smooth, changed.left, changed.right, &cover->left, &cover->right);
    Affected(s->height, p->height, p->smooth, changed.top, changed.bottom, &cover->top, &cover->bottom);
    return cover->left < cover->right && cover->top < cover->bottom;
}

void Report(const ConvertPlace* p, bool any, const ConvertArea& cover, ConvertArea* written) {
    if (!written) return;
    *written = any ? ConvertArea{p->x + cover.left, p->y + cover.top, p->x + cover.right, p->y + cover.bottom}
                   : ConvertArea{0, 0, 0, 0};
}

// ---- Fast: tables kept between calls, one pass a row ----------------------------

struct Scratch {
    // Per target column of the place: nearest source column, or smooth samples.
    int tableSource = 0, tablePlace = 0;
    bool tableSmooth = false;
    std::vector<int> columns;
    std::vector<Sample> samples;
    std::vector<uint16_t> lanes;  // each smooth sample's weight four times, for BlendFour
    // The palette as target pixels, for the palette and shifts it was made from.
    uint32_t palette[256] = {}, packed[256] = {};
    int shifts[3] = {-1, -1, -1};
    // Smooth: two source rows blended across, as 0xRRGGBB, for the columns of one call.
    std::vector<uint32_t> rows[2];
    int rowOf[2] = {-1, -1};
    std::vector<uint32_t> colours;  // one source row's colours, for the row being blended
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

void PrepareColumns(Scratch& k, const ConvertSource* s, const ConvertPlace* p) {
    if (k.tableSource == s->width && k.tablePlace == p->width && k.tableSmooth == p->smooth) return;
    k.tableSource = s->width;
    k.tablePlace = p->width;
    k.tableSmooth = p->smooth;
    k.columns.resize((size_t)p->width);
    k.samples.resize((size_t)p->width);
    k.lanes.resize((size_t)p->width * 4);
    for (int dx = 0; dx < p->width; ++dx) {
        k.columns[(size_t)dx] = NearestSample(dx, s->width, p->width);
        k.samples[(size_t)dx] = SmoothSample(dx, s->width, p->width);
        std::fill_n(k.lanes.begin() + (ptrdiff_t)dx * 4, 4, (uint16_t)k.samples[(size_t)dx].weight);
    }
}

void PreparePalette(Scratch& k, const ConvertSource* s, const ConvertTarget* t) {
    if (s->bitsPerPixel != 8) return;
    bool same = k.shifts[0] == t->redShift && k.shifts[1] == t->greenShift && k.shifts[2] == t->blueShift &&
                memcmp(k.palette, s->palette, sizeof k.palette) == 0;
    if (same) return;
    memcpy(k.palette, s->palette, sizeof k.palette);
    for (int i = 0; i < 256; ++i) k.packed[i] = Pack(t, s->palette[i]);
    k.shifts[0] = t->redShift;
    k.shifts[1] = t->greenShift;
    k.shifts[2] = t->blueShift;
}

void WholeScaleRow(const uint8_t* in, uint32_t* out, int count, int scale, const uint32_t* table) {
    if (scale == 1) {
        for (int i = 0; i < count; ++i) out[i] = table[in[i]];
    } else if (scale == 2) {
        for (int i = 0; i < count; ++i) out[2 * i] = out[2 * i + 1] = table[in[i]];
    } else {
        for (int i = 0; i < count; ++i) std::fill_n(out + (ptrdiff_t)i * scale, scale, table[in[i]]);
    }
}

void ConvertNearest(const ConvertSource* s, const ConvertTarget* t, const ConvertPlace* p, const ConvertArea& c) {
    Scratch& k = TheScratch();
    const int* column = k.columns.data();
    const uint32_t* table = k.packed;
    bool identity = Identity(t);
    int previous = -1, width = c.right - c.left;
    // At a whole scale whose columns start and end on a source pixel, each
    // index is looked up once and written scaleX times, with no column table.
    const int scaleX = p->width % s->width == 0 ? p->width / s->width : 0;
    const bool whole = scaleX > 0 && c.left % scaleX == 0 && c.right % scaleX == 0;
    for (int dy = c.top; dy < c.bottom; ++dy) {
        int sy = NearestSample(dy, s->height, p->height);
        uint32_t* out = TargetRow(t, p->y + dy) + p->x;
        if (sy == previous) {  // a repeated row: copy the one just made
            memcpy(out + c.left, TargetRow(t, p->y + dy - 1) + p->x + c.left, (size_t)width * 4);
            continue;
        }
        previous = sy;
        const uint8_t* in = s->pixels + (ptrdiff_t)sy * s->pitch;
        if (s->bitsPerPixel == 8 && whole) {
            WholeScaleRow(in + c.left / scaleX, out + c.left, (c.right - c.left) / scaleX, scaleX, table);
        } else if (s->bitsPerPixel == 8) {
            for (int dx = c.left; dx < c.right; ++dx) out[dx] = table[in[column[dx]]];
        } else if (identity) {
            // Rows need not be 4-byte aligned: load each pixel through memcpy.
            for (int dx = c.left; dx < c.right; ++dx) {
                uint32_t pixel;
                memcpy(&pixel, in + (size_t)column[dx] * 4, 4);
                out[dx] = pixel & 0xFFFFFFu;
            }
        } else {
            for (int dx = c.left; dx < c.right; ++dx) out[dx] = Pack(t, SourceColour(s, column[dx], sy));
        }
    }
}

// Source row sy blended across for target columns [c.left, c.right), index 0 at c.left.
const uint32_t* BlendedRow(const ConvertSource* s, const ConvertArea& c, int sy) {
    Scratch& k = TheScratch();
    for (int i = 0; i < 2; ++i)
        if (k.rowOf[i] == sy) return k.rows[i].data();
    // Rows come in order: the one to give up is the lower.
    int slot = k.rowOf[0] == -1 ? 0 : (k.rowOf[1] == -1 ? 1 : (k.rowOf[0] < k.rowOf[1] ? 0 : 1));
    std::vector<uint32_t>& row = k.rows[slot];
    row.resize((size_t)(c.right - c.left));
    const Sample* sample = k.samples.data();
    // The source columns these target columns read, as 0xRRGGBB, so the blend loop reads one small row.
    int from = sample[c.left].first, to = sample[c.right - 1].second + 1;
    k.colours.resize((size_t)(to - from));
    uint32_t* colour = k.colours.data() - from;
    const uint8_t* in = s->pixels + (ptrdiff_t)sy * s->pitch;
    if (s->bitsPerPixel == 8) {
        for (int x = from; x < to; ++x) colour[x] = k.palette[in[x]];
    } else {
        for (int x = from; x < to; ++x) colour[x] = SourceColour(s, x, sy);
    }
    uint32_t* out = row.data() - c.left;
    int dx = c.left;
#if defined(__SSE2__)
    const uint16_t* lane = k.lanes.data();
    const __m128i whole = _mm_set1_epi16(256);
    for (; dx + 4 <= c.right; dx += 4) {
        const Sample* q = sample + dx;
        __m128i a = _mm_set_epi32((int)colour[q[3].first], (int)colour[q[2].first], (int)colour[q[1].first],
                                  (int)colour[q[0].first]);
        __m128i b = _mm_set_epi32((int)colour[q[3].second], (int)colour[q[2].second], (int)colour[q[1].second],
                                  (int)colour[q[0].second]);
        __m128i wLow = _mm_loadu_si128((const __m128i*)(lane + (ptrdiff_t)dx * 4));
        __m128i wHigh = _mm_loadu_si128((const __m128i*)(lane + (ptrdiff_t)dx * 4 + 8));
        __m128i r = BlendFour(a, b, _mm_sub_epi16(whole, wLow), wLow, _mm_sub_epi16(whole, wHigh), wHigh);
        _mm_storeu_si128((__m128i*)(out + dx), r);
    }
#endif
    for (; dx < c.right; ++dx)
        out[dx] = BlendPacked(colour[sample[dx].first], colour[sample[dx].second], (uint32_t)sample[dx].weight);
    k.rowOf[slot] = sy;
    return row.data();
}

void ConvertSmooth(const ConvertSource* s, const ConvertTarget* t, const ConvertPlace* p, const ConvertArea& c) {
    Scratch& k = TheScratch();
    k.rowOf[0] = k.rowOf[1] = -1;
    bool identity = Identity(t);
    int width = c.right - c.left;
    for (int dy = c.top; dy < c.bottom; ++dy) {
        Sample r = SmoothSample(dy, s->height, p->height);
        const uint32_t* a = BlendedRow(s, c, r.first);
        const uint32_t* b = BlendedRow(s, c, r.second);
        uint32_t* out = TargetRow(t, p->y + dy) + p->x + c.left;
        BlendRows(a, b, out, width, (uint32_t)r.weight);
        if (!identity)
            for (int i = 0; i < width; ++i) out[i] = Pack(t, out[i]);
    }
}

}  // namespace

ConvertPlace ConvertFit(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
    ConvertPlace p{0, 0, 0, 0, false};
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return p;
    long long w = targetWidth, h = (long long)targetWidth * sourceHeight / sourceWidth;
    if (h > targetHeight) {
        h = targetHeight;
        w = std::max<long long>(1, (long long)targetHeight * sourceWidth / sourceHeight);
    }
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

void ConvertRect(const ConvertSource* source, const ConvertTarget* target, const ConvertPlace* place,
                 ConvertArea changed, ConvertArea* written) {
    ConvertArea cover;
    bool any = Cover(source, target, place, changed, &cover);
    if (any) {
        Scratch& k = TheScratch();
        PrepareColumns(k, source, place);
        PreparePalette(k, source, target);
        if (place->smooth)
            ConvertSmooth(source, target, place, cover);
        else
            ConvertNearest(source, target, place, cover);
    }
    Report(place, any, cover, written);
}

void ConvertRectReference(const ConvertSource* source, const ConvertTarget* target, const ConvertPlace* place,
                          ConvertArea changed, ConvertArea* written) {
    ConvertArea cover;
    bool any = Cover(source, target, place, changed, &cover);
    for (int dy = cover.top; any && dy < cover.bottom; ++dy) {
        uint32_t* out = TargetRow(target, place->y + dy) + place->x;
        for (int dx = cover.left; dx < cover.right; ++dx) {
            uint32_t rgb;
            if (place->smooth) {
                Sample c = SmoothSample(dx, source->width, place->width);
                Sample r = SmoothSample(dy, source->height, place->height);
                uint32_t upper = Blend(SourceColour(source, c.first, r.first),
                                       SourceColour(source, c.second, r.first), c.weight);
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
    Report(place, any, cover, written);
}

void ConvertClearOutside(const ConvertTarget* target, const ConvertPlace* place, int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, target->height);
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = TargetRow(target, y);
        if (y < place->y || y >= place->y + place->height) {
            std::fill(row, row + target->width, 0u);
            continue;
        }
        std::fill(row, row + std::max(place->x, 0), 0u);
        std::fill(row + std::min(place->x + place->width, target->width), row + target->width, 0u);
    }
}

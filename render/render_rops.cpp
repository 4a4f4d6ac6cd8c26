// The sixteen raster operations. A Rop draws the clipped rectangle a BlitJob
// names, walking each DAR source row run by run:
//
//   run word (32 bits, little-endian): skip in bits 0-15, copy in bits 16-31,
//   then `copy` pixel bytes, padded so the next run word starts on a multiple
//   of 4. The skips and copies of a row add up to the pattern's width.
//
// Skipped pixels are transparent and never touched. The row walks (unscaled
// and scaled) are written once and instantiated per pixel rule and direction,
// so every Rop runs its own specialised loop. Clipping arrives as the count
// of leading source pixels to pass over (skipLeft, or skipRight when
// mirrored) and the visible width: nothing is tested per pixel.
#include <bit>
#include <cstring>
#include "render/render.h"

static_assert(std::endian::native == std::endian::little, "run words are read as little-endian");

namespace {

inline uint32_t RunWord(const uint8_t* run) {
    uint32_t word;
    std::memcpy(&word, run, 4);
    return word;
}

inline const uint8_t* NextRun(const uint8_t* run, int32_t copy) { return run + ((4 + copy + 3) & ~3); }

// Short runs are the common case (sprites, snowflakes): two overlapping
// moves of a power-of-two size cover any length without a byte loop.
inline void CopyBytes(uint8_t* d, const uint8_t* s, int32_t n) {
    if (n >= 16) {
        if (n > 32) {
            std::memmove(d, s, static_cast<size_t>(n));
            return;
        }
        uint8_t a[16], b[16];
        std::memcpy(a, s, 16);
        std::memcpy(b, s + n - 16, 16);
        std::memcpy(d, a, 16);
        std::memcpy(d + n - 16, b, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n >= 2) {
        uint16_t a, b;
        std::memcpy(&a, s, 2);
        std::memcpy(&b, s + n - 2, 2);
        std::memcpy(d, &a, 2);
        std::memcpy(d + n - 2, &b, 2);
    } else if (n == 1) {
        *d = *s;
    }
}

inline void FillBytes(uint8_t* d, uint8_t value, int32_t n) {
    if (n > 16) {
        std::memset(d, value, static_cast<size_t>(n));
        return;
    }
    if (n >= 4) {
        uint32_t v = value * 0x01010101u;
        for (int32_t i = 0; i + 4 <= n; i += 4) std::memcpy(d + i, &v, 4);
        std::memcpy(d + n - 4, &v, 4);
        return;
    }
    for (int32_t i = 0; i < n; i++) d[i] = value;
}

// One destination row as the pixel rules see it. Offsets and columns count
// visible pixels from the left edge; a mirrored rule fills from the right.
struct Row {
    uint8_t* dst;          // leftmost visible pixel
    int32_t width;         // visible pixels
    const uint8_t* table;  // blend or translate table
    uint32_t column;       // stipple: canvas column of the leftmost visible pixel
    uint32_t bits;         // stipple: this row's mask byte
};

template <bool Mirror>
inline int32_t FromLeft(const Row& row, int32_t o) {
    return Mirror ? row.width - 1 - o : o;
}

// Each rule offers Run (n source pixels at offsets o..), Span (one source
// pixel over n columns from d) and Pixel (one column).
template <bool Mirror>
struct CopyRule {
    static constexpr bool kMirror = Mirror, kStipple = false, kTable = false;
    static void Pixel(const Row& row, int32_t d, uint8_t s) { row.dst[FromLeft<Mirror>(row, d)] = s; }
    static void Run(const Row& row, int32_t o, const uint8_t* px, int32_t n) {
        if (!Mirror) {
            CopyBytes(row.dst + o, px, n);
            return;
        }
        uint8_t* at = row.dst + row.width - 1 - o;
        for (int32_t i = 0; i < n; i++) at[-i] = px[i];
    }
    static void Span(const Row& row, int32_t d, int32_t n, uint8_t s) {
        FillBytes(Mirror ? row.dst + row.width - d - n : row.dst + d, s, n);
    }
};

template <bool Mirror>
struct TranslateRule {
    static constexpr bool kMirror = Mirror, kStipple = false, kTable = true;
    static void Pixel(const Row& row, int32_t d, uint8_t s) { row.dst[FromLeft<Mirror>(row, d)] = row.table[s]; }
    static void Run(const Row& row, int32_t o, const uint8_t* px, int32_t n) {
        for (int32_t i = 0; i < n; i++) Pixel(row, o + i, px[i]);
    }
    static void Span(const Row& row, int32_t d, int32_t n, uint8_t s) {
        FillBytes(Mirror ? row.dst + row.width - d - n : row.dst + d, row.table[s], n);
    }
};

// Blend and stipple look at every destination pixel on its own.
template <class Self>
struct PerPixel {
    static void Run(const Row& row, int32_t o, const uint8_t* px, int32_t n) {
        for (int32_t i = 0; i < n; i++) Self::Pixel(row, o + i, px[i]);
    }
    static void Span(const Row& row, int32_t d, int32_t n, uint8_t s) {
        for (int32_t i = 0; i < n; i++) Self::Pixel(row, d + i, s);
    }
};

template <bool Mirror>
struct BlendRule : PerPixel<BlendRule<Mirror>> {
    static constexpr bool kMirror = Mirror, kStipple = false, kTable = true;
    static void Pixel(const Row& row, int32_t d, uint8_t s) {
        uint8_t* at = row.dst + FromLeft<Mirror>(row, d);
        *at = row.table[s * 256 + *at];
    }
};

template <bool Mirror>
struct StippleRule : PerPixel<StippleRule<Mirror>> {
    static constexpr bool kMirror = Mirror, kStipple = true, kTable = false;
    // Column c uses bit 7 - (c mod 8) of the row byte.
    static void Pixel(const Row& row, int32_t d, uint8_t s) {
        int32_t left = FromLeft<Mirror>(row, d);
        if ((row.bits << ((row.column + static_cast<uint32_t>(left)) & 7)) & 0x80) row.dst[left] = s;
    }
};

// Unscaled row: K leading source pixels fall outside the visible part.
template <class Rule>
inline void UnscaledRow(const uint8_t* run, const Row& row, int32_t K) {
    int32_t remaining = row.width, o = 0;
    if (K > 0) {
        // Whole runs before the visible part go by their run words alone.
        int32_t total = 0;
        for (;;) {
            uint32_t word = RunWord(run);
            int32_t skip = static_cast<int32_t>(word & 0xFFFF), copy = static_cast<int32_t>(word >> 16);
            int32_t before = total;
            total += skip + copy;
            if (total < K) {
                run = NextRun(run, copy);
                continue;
            }
            int32_t s = before + skip - K;  // where the run's first pixel falls
            if (s >= row.width || copy == 0) return;  // copy 0 only ends a row
            const uint8_t* px = run + 4;
            int32_t n = copy;
            if (s >= 0) {
                o = s;
                remaining = row.width - s;
            } else {
                px -= s;
                n += s;
            }
            if (n >= remaining) {
                Rule::Run(row, o, px, remaining);
                return;
            }
            Rule::Run(row, o, px, n);
            o += n;
            remaining -= n;
            run = NextRun(run, copy);
            break;
        }
    }
    for (;;) {
        uint32_t word = RunWord(run);
        int32_t skip = static_cast<int32_t>(word & 0xFFFF), copy = static_cast<int32_t>(word >> 16);
        if (skip >= remaining || copy == 0) return;
        o += skip;
        remaining -= skip;
        if (copy >= remaining) {
            Rule::Run(row, o, run + 4, remaining);
            return;
        }
        Rule::Run(row, o, run + 4, copy);
        o += copy;
        remaining -= copy;
        run = NextRun(run, copy);
    }
}

// What a scaled walk needs beyond the row: the zoom and, for shrinking, how
// many source pixels one destination column is worth (q or q + 1 of them).
struct Zoom {
    int32_t z;
    int32_t q;   // 256 / z when shrinking
    int32_t qz;  // q * z
};

// Scaled row. Positions are in 1/256 of a destination pixel from the visible
// left edge: source pixel k starts at k * z - K * 256, column d covers
// d * 256 .. (d + 1) * 256. One running position p carries over from run to
// run whatever path a run took; only additions move it per pixel.
template <class Rule>
inline void ScaledRow(const uint8_t* run, const Row& row, int32_t K, const Zoom& zoom) {
    const int32_t width = row.width, z = zoom.z;
    int32_t p = -K * 256;
    for (;;) {
        uint32_t word = RunWord(run);
        int32_t skip = static_cast<int32_t>(word & 0xFFFF), n = static_cast<int32_t>(word >> 16);
        const uint8_t* px = run + 4;
        run = NextRun(run, n);
        p += skip * z;
        int32_t d = p >> 8;
        if (d >= width || n == 0) return;  // copy 0 only ends a row
        const int32_t pEnd = p + n * z;  // where the run ends
        int32_t i = 0;
        if (d < 0) {
            // Pass over the pixels that end before the visible edge (p < -z).
            int32_t j = (-p - 1) / z;
            if (j >= n) {
                p = pEnd;
                continue;
            }
            i = j;
            p += j * z;
            d = 0;
        }
        if (z < 256) {
            // Column d takes the current pixel, every later column the
            // first pixel that starts in it.
            Rule::Pixel(row, d, px[i]);
            if (++d == width) return;
            int32_t target = d * 256;
            do {
                p += z;
                ++i;
            } while (i < n && p < target);
            // From here each step is q or q + 1 pixels.
            while (i < n) {
                Rule::Pixel(row, d, px[i]);
                if (++d == width) return;
                target += 256;
                i += zoom.q;
                p += zoom.qz;
                if (p < target) {
                    ++i;
                    p += z;
                }
            }
            p = pEnd;
        } else {
            for (; i < n; i++) {
                p += z;
                int32_t e = p >> 8;
                if (e >= width) {
                    Rule::Span(row, d, width - d, px[i]);
                    return;
                }
                Rule::Span(row, d, e - d, px[i]);
                d = e;
            }
        }
    }
}

// The frame every Rop shares: `height` rows, `dstStep` and `srcStride` apart.
template <class Rule, bool Scaled>
void RopRows(BlitJob* job) {
    int32_t h = job->height;
    if (h <= 0 || job->width <= 0) return;
    Zoom zoom = {256, 0, 0};
    if constexpr (Scaled) {
        zoom.z = job->zoomX;
        if (zoom.z == 256) {
            RopRows<Rule, false>(job);
            return;
        }
        if (zoom.z <= 0) return;  // the walk would never advance
        if (zoom.z < 256) {
            zoom.q = 256 / zoom.z;
            zoom.qz = zoom.q * zoom.z;
        }
    }
    if constexpr (Rule::kTable)
        if (!job->value) return;  // no table to look colours up in: nothing to draw
    Row row;
    row.dst = job->dst;
    row.width = job->width;
    row.table = reinterpret_cast<const uint8_t*>(job->value);
    row.column = static_cast<uint32_t>(job->x) + static_cast<uint32_t>(job->skipLeft);
    row.bits = 0;
    const int32_t K = Rule::kMirror ? job->skipRight : job->skipLeft;
    const uint8_t* src = job->src;
    const int32_t stride = job->srcStride, step = job->dstStep;
    uint32_t mask = job->mask;
    do {
        bool draw = true;
        if constexpr (Rule::kStipple) {
            row.bits = mask & 0xFF;
            mask = std::rotr(mask, 8);
            draw = row.bits != 0;
        }
        if (draw) {
            if constexpr (Scaled)
                ScaledRow<Rule>(src, row, K, zoom);
            else
                UnscaledRow<Rule>(src, row, K);
        }
        row.dst += step;
        src += stride;
    } while (--h);
    job->dst = row.dst;
    job->height = 0;
    if constexpr (Rule::kStipple) job->mask = mask;
}

}  // namespace

void RopCopy(BlitJob* job) { RopRows<CopyRule<false>, false>(job); }
void RopCopyMirror(BlitJob* job) { RopRows<CopyRule<true>, false>(job); }
void RopCopyZoom(BlitJob* job) { RopRows<CopyRule<false>, true>(job); }
void RopCopyMirrorZoom(BlitJob* job) { RopRows<CopyRule<true>, true>(job); }
void RopBlend(BlitJob* job) { RopRows<BlendRule<false>, false>(job); }
void RopBlendMirror(BlitJob* job) { RopRows<BlendRule<true>, false>(job); }
void RopBlendZoom(BlitJob* job) { RopRows<BlendRule<false>, true>(job); }
void RopBlendMirrorZoom(BlitJob* job) { RopRows<BlendRule<true>, true>(job); }
void RopTranslate(BlitJob* job) { RopRows<TranslateRule<false>, false>(job); }
void RopTranslateMirror(BlitJob* job) { RopRows<TranslateRule<true>, false>(job); }
void RopTranslateZoom(BlitJob* job) { RopRows<TranslateRule<false>, true>(job); }
void RopTranslateMirrorZoom(BlitJob* job) { RopRows<TranslateRule<true>, true>(job); }
void RopStipple(BlitJob* job) { RopRows<StippleRule<false>, false>(job); }
void RopStippleMirror(BlitJob* job) { RopRows<StippleRule<true>, false>(job); }
void RopStippleZoom(BlitJob* job) { RopRows<StippleRule<false>, true>(job); }
void RopStippleMirrorZoom(BlitJob* job) { RopRows<StippleRule<true>, true>(job); }

// Indexed by Rop number: bit 0 mirrored, bit 1 scaled, bits 2-3 the pixel rule.
const Rop RopTable[16] = {
    RopCopy,      RopCopyMirror,      RopCopyZoom,      RopCopyMirrorZoom,
    RopBlend,     RopBlendMirror,     RopBlendZoom,     RopBlendMirrorZoom,
    RopTranslate, RopTranslateMirror, RopTranslateZoom, RopTranslateMirrorZoom,
    RopStipple,   RopStippleMirror,   RopStippleZoom,   RopStippleMirrorZoom,
};

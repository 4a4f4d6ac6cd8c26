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
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>
#include "render/render_internal.h"

static_assert(std::endian::native == std::endian::little, "run words are read as little-endian");

#define ROP_INLINE inline __attribute__((always_inline))

namespace {

ROP_INLINE uint32_t RunWord(const uint8_t* run) {
    uint32_t word;
    std::memcpy(&word, run, 4);
    return word;
}

ROP_INLINE const uint8_t* NextRun(const uint8_t* run, int32_t copy) { return run + ((4 + copy + 3) & ~3); }

// A run's skip, copy and pixels; `run` moves on to the next run.
struct RunParts {
    int32_t skip, copy;
    const uint8_t* px;
};
ROP_INLINE RunParts TakeRun(const uint8_t** run) {
    uint32_t word = RunWord(*run);
    RunParts parts = {static_cast<int32_t>(word & 0xFFFF), static_cast<int32_t>(word >> 16), *run + 4};
    *run = NextRun(*run, parts.copy);
    return parts;
}

// Short runs are the common case (sprites, snowflakes): two overlapping
// moves of a power-of-two size cover any length without a byte loop.
template <class T>
ROP_INLINE void Move(uint8_t* d, const uint8_t* s) {
    T v;
    std::memcpy(&v, s, sizeof v);
    std::memcpy(d, &v, sizeof v);
}

// 1 to 8 bytes without a jump on the length: two overlapping moves of 4
// bytes from 4 on, of 2 from 2 on, else the one byte.
ROP_INLINE void CopyShort(uint8_t* d, const uint8_t* s, int32_t n) {
    if (n >= 4) {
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
    } else {
        *d = *s;
    }
}

ROP_INLINE void CopyBytes(uint8_t* d, const uint8_t* s, int32_t n) {
    // The shortest, a snowflake's, by one jump.
    switch (n) {
    case 0:
        return;
    case 1:
        *d = *s;
        return;
    case 2:
        Move<uint16_t>(d, s);
        return;
    case 3:
        Move<uint16_t>(d, s);
        d[2] = s[2];
        return;
    case 4:
        Move<uint32_t>(d, s);
        return;
    case 5:
        Move<uint32_t>(d, s);
        d[4] = s[4];
        return;
    case 6:
        Move<uint32_t>(d, s);
        Move<uint16_t>(d + 4, s + 4);
        return;
    case 7:
        Move<uint32_t>(d, s);
        Move<uint32_t>(d + 3, s + 3);
        return;
    case 8:
        Move<uint64_t>(d, s);
        return;
    default:
        break;
    }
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
    } else if (n >= 1) {
        CopyShort(d, s, n);
    }
}

ROP_INLINE void FillBytes(uint8_t* d, uint8_t value, int32_t n) {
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
    if (n >= 2) {
        uint16_t v = static_cast<uint16_t>(value * 0x0101u);
        std::memcpy(d, &v, 2);
        std::memcpy(d + n - 2, &v, 2);
    } else if (n == 1) {
        *d = value;
    }
}

// One destination row as the pixel rules see it. Columns count visible
// pixels from the edge the source row starts at: the left edge, or the right
// edge for mirrored Rops.
struct Row {
    uint8_t* dst;          // leftmost visible pixel
    int32_t width;         // visible pixels
    const uint8_t* table;  // blend or translate table
    uint32_t column;       // stipple: canvas column of the leftmost visible pixel
    uint32_t bits;         // stipple: this row's mask byte
    int32_t rows;          // rows drawn at once from one source row (see Once)
    ptrdiff_t step;        // bytes between those rows
};

// The leftmost address of the n columns from column d on.
template <bool Mirror>
ROP_INLINE uint8_t* SpanAt(const Row& row, int32_t d, int32_t n) {
    return Mirror ? row.dst + row.width - d - n : row.dst + d;
}

// Copy and translate: what a pixel becomes does not depend on what it
// covers, so one walk of a source row can fill several equal rows: Rows of
// them (0: as many as the row says). Each rule offers Run (n source pixels
// from column o), Span (one source pixel over n columns from d), Quad (over
// the 4 columns from d) and Pixel.
template <bool Mirror, bool Translate, int RowCount>
struct PaintRule {
    static constexpr bool kMirror = Mirror, kStipple = false, kTable = Translate, kQuad = true;
    static ROP_INLINE int32_t Rows(const Row& row) { return RowCount ? RowCount : row.rows; }
    static ROP_INLINE uint8_t Value(const Row& row, uint8_t s) { return Translate ? row.table[s] : s; }
    static ROP_INLINE void Pixel(const Row& row, int32_t d, uint8_t s) {
        uint8_t v = Value(row, s);
        uint8_t* at = SpanAt<Mirror>(row, d, 1);
        for (int32_t k = 0; k < Rows(row); k++) at[k * row.step] = v;
    }
    static ROP_INLINE void Span(const Row& row, int32_t d, int32_t n, uint8_t s) {
        uint8_t v = Value(row, s);
        uint8_t* at = SpanAt<Mirror>(row, d, n);
        for (int32_t k = 0; k < Rows(row); k++) FillBytes(at + k * row.step, v, n);
    }
    static ROP_INLINE void Quad(const Row& row, int32_t d, uint8_t s) {
        uint32_t v = Value(row, s) * 0x01010101u;
        uint8_t* at = SpanAt<Mirror>(row, d, 4);
        for (int32_t k = 0; k < Rows(row); k++) std::memcpy(at + k * row.step, &v, 4);
    }
    // The 4 columns from d take from[0], from[1 << s], from[2 << s] and
    // from[3 << s]: one store per row.
    static ROP_INLINE void Gather(const Row& row, int32_t d, const uint8_t* from, int32_t s) {
        uint32_t a = Value(row, from[0]), b = Value(row, from[1 << s]), c = Value(row, from[2 << s]),
                 e = Value(row, from[3 << s]);
        uint32_t v = Mirror ? e | c << 8 | b << 16 | a << 24 : a | b << 8 | c << 16 | e << 24;
        uint8_t* at = SpanAt<Mirror>(row, d, 4);
        for (int32_t k = 0; k < Rows(row); k++) std::memcpy(at + k * row.step, &v, 4);
    }
    // Gather with s = 1 from 8 readable bytes: the even ones, packed.
    static constexpr bool kPack = !Translate;
    static ROP_INLINE void Pack(const Row& row, int32_t d, const uint8_t* from) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
        v = _mm_packus_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), v);
        uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        if (Mirror) w = __builtin_bswap32(w);
        uint8_t* at = SpanAt<Mirror>(row, d, 4);
        for (int32_t k = 0; k < Rows(row); k++) std::memcpy(at + k * row.step, &w, 4);
    }
    static ROP_INLINE void Run(const Row& row, int32_t o, const uint8_t* px, int32_t n) {
        for (int32_t k = 0; k < Rows(row); k++) {
            uint8_t* at = row.dst + k * row.step;
            if (!Mirror && !Translate) {
                CopyBytes(at + o, px, n);
            } else if (!Mirror) {
                for (int32_t i = 0; i < n; i++) at[o + i] = row.table[px[i]];
            } else {
                at += row.width - 1 - o;
                for (int32_t i = 0; i < n; i++) at[-i] = Value(row, px[i]);
            }
        }
    }
};

// Blend and stipple look at every destination pixel on its own.
template <class Self>
struct PerPixel {
    static constexpr bool kQuad = false, kPack = false;
    static ROP_INLINE void Run(const Row& row, int32_t o, const uint8_t* px, int32_t n) {
        for (int32_t i = 0; i < n; i++) Self::Pixel(row, o + i, px[i]);
    }
    static ROP_INLINE void Span(const Row& row, int32_t d, int32_t n, uint8_t s) {
        for (int32_t i = 0; i < n; i++) Self::Pixel(row, d + i, s);
    }
    static ROP_INLINE void Quad(const Row& row, int32_t d, uint8_t s) { Span(row, d, 4, s); }
};

template <bool Mirror>
struct BlendRule : PerPixel<BlendRule<Mirror>> {
    static constexpr bool kMirror = Mirror, kStipple = false, kTable = true;
    static ROP_INLINE void Pixel(const Row& row, int32_t d, uint8_t s) {
        uint8_t* at = SpanAt<Mirror>(row, d, 1);
        *at = row.table[s * 256 + *at];
    }
};

template <bool Mirror>
struct StippleRule : PerPixel<StippleRule<Mirror>> {
    static constexpr bool kMirror = Mirror, kStipple = true, kTable = false;
    // Column c uses bit 7 - (c mod 8) of the row byte.
    static ROP_INLINE void Pixel(const Row& row, int32_t d, uint8_t s) {
        uint8_t* at = SpanAt<Mirror>(row, d, 1);
        uint32_t c = row.column + static_cast<uint32_t>(at - row.dst);
        if ((row.bits << (c & 7)) & 0x80) *at = s;
    }
};

// Where an unscaled row walk goes on: the next run, the column and the
// pixels still to draw; a null run when the row is done.
struct Resume {
    const uint8_t* run;
    int32_t o, remaining;
};

// Unscaled row, the part before the visible edge: whole runs go by their run
// words alone, and the run in which the visible part begins is drawn from
// its first visible pixel.
template <class Rule>
__attribute__((noinline)) Resume UnscaledEnter(const uint8_t* run, const Row& row, int32_t K) {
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
        int32_t s = before + skip - K;                            // where the run's first pixel falls
        if (s >= row.width || copy == 0) return {nullptr, 0, 0};  // copy 0 only ends a row
        const uint8_t* px = run + 4;
        int32_t n = copy, o = 0, remaining = row.width;
        if (s >= 0) {
            o = s;
            remaining = row.width - s;
        } else {
            px -= s;
            n += s;
        }
        if (n >= remaining) {
            Rule::Run(row, o, px, remaining);
            return {nullptr, 0, 0};
        }
        Rule::Run(row, o, px, n);
        return {NextRun(run, copy), o + n, remaining - n};
    }
}

// An unscaled row walk, one run at a time.
template <class Rule>
struct Walker {
    Row row;
    const uint8_t* run;
    int32_t o, remaining;
    // Draws the next run; false when the row is done.
    ROP_INLINE bool Step() {
        uint32_t word = RunWord(run);
        int32_t skip = static_cast<int32_t>(word & 0xFFFF), copy = static_cast<int32_t>(word >> 16);
        if (skip >= remaining || copy == 0) return false;  // copy 0 only ends a row
        o += skip;
        remaining -= skip;
        if (copy >= remaining) {
            Rule::Run(row, o, run + 4, remaining);
            return false;
        }
        Rule::Run(row, o, run + 4, copy);
        o += copy;
        remaining -= copy;
        run = NextRun(run, copy);
        return true;
    }
};

// Unscaled row: K leading source pixels fall outside the visible part.
template <class Rule>
ROP_INLINE void UnscaledRow(const uint8_t* run, const Row& row, int32_t K) {
    Walker<Rule> walk = {row, run, 0, row.width};
    if (K > 0) {
        Resume at = UnscaledEnter<Rule>(run, row, K);
        if (!at.run) return;
        walk.run = at.run;
        walk.o = at.o;
        walk.remaining = at.remaining;
    }
    while (walk.Step()) {
    }
}

// Unscaled row with nothing cut off at either end: no pixel is passed over,
// and only the row's end can stop a run early.
template <class Rule>
ROP_INLINE void WholeRow(const uint8_t* run, const Row& row) {
    const int32_t width = row.width;
    int32_t o = 0;
    for (;;) {
        uint32_t word = RunWord(run);
        int32_t skip = static_cast<int32_t>(word & 0xFFFF), copy = static_cast<int32_t>(word >> 16);
        o += skip;
        if (o >= width || copy == 0) return;  // copy 0 only ends a row
        if (copy >= width - o) {
            Rule::Run(row, o, run + 4, width - o);
            return;
        }
        Rule::Run(row, o, run + 4, copy);
        o += copy;
        run = NextRun(run, copy);
    }
}

// 256 / z for the shrinking zooms, looked up instead of divided per call.
struct Quotients {
    uint16_t of[256];
    constexpr Quotients() : of() {
        for (int z = 1; z < 256; z++) of[z] = static_cast<uint16_t>(256 / z);
    }
};
constexpr Quotients kQuotients;

// What a scaled walk needs beyond the row: the zoom and, for shrinking, how
// many source pixels one destination column is worth (q or q + 1 of them).
struct Zoom {
    int32_t z;
    int32_t q;       // 256 / z when shrinking
    int32_t qz;      // q * z
    int32_t qShift;  // log2 q when z divides 256 (qz = 256)
};

// Scaled row. Positions are in 1/256 of a destination pixel from the visible
// edge: source pixel k starts at k * z - K * 256, column d covers d * 256 ..
// (d + 1) * 256. One running position p carries over from run to run
// whatever path a run took; only additions move it per pixel.
template <class Rule>
ROP_INLINE void ScaledRow(const uint8_t* run, const Row& row, int32_t K, const Zoom& zoom) {
    const int32_t width = row.width, z = zoom.z;
    int32_t p = -K * 256;
    for (;;) {
        const auto [skip, n, px] = TakeRun(&run);
        p += skip * z;
        int32_t d = p >> 8;
        if (d >= width || n == 0) return;  // copy 0 only ends a row
        const int32_t pEnd = p + n * z;    // where the run ends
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
            // first pixel that starts in it: q or q + 1 pixels on.
            Rule::Pixel(row, d, px[i]);
            if (++d == width) return;
            int32_t target = d * 256;
            do {
                p += z;
                ++i;
            } while (i < n && p < target);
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
            continue;
        }
        if (Rule::kQuad && z <= 1024 && (z & 255) == 0 && p >= 0) {
            // A whole multiple from a column's edge on: every pixel is
            // exactly m columns, no position to follow.
            const int32_t m = z >> 8;
            for (; i + 3 < n; i++) {
                if (d + m >= width) break;
                if (d + 4 <= width)
                    Rule::Quad(row, d, px[i]);
                else
                    Rule::Span(row, d, m, px[i]);
                d += m;
            }
            p = d * 256;
        } else if (Rule::kQuad && z <= 1024) {
            // A span is at most 4 columns: store 4 and let the next pixels
            // of the run, each at least one column wide, cover the excess.
            for (; i + 3 < n; i++) {
                p += z;
                int32_t e = p >> 8;
                if (e >= width) {
                    Rule::Span(row, d, width - d, px[i]);
                    return;
                }
                if (d + 4 <= width && e > d)
                    Rule::Quad(row, d, px[i]);
                else
                    Rule::Span(row, d, e - d, px[i]);
                d = e;
            }
        }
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

// Scaled row, shrinking by a z that divides 256: z is a power of two and q
// = 256 / z source pixels make one column exactly, so the walk counts source
// pixels, k from the visible edge (k = -K * q there), instead of positions.
// Column c takes the pixel k = c * q when a run holds it, and a run's first
// pixel takes the column it starts in, even part way into it. Left of the
// edge, the pixel that ends on it (k = -1) is drawn at column 0, as the
// positions of ScaledRow have it.
template <class Rule, int Shift>  // Shift: log2 q when fixed (1: halving), else -1
ROP_INLINE void ShrinkFrom(const uint8_t* run, const Row& row, int32_t k, const Zoom& zoom) {
    const int32_t width = row.width, qs = Shift >= 0 ? Shift : zoom.qShift, q = 1 << qs;
    for (;;) {
        const auto [skip, n, px] = TakeRun(&run);
        k += skip;
        if (n == 0) return;  // copy 0 only ends a row
        if constexpr (Rule::kPack && Shift == 1) {
            // Halving the common run: it starts on a column's edge, is 8
            // bytes a time long and ends inside the visible part. Columns
            // k / 2 on from its packed bytes, nothing else to work out.
            if (k >= 0 && ((k & 1) | (n & 7)) == 0 && k + n <= 2 * width) {
                for (int32_t b = 0, c = k >> 1; b < n; b += 8, c += 4) Rule::Pack(row, c, px + b);
                k += n;
                if (k == 2 * width) return;
                continue;
            }
        }
        int32_t c, i;
        if (k < 0) {
            i = -k - 1;
            if (i >= n) {
                k += n;
                continue;
            }
            Rule::Pixel(row, 0, px[i]);
            if (width == 1) return;
            c = 1;
            i = q - k;
        } else {
            c = k >> qs;
            if (c >= width) return;
            i = 0;
            if (k & (q - 1)) {
                Rule::Pixel(row, c, px[0]);
                if (++c == width) return;
                i = (c << qs) - k;
            }
        }
        k += n;
        if constexpr (Rule::kPack && Shift == 1) {
            // Halving: 4 columns from each 8 bytes of the run, then one
            // column from every second byte left.
            for (int32_t b = std::min((n - i) >> 3, (width - c) >> 2); b > 0; b--, i += 8, c += 4)
                Rule::Pack(row, c, px + i);
            for (; i < n && c < width; i += 2, c++) Rule::Pixel(row, c, px[i]);
            if (c == width) return;
            continue;
        }
        if (i >= n) continue;
        const int32_t end = std::min((k + q - 1) >> qs, width), count = end - c;
        const uint8_t* from = px + i;
        int32_t j = 0;
        if constexpr (Rule::kQuad)
            for (; j + 4 <= count; j += 4) Rule::Gather(row, c + j, from + (j << qs), qs);
        for (; j < count; j++) Rule::Pixel(row, c + j, from[j << qs]);
        if (end == width) return;
    }
}

template <class Rule, int Shift>
ROP_INLINE void ExactShrinkRow(const uint8_t* run, const Row& row, int32_t K, const Zoom& zoom) {
    ShrinkFrom<Rule, Shift>(run, row, -(K << (Shift >= 0 ? Shift : zoom.qShift)), zoom);
}

// Halving two rows at once: while both rows' next runs are the common kind
// (see ShrinkFrom) they are packed side by side, so that the two chains of
// run-word loads overlap; each row's rest is then walked on its own from
// where it stands.
template <class Rule>
ROP_INLINE void HalvePair(const uint8_t* a, const Row& rowA, const uint8_t* b, const Row& rowB, int32_t K,
                          const Zoom& zoom) {
    const int32_t end = 2 * rowA.width;
    int32_t ka = -(K << 1), kb = ka;
    // Neighbouring rows often share their runs' lengths (a sprite's solid
    // blocks): while the run words agree, so do the positions, and one test
    // serves both rows.
    for (uint32_t w = RunWord(a); w == RunWord(b); w = RunWord(a)) {
        const int32_t at = ka + static_cast<int32_t>(w & 0xFFFF), n = static_cast<int32_t>(w >> 16);
        if (n == 0 || at < 0 || ((at & 1) | (n & 7)) != 0 || at + n > end) break;
        for (int32_t i = 0, c = at >> 1; i < n; i += 8, c += 4) {
            Rule::Pack(rowA, c, a + 4 + i);
            Rule::Pack(rowB, c, b + 4 + i);
        }
        ka = kb = at + n;
        a = NextRun(a, n);
        b = NextRun(b, n);
        if (ka == end) return;
    }
    for (;;) {
        const uint32_t wa = RunWord(a), wb = RunWord(b);
        const int32_t sa = ka + static_cast<int32_t>(wa & 0xFFFF), na = static_cast<int32_t>(wa >> 16);
        const int32_t sb = kb + static_cast<int32_t>(wb & 0xFFFF), nb = static_cast<int32_t>(wb >> 16);
        const bool fa = na != 0 && sa >= 0 && ((sa & 1) | (na & 7)) == 0 && sa + na <= end;
        const bool fb = nb != 0 && sb >= 0 && ((sb & 1) | (nb & 7)) == 0 && sb + nb <= end;
        if (!(fa & fb)) break;
        for (int32_t i = 0, c = sa >> 1; i < na; i += 8, c += 4) Rule::Pack(rowA, c, a + 4 + i);
        for (int32_t i = 0, c = sb >> 1; i < nb; i += 8, c += 4) Rule::Pack(rowB, c, b + 4 + i);
        ka = sa + na;
        kb = sb + nb;
        a = NextRun(a, na);
        b = NextRun(b, nb);
        if (ka == end || kb == end) {
            if (ka != end) ShrinkFrom<Rule, 1>(a, rowA, ka, zoom);
            if (kb != end) ShrinkFrom<Rule, 1>(b, rowB, kb, zoom);
            return;
        }
    }
    ShrinkFrom<Rule, 1>(a, rowA, ka, zoom);
    ShrinkFrom<Rule, 1>(b, rowB, kb, zoom);
}

// How a row is walked.
enum Walk { kUnscaled, kScaled, kExactShrink, kHalve };

template <class Rule, Walk W>
ROP_INLINE void DrawRow(const uint8_t* src, const Row& row, int32_t K, const Zoom& zoom) {
    if constexpr (W == kScaled)
        ScaledRow<Rule>(src, row, K, zoom);
    else if constexpr (W == kExactShrink)
        ExactShrinkRow<Rule, -1>(src, row, K, zoom);
    else if constexpr (W == kHalve)
        ExactShrinkRow<Rule, 1>(src, row, K, zoom);
    else
        UnscaledRow<Rule>(src, row, K);
}

Row RowOf(const BlitJob* job) {
    Row row;
    row.dst = job->dst;
    row.width = job->width;
    row.table = reinterpret_cast<const uint8_t*>(job->value);
    row.column = static_cast<uint32_t>(job->x) + static_cast<uint32_t>(job->skipLeft);
    row.bits = 0;
    row.rows = 1;
    row.step = job->dstStep;
    return row;
}

// The frame every Rop shares: `height` rows, `dstStep` and `srcStride` apart.
template <class Rule, Walk W>
ROP_INLINE void Rows(BlitJob* job, const Zoom& zoom) {
    Row row = RowOf(job);
    const int32_t K = Rule::kMirror ? job->skipRight : job->skipLeft;
    const uint8_t* src = job->src;
    const int32_t stride = job->srcStride, step = job->dstStep;
    int32_t h = job->height;
    uint32_t mask = job->mask;
    // Paired rows must not overlap in memory: their stores are interleaved.
    if constexpr (W == kHalve && Rule::kPack && !Rule::kStipple) {
        if ((step < 0 ? -step : step) >= row.width) {
            for (; h >= 2; h -= 2) {
                Row next = row;
                next.dst += step;
                HalvePair<Rule>(src, row, src + stride, next, K, zoom);
                row.dst += 2 * static_cast<ptrdiff_t>(step);
                src += 2 * static_cast<ptrdiff_t>(stride);
            }
            if (h == 1) {
                DrawRow<Rule, W>(src, row, K, zoom);
                row.dst += step;
            }
            job->dst = row.dst;
            job->height = 0;
            return;
        }
    }
    do {
        bool draw = true;
        if constexpr (Rule::kStipple) {
            row.bits = mask & 0xFF;
            mask = std::rotr(mask, 8);
            draw = row.bits != 0;
        }
        if (draw) DrawRow<Rule, W>(src, row, K, zoom);
        row.dst += step;
        src += stride;
    } while (--h);
    job->dst = row.dst;
    job->height = 0;
    if constexpr (Rule::kStipple) job->mask = mask;
}

// One source row into `height` equal rows (srcStride 0, as vertical
// enlarging asks): walked once, each pixel stored into every row.
template <class Rule, bool Scaled>
__attribute__((noinline)) void Once(BlitJob* job, const Zoom zoom) {
    Row row = RowOf(job);
    row.rows = job->height;
    const int32_t K = Rule::kMirror ? job->skipRight : job->skipLeft;
    if (!Scaled)
        DrawRow<Rule, kUnscaled>(job->src, row, K, zoom);
    else if (zoom.z == 128)
        DrawRow<Rule, kHalve>(job->src, row, K, zoom);
    else if (zoom.qz == 256)
        DrawRow<Rule, kExactShrink>(job->src, row, K, zoom);
    else
        DrawRow<Rule, kScaled>(job->src, row, K, zoom);
    job->dst += static_cast<ptrdiff_t>(job->height) * job->dstStep;
    job->height = 0;
}

// A job with nothing to draw in its rows (no width, no zoom, no table) still
// ends as the common frame leaves every job: `dst` on the row after the
// last, `height` 0, a stipple mask rotated by a byte per row, so a caller
// that goes on with the next rows finds them where they belong.
template <class Rule>
__attribute__((noinline)) void PassRows(BlitJob* job) {
    job->dst += static_cast<ptrdiff_t>(job->height) * job->dstStep;
    if constexpr (Rule::kStipple) job->mask = std::rotr(job->mask, 8 * (job->height & 3));
    job->height = 0;
}

// `Multi` is the rule's variant for Once and `Pair` its variant for exactly
// two rows (void when each row must be drawn on its own).
template <class Rule, class Multi, class Pair, bool Scaled>
ROP_INLINE void RopRows(BlitJob* job) {
    if (job->height <= 0) return;
    if (job->width <= 0) return PassRows<Rule>(job);
    Zoom zoom = {256, 0, 0, 0};
    if constexpr (Scaled) {
        zoom.z = job->zoomX;
        if (zoom.z == 256) {
            RopRows<Rule, Multi, Pair, false>(job);
            return;
        }
        if (zoom.z <= 0) return PassRows<Rule>(job);  // the walk would never advance
        if (zoom.z < 256) {
            zoom.q = kQuotients.of[zoom.z];
            zoom.qz = zoom.q * zoom.z;
            zoom.qShift = std::countr_zero(static_cast<uint32_t>(zoom.q));
        }
    }
    if constexpr (Rule::kTable)
        if (!job->value) return PassRows<Rule>(job);  // no table to look colours up in: nothing to draw
    if constexpr (!std::is_void_v<Multi>) {
        // Rows that overlap in memory must be drawn one after the other.
        const int32_t apart = job->dstStep < 0 ? -job->dstStep : job->dstStep;
        if (job->srcStride == 0 && job->height > 1 && apart >= job->width) {
            if (job->height == 2)
                Once<Pair, Scaled>(job, zoom);
            else
                Once<Multi, Scaled>(job, zoom);
            return;
        }
    }
    if constexpr (!Scaled)
        Rows<Rule, kUnscaled>(job, zoom);
    else if (zoom.z == 128)
        Rows<Rule, kHalve>(job, zoom);
    else if (zoom.qz == 256)
        Rows<Rule, kExactShrink>(job, zoom);
    else
        Rows<Rule, kScaled>(job, zoom);
}

template <bool Mirror, bool Translate, bool Scaled>
ROP_INLINE void Paint(BlitJob* job) {
    RopRows<PaintRule<Mirror, Translate, 1>, PaintRule<Mirror, Translate, 0>, PaintRule<Mirror, Translate, 2>,
            Scaled>(job);
}

}  // namespace

// A whole pattern at most 8 pixels wide, nothing cut off at the sides (a
// snowflake): every row in one loop, each run by CopyShort.
static ROP_INLINE void CopyTinyRows(BlitJob* job) {
    const uint8_t* src = job->src;
    uint8_t* dst = job->dst;
    const ptrdiff_t stride = job->srcStride, step = job->dstStep;
    const int32_t width = job->width;
    int32_t h = job->height;
    do {
        const uint8_t* run = src;
        int32_t o = 0;
        const uint32_t first = RunWord(run);
        const int32_t s0 = static_cast<int32_t>(first & 0xFFFF), c0 = static_cast<int32_t>(first >> 16);
        if (c0 != 0 && s0 + c0 == width) {
            // The row's one run reaches the right edge: nothing else to read.
            CopyShort(dst + s0, run + 4, c0);
            dst += step;
            src += stride;
            continue;
        }
        for (;;) {
            uint32_t word = RunWord(run);
            int32_t skip = static_cast<int32_t>(word & 0xFFFF), copy = static_cast<int32_t>(word >> 16);
            o += skip;
            if (o >= width || copy == 0) break;  // copy 0 only ends a row
            int32_t n = std::min(copy, width - o);
            CopyShort(dst + o, run + 4, n);
            o += n;
            if (o >= width) break;
            run = NextRun(run, copy);
        }
        dst += step;
        src += stride;
    } while (--h);
    job->dst = dst;
    job->height = 0;
}

// RopCopy's rows for a job whose width and height are both above 0.
static ROP_INLINE void CopyRows(BlitJob* job) {
    using Rule = PaintRule<false, false, 1>;
    const uint8_t* src = job->src;
    const ptrdiff_t stride = job->srcStride;
    const int32_t K = job->skipLeft;
    int32_t h = job->height;
    Row whole = {job->dst, job->width, nullptr, 0, 0, 1, job->dstStep};
    if (K == 0 && job->skipRight == 0) {
        if (job->width <= 8) {
            CopyTinyRows(job);
            return;
        }
        do {
            WholeRow<Rule>(src, whole);
            whole.dst += whole.step;
            src += stride;
        } while (--h);
        job->dst = whole.dst;
    } else {
        Row row = whole;  // the walk into the visible part reads it from memory
        do {
            UnscaledRow<Rule>(src, row, K);
            row.dst += row.step;
            src += stride;
        } while (--h);
        job->dst = row.dst;
    }
    job->height = 0;
}

int PutCopy(LumenDisplay* display, int x, int y, int n) {
    BlitJob job;
    PutStartJob(&job, x, y, n, 256, 0);
    if (!PutClip<true>(display, &job)) return 0;
    CopyRows(&job);
    PutUnlock(display);
    return 1;
}

void RopCopy(BlitJob* job) { Paint<false, false, false>(job); }
void RopCopyMirror(BlitJob* job) { Paint<true, false, false>(job); }
void RopCopyZoom(BlitJob* job) { Paint<false, false, true>(job); }
void RopCopyMirrorZoom(BlitJob* job) { Paint<true, false, true>(job); }
void RopBlend(BlitJob* job) { RopRows<BlendRule<false>, void, void, false>(job); }
void RopBlendMirror(BlitJob* job) { RopRows<BlendRule<true>, void, void, false>(job); }
void RopBlendZoom(BlitJob* job) { RopRows<BlendRule<false>, void, void, true>(job); }
void RopBlendMirrorZoom(BlitJob* job) { RopRows<BlendRule<true>, void, void, true>(job); }
void RopTranslate(BlitJob* job) { Paint<false, true, false>(job); }
void RopTranslateMirror(BlitJob* job) { Paint<true, true, false>(job); }
void RopTranslateZoom(BlitJob* job) { Paint<false, true, true>(job); }
void RopTranslateMirrorZoom(BlitJob* job) { Paint<true, true, true>(job); }
void RopStipple(BlitJob* job) { RopRows<StippleRule<false>, void, void, false>(job); }
void RopStippleMirror(BlitJob* job) { RopRows<StippleRule<true>, void, void, false>(job); }
void RopStippleZoom(BlitJob* job) { RopRows<StippleRule<false>, void, void, true>(job); }
void RopStippleMirrorZoom(BlitJob* job) { RopRows<StippleRule<true>, void, void, true>(job); }

// Indexed by Rop number: bit 0 mirrored, bit 1 scaled, bits 2-3 the pixel rule.
const Rop RopTable[16] = {
    RopCopy,      RopCopyMirror,      RopCopyZoom,    RopCopyMirrorZoom,    RopBlend,         RopBlendMirror,
    RopBlendZoom, RopBlendMirrorZoom, RopTranslate,   RopTranslateMirror,   RopTranslateZoom, RopTranslateMirrorZoom,
    RopStipple,   RopStippleMirror,   RopStippleZoom, RopStippleMirrorZoom,
};

// The renderer's plain reference: closed-form placement of every source
// pixel and of every row, no running positions, no pointer arithmetic.
#include "render_reference.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace ref {

namespace {

// C++ division truncates toward zero, which would put a position just left of the edge into column
// 0. Rounding down keeps it outside: FloorDiv(-1, 256) is -1, while -1 / 256 is 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

// 128 sin(2 pi i / 256), truncated toward zero, limited to -127 .. 127.
int Sine(int64_t index) {
    // Masking wraps negative indices too, so a negative phase stays on the same wave: -1 becomes
    // 255.
    int i = static_cast<int>(index & 255);
    int v = static_cast<int>(std::trunc(128.0 * std::sin(2.0 * M_PI * i / 256.0)));
    // The peak at index 64 would be 128, so it is held to 127, and index 192 to -127.
    return std::clamp(v, -127, 127);
}

}  // namespace

// A row is a chain of runs: a 32-bit word with the transparent count in its low half and the pixel
// count in its high half, then the pixels. The loop stops once the counts reach the width, so a
// stored row must account for its full width, trailing transparent pixels included.
Row DecodeRow(const uint8_t* row, int width) {
    Row out;
    out.pixels.assign(static_cast<size_t>(width), kClear);
    const uint8_t* run = row;
    int at = 0;
    while (at < width) {
        uint32_t word;
        std::memcpy(&word, run, 4);
        int skip = static_cast<int>(word & 0xFFFF), copy = static_cast<int>(word >> 16);
        at += skip;
        Run r;
        r.start = at;
        for (int i = 0; i < copy; i++) {
            r.pixels.push_back(run[4 + i]);
            if (at + i < width) out.pixels[static_cast<size_t>(at + i)] = run[4 + i];
        }
        at += copy;
        // A run without pixels just carries a skip. Leaving it out lets PlaceRow index a run's
        // first pixel without checking.
        if (copy > 0) out.runs.push_back(r);
        // Runs start on 4-byte steps: 5 pixels take 4 + 5 = 9 bytes, rounded up to 12.
        run += (4 + copy + 3) / 4 * 4;
    }
    return out;
}

// Bits 2 and 3 choose the rule, bit 0 mirrors and bit 1 scales. Rop 13 (binary 1101) is a
// mirrored, unscaled stipple.
Op OpOf(int ropNumber) {
    static const Rule rules[4] = {Rule::Copy, Rule::Blend, Rule::Translate, Rule::Stipple};
    return {rules[(ropNumber >> 2) & 3], (ropNumber & 1) != 0, (ropNumber & 2) != 0};
}

// Places the pixels of one row in `width` visible columns after K columns have been cut off at the
// end where the walk starts. Positions are in 1/256 of a column. Columns count from that same end;
// DrawRows turns them round when mirroring.
std::vector<Write> PlaceRow(const Row& row, int width, int K, int zoom) {
    std::vector<Write> writes;
    const int64_t z = zoom;
    auto position = [&](int64_t k) { return k * z - static_cast<int64_t>(K) * 256; };
    if (zoom == 256) {
        for (const Run& run : row.runs)
            for (size_t i = 0; i < run.pixels.size(); i++) {
                int64_t d = run.start + static_cast<int64_t>(i) - K;
                if (d >= 0 && d < width) writes.push_back({static_cast<int>(d), run.pixels[i]});
            }
        return writes;
    }
    if (zoom > 256) {
        // Enlarging: column d shows the pixel that covers the position just
        // before its right edge, (d + 1) x 256 - 1.
        for (const Run& run : row.runs)
            for (size_t i = 0; i < run.pixels.size(); i++) {
                int64_t k = run.start + static_cast<int64_t>(i);
                // One pixel's end is the next one's start, so neighbours neither overlap nor leave
                // a gap. At zoom 384 with K = 0, pixel 0 fills column 0 and pixel 1 (384 to 768)
                // fills columns 1 and 2.
                int64_t from = std::max<int64_t>(0, FloorDiv(position(k), 256));
                int64_t to = std::min<int64_t>(width, FloorDiv(position(k + 1), 256));
                for (int64_t d = from; d < to; d++) writes.push_back({static_cast<int>(d), run.pixels[i]});
            }
        return writes;
    }
    // Shrinking, run by run: the run's first pixel lands in its own column
    // (at column 0 when the run starts before the edge: the first of its
    // pixels that does not end before -z), and every later column shows the
    // run's first pixel that starts at or after the column's left edge. A
    // write into the last column ends the row, whatever runs follow.
    auto full = [&] { return !writes.empty() && writes.back().column == width - 1; };
    for (const Run& run : row.runs) {
        if (full()) break;
        const int64_t a = run.start, n = static_cast<int64_t>(run.pixels.size());
        if (FloorDiv(position(a), 256) >= width) break;
        int64_t first = -1, column = 0;
        if (position(a) >= 0) {
            first = a;
            column = FloorDiv(position(a), 256);
        } else {
            // With zoom 128 and K = 3, pixel k stands at 128k - 768, so a run from pixel 0 shows
            // pixel 5 (at -128) in column 0, not pixel 6, which starts exactly on the edge.
            for (int64_t k = a; k < a + n; k++)
                if (position(k) >= -z) {
                    first = k;
                    break;
                }
            if (first < 0) continue;
        }
        // Two runs may hit one column: at zoom 64, runs starting at pixels 0 and 2 both write
        // column 0. Both writes stay, in order, so a copy keeps the later one and a blend is
        // applied twice.
        writes.push_back({static_cast<int>(column), run.pixels[static_cast<size_t>(first - a)]});
        for (int64_t d = column + 1; d < width && !full(); d++) {
            int64_t found = -1;
            for (int64_t k = a; k < a + n; k++)
                if (position(k) >= d * 256) {
                    found = k;
                    break;
                }
            // The run has no pixel left for this column; a later run may still fill it.
            if (found < 0) break;
            writes.push_back({static_cast<int>(d), run.pixels[static_cast<size_t>(found - a)]});
        }
    }
    return writes;
}

Pattern FromSlot(const ::Pattern& slot) {
    Pattern p;
    p.width = slot.width;
    p.height = slot.height;
    p.drawHeight = slot.drawHeight;
    p.drawTop = slot.drawTop;
    p.hotX = slot.hotX;
    p.hotY = slot.hotY;
    for (int r = 0; r < slot.height; r++) p.rows.push_back(DecodeRow(slot.image + r * slot.pitch, slot.width));
    return p;
}

// Draws planned rows, which are already clipped vertically; the horizontal clipping happens here.
// Without a table, blend and translate draw nothing.
void DrawRows(Picture* picture, const Pattern& pattern, const std::vector<RowDraw>& rows, int64_t clipLeft,
              int64_t clipRight, Op op, int zoomX, const uint8_t* table) {
    if ((op.rule == Rule::Blend || op.rule == Rule::Translate) && !table) return;
    for (const RowDraw& draw : rows) {
        int64_t visLeft = std::max(clipLeft, draw.left), visRight = std::min(clipRight, draw.left + draw.wide);
        if (visRight <= visLeft) continue;
        int width = static_cast<int>(visRight - visLeft);
        int cutLeft = static_cast<int>(visLeft - draw.left);
        int cutRight = static_cast<int>(draw.left + draw.wide - visRight);
        const Row& source = pattern.rows.at(static_cast<size_t>(draw.sourceRow));
        // A mirrored row is walked from its right end, so the columns to pass over are those cut
        // off on the right.
        auto writes = PlaceRow(source, width, op.mirror ? cutRight : cutLeft, op.scaled ? zoomX : 256);
        for (const Write& w : writes) {
            int fromLeft = op.mirror ? width - 1 - w.column : w.column;
            uint8_t& d = picture->At(static_cast<int>(visLeft + fromLeft), static_cast<int>(draw.y));
            uint8_t s = static_cast<uint8_t>(w.value);
            switch (op.rule) {
            case Rule::Copy:
                d = s;
                break;
            case Rule::Blend:
                // The table is indexed by source times 256 plus the byte now in the target, so the
                // order of writes matters.
                d = table[s * 256 + d];
                break;
            case Rule::Translate:
                d = table[s];
                break;
            case Rule::Stipple: {
                // Stipple columns count from jobX, not from the target's edge. Unsigned wrapping
                // keeps the low three bits right for negative columns: -1 gives 7, the mask byte's
                // lowest bit.
                uint32_t column = static_cast<uint32_t>(draw.jobX + cutLeft + fromLeft);
                if ((draw.maskByte >> (7 - (column & 7))) & 1) d = s;
                break;
            }
            }
        }
    }
}

// Turns a canvas put into a list of rows in drawing order, bottom up or, when mirrored, top down.
// An empty plan means nothing is drawn, as for a zoom that is not positive or a scaled size beyond
// 32 bits.
Plan PlanCanvas(const Pattern& pattern, const PatPutParams& params, int clipLeft, int clipTop, int clipRight,
                int clipBottom) {
    Plan plan;
    uint32_t f = params.flags;
    int64_t wide = pattern.width, high = pattern.drawHeight, hotX = pattern.hotX, hotY = pattern.hotY;
    int64_t zy = 256;
    if (f & 0x002) {
        if (params.zoomX <= 0 || static_cast<int64_t>(pattern.width) * params.zoomX > INT32_MAX) return plan;
        wide = static_cast<int64_t>(pattern.width) * params.zoomX / 256;
        hotX = hotX * params.zoomX / 256;
        plan.zoomX = params.zoomX;
        if (params.zoomX == 256) f &= ~0x002u;
    }
    if (f & 0x100) {
        if (params.zoomY <= 0 || static_cast<int64_t>(pattern.drawHeight) * params.zoomY > INT32_MAX) return plan;
        high = static_cast<int64_t>(pattern.drawHeight) * params.zoomY / 256;
        hotY = hotY * params.zoomY / 256;
        if (params.zoomY == 256)
            f &= ~0x100u;
        else
            zy = params.zoomY;
    }
    // The picture's left edge is x itself; the hot spot moves jobX, from which stipple columns and
    // waves are counted.
    const int64_t left0 = params.x, right0 = left0 + wide, top0 = params.y, bottom0 = top0 + high;
    const int64_t jobX = params.x - hotX;
    const int64_t top = std::max<int64_t>(clipTop, top0), bottom = std::min<int64_t>(clipBottom, bottom0);
    if (std::min<int64_t>(clipRight, right0) <= std::max<int64_t>(clipLeft, left0) || bottom <= top) return plan;
    const bool mirror = f & 0x080;
    const int64_t h = bottom - top;
    // Rows clipped off at the end where drawing starts, then converted to source rows: 10 skipped
    // rows at zoomY 512 pass over 5.
    const int64_t skipRows = mirror ? top - top0 : bottom0 - bottom;
    const int64_t k = (f & 0x100) ? skipRows * 256 / zy : skipRows;

    uint32_t mask = 0xFFFFFFFFu;
    if ((f & 0x00C) == 0x00C) {
        if (params.mask == 0xFFFFFFFFu)
            f &= ~0x00Cu;
        else
            mask = mirror ? __builtin_bswap32(params.mask) : params.mask;
    }
    // The first row drawn takes mask byte (-bottom) mod 4, each later one the next.
    const int64_t firstByte = (-bottom) & 3;
    plan.rop = static_cast<int>(f & 0x00F);
    auto rowY = [&](int64_t i) { return mirror ? top + i : bottom - 1 - i; };
    int drawn = 0;
    auto add = [&](int64_t i, int64_t r, int64_t left, int64_t x) {
        // The byte advances with rows added, not with i, so a wave row outside the clip uses none
        // up.
        uint8_t byte = static_cast<uint8_t>(mask >> (8 * ((firstByte + drawn) & 3)));
        plan.rows.push_back({rowY(i), static_cast<int>(pattern.FirstRow() + k + r), left, wide, x, byte});
        drawn++;
    };

    int effect = static_cast<int>((f >> 8) & 7);
    // Without a wave the picture stands at x rather than at jobX, and a period of 0 no longer
    // prevents drawing.
    if ((effect == 2 || effect == 3) && params.amplitude == 0) effect -= 2;
    switch (effect) {
    case 0:
        for (int64_t i = 0; i < h; i++) add(i, i, left0, jobX);
        break;
    case 1:
        // At zoomY 128 rows 0, 1, 2 take source rows 0, 2, 4; at 512 rows 0 to 3 take 0, 0, 1, 1.
        for (int64_t i = 0; i < h; i++) {
            // Shrinking passes rows over; enlarging repeats source row g
            // over rows floor(g zy / 256) .. floor((g + 1) zy / 256) - 1.
            int64_t r = zy < 256 ? i * 256 / zy : ((i + 1) * 256 - 1) / zy;
            add(i, r, left0, jobX);
        }
        break;
    case 2:
    case 3: {
        if (params.period == 0) break;
        // The low byte counts as signed: 200 acts as -56, and 256 as 0 though it passed the test
        // above.
        int a = static_cast<int8_t>(params.amplitude & 0xFF);
        int64_t q = std::abs(static_cast<int64_t>(params.period));
        int64_t R = h * 256 / zy;
        for (int64_t i = 0; i < h; i++) {
            int64_t offset = FloorDiv(static_cast<int64_t>(Sine(params.phase + 512 * i / q)) * a, 128);
            // A negative period swings alternate rows opposite ways. The flip comes before the
            // clip test, so skipped rows count too; -128 stays -128.
            if (params.period < 0) a = static_cast<int8_t>(-a);
            int64_t L = jobX + offset;
            if (std::min<int64_t>(clipRight, L + wide) <= std::max<int64_t>(clipLeft, L)) continue;
            add(i, effect == 2 ? i : R * i / h, L, L);
        }
        break;
    }
    case 4:
    case 5: {
        if (params.period <= 0) break;
        const int64_t DH = pattern.drawHeight;
        const int64_t Hs = effect == 5 ? high : DH;
        for (int64_t i = 0; i < h; i++) {
            int64_t u = Hs - skipRows - 1 - i;  // the row counted from the rectangle's far edge
            // The second sine spans half a wave over the height, so the shift fades out toward
            // both edges. It stays below a quarter of the drawn height: at most 24 rows of 100.
            int64_t shift = Sine(params.phase + u * 256 / params.period) * Sine(u * 128 / Hs) * DH / 65536;
            int64_t r = (effect == 5 ? i * 256 / zy : i) - shift;
            // Keeps k + r within 0 to DH - 1, so a shifted row repeats an edge row instead of
            // leaving the pattern.
            add(i, std::clamp<int64_t>(r, -k, DH - 1 - k), left0, jobX);
        }
        break;
    }
    default:
        break;
    }
    return plan;
}

// Here the hot spot, unscaled, is subtracted from x and y, and the display's height limits the
// rows along with the clip rectangle.
Plan PlanDisplay(const Pattern& pattern, int x, int y, int ropNumber, int zoomX, const RECT& clip, int height) {
    Plan plan;
    if (zoomX <= 0 || static_cast<int64_t>(pattern.width) * zoomX > INT32_MAX) return plan;
    const int64_t wide = static_cast<int64_t>(pattern.width) * zoomX / 256;
    const int64_t x0 = static_cast<int64_t>(x) - pattern.hotX, y0 = static_cast<int64_t>(y) - pattern.hotY;
    const int64_t y1 = y0 + pattern.drawHeight;
    const int64_t top = std::max<int64_t>(clip.top, y0);
    const int64_t bottom = std::min<int64_t>({clip.bottom, y1, height});
    if (std::min<int64_t>(clip.right, x0 + wide) <= std::max<int64_t>(clip.left, x0) || bottom <= top) return plan;
    plan.rop = zoomX != 256 ? ropNumber | 2 : ropNumber;
    plan.zoomX = zoomX;
    // Source rows run from the picture's bottom up, after those cut off below. The mask byte 0xFF
    // makes a stipple draw like a copy.
    for (int64_t i = 0; i < bottom - top; i++)
        plan.rows.push_back(
            {bottom - 1 - i, static_cast<int>(pattern.FirstRow() + (y1 - bottom) + i), x0, wide, x, 0xFF});
    return plan;
}

// Shifts the rows PlanDisplay chose, so a pattern outside the clip at its unshifted place draws
// nothing, even if the wave would bring it in.
Plan PlanWave(const Pattern& pattern, int x, int y, int ropNumber, int zoomX, int period, int amplitude, int phase,
              const RECT& clip, int height) {
    Plan plan = PlanDisplay(pattern, x, y, ropNumber, zoomX, clip, height);
    // Emptying the rows also keeps the loop from dividing by a q of 0.
    if (period == 0) plan.rows.clear();
    std::vector<RowDraw> shifted;
    int a = static_cast<int8_t>(amplitude & 0xFF);
    const int64_t q = std::abs(static_cast<int64_t>(period));
    for (size_t i = 0; i < plan.rows.size(); i++) {
        RowDraw row = plan.rows[i];
        int64_t offset = FloorDiv(static_cast<int64_t>(Sine(phase + 512 * static_cast<int64_t>(i) / q)) * a, 128);
        if (period < 0) a = static_cast<int8_t>(-a);
        row.left = static_cast<int64_t>(x) + offset;  // the hot spot's column does not apply
        if (std::min<int64_t>(clip.right, row.left + row.wide) <= std::max<int64_t>(clip.left, row.left)) continue;
        shifted.push_back(row);
    }
    plan.rows = shifted;
    return plan;
}

}  // namespace ref

// Converting only what changed since the last present (see host_convert.h).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/hosts/sdl/host_convert.h"

namespace {

// Rectangles of changed pixels are grown here row by row: each row is cut into spans, and a span
// either widens a rectangle still in reach or begins another. ConvertChanges runs that search to
// its end, then copies each rectangle into `shown` and has ConvertRect draw it from the source.
// The reference search follows the same joining rule without the shortcuts, so both must list the
// same rectangles in the same order.
struct Growing {
    ConvertArea area;
    long pixels;  // in its spans
};

// Whether the span [left, right) of row y may join g.
bool Fits(const Growing& g, int left, int right, int y) {
    // Right edges are exclusive, so equality means side by side, or corner to corner from the row
    // above.
    if (left > g.area.right || right < g.area.left) return false;
    long width = std::max(g.area.right, right) - std::min(g.area.left, left);
    // A 100-pixel row followed by one-pixel spans under it: the second row gives 200 <= 266 and
    // joins, the third 300 > 268 and does not.
    return width * (y + 1 - g.area.top) <= 2 * (g.pixels + (right - left)) + kConvertSpare;
}

void Join(Growing* g, int left, int right, int y) {
    // The bottom also records the last row reached, which both searches test to see who may still
    // grow.
    g->area = ConvertArea{std::min(g->area.left, left), g->area.top, std::max(g->area.right, right), y + 1};
    g->pixels += right - left;
}

// The first byte at or after `from` where a and b differ; `bytes` when none.
size_t NextDifference(const uint8_t* a, const uint8_t* b, size_t from, size_t bytes) {
    // Equal stretches go by eight bytes at a time, through memcpy because rows may be unaligned;
    // the byte loop then finds the exact place, or finishes a short tail.
    while (from + 8 <= bytes) {
        uint64_t u, v;
        memcpy(&u, a + from, 8);
        memcpy(&v, b + from, 8);
        if (u != v) break;
        from += 8;
    }
    while (from < bytes && a[from] == b[from]) ++from;
    return from;
}

}  // namespace

void ConvertFindChanges(const uint8_t* now, int pitch, const uint8_t* shown, int width, int bytesPerPixel, int top,
                        int bottom, std::vector<ConvertArea>* found) {
    size_t rowBytes = (size_t)width * (size_t)bytesPerPixel, bpp = (size_t)bytesPerPixel;
    std::vector<Growing> grown;
    std::vector<size_t> open;  // indices in grown of those that reached the row above, or this one
    for (int y = top; y < bottom; ++y) {
        const uint8_t* row = now + (ptrdiff_t)y * pitch;
        const uint8_t* copy = shown + (size_t)y * rowBytes;
        if (memcmp(row, copy, rowBytes) == 0) {
            // No rectangle may grow across an unchanged row.
            open.clear();
            continue;
        }
        size_t at = NextDifference(row, copy, 0, rowBytes);
        while (at < rowBytes) {
            // Any differing byte marks its whole pixel: at 4 bytes each, byte 14 gives pixel 3,
            // and the search resumes at byte 16.
            int left = (int)(at / bpp), right = left + 1;
            for (;;) {
                at = NextDifference(row, copy, (size_t)right * bpp, rowBytes);
                // With right at 10, a change at 25 leaves 15 equal pixels and extends the span;
                // one at 26 ends it, and `at` already stands on the next span's start.
                if (at >= rowBytes || (int)(at / bpp) - right >= kConvertGap) break;
                right = (int)(at / bpp) + 1;
            }
            size_t joined = grown.size();
            // Indices stay in ascending order, so the first fit is the rectangle begun earliest.
            for (size_t i : open)
                if (Fits(grown[i], left, right, y)) {
                    joined = i;
                    break;
                }
            if (joined < grown.size()) {
                Join(&grown[joined], left, right, y);
            } else {
                open.push_back(grown.size());
                grown.push_back(Growing{ConvertArea{left, y, right, y + 1}, right - left});
            }
        }
        // Rectangles this row did not reach drop out; remove_if keeps the order of the rest.
        open.erase(std::remove_if(open.begin(), open.end(), [&](size_t i) { return grown[i].area.bottom != y + 1; }),
                   open.end());
    }
    for (const Growing& g : grown) found->push_back(g.area);
}

void ConvertFindChangesReference(const uint8_t* now, int pitch, const uint8_t* shown, int width, int bytesPerPixel,
                                 int top, int bottom, std::vector<ConvertArea>* found) {
    std::vector<Growing> grown;
    for (int y = top; y < bottom; ++y) {
        auto changed = [&](int x) {
            return memcmp(now + (ptrdiff_t)y * pitch + (ptrdiff_t)x * bytesPerPixel,
                          shown + ((size_t)y * width + x) * bytesPerPixel, (size_t)bytesPerPixel) != 0;
        };
        int x = 0;
        while (x < width) {
            if (!changed(x)) {
                ++x;
                continue;
            }
            int left = x, right = x + 1;
            // x - right counts the equal pixels since the last changed one, and each new change
            // restarts it.
            for (x = right; x < width && x - right < kConvertGap; ++x)
                if (changed(x)) right = x + 1;
            x = right;
            size_t joined = grown.size();
            for (size_t i = 0; i < grown.size(); ++i)
                if ((grown[i].area.bottom == y || grown[i].area.bottom == y + 1) && Fits(grown[i], left, right, y)) {
                    joined = i;
                    break;
                }
            if (joined < grown.size())
                Join(&grown[joined], left, right, y);
            else
                grown.push_back(Growing{ConvertArea{left, y, right, y + 1}, right - left});
        }
    }
    for (const Growing& g : grown) found->push_back(g.area);
}

void ConvertChanges(const ConvertSource* source, uint8_t* shown, const ConvertTarget* target,
                    const ConvertPlace* place, int top, int bottom, std::vector<ConvertArea>* pushed) {
    if (!source || !source->pixels || !shown || (source->bitsPerPixel != 8 && source->bitsPerPixel != 32)) return;
    int bytesPerPixel = source->bitsPerPixel / 8;
    size_t rowBytes = (size_t)source->width * (size_t)bytesPerPixel;
    top = std::max(top, 0);
    bottom = std::min(bottom, source->height);
    std::vector<ConvertArea> found;
    // Source bytes are compared, so at 8 bits a new palette over the same indices finds nothing.
    ConvertFindChanges(source->pixels, source->pitch, shown, source->width, bytesPerPixel, top, bottom, &found);
    for (const ConvertArea& a : found) {
        size_t from = (size_t)a.left * bytesPerPixel, bytes = (size_t)(a.right - a.left) * bytesPerPixel;
        for (int y = a.top; y < a.bottom; ++y)
            memcpy(shown + (size_t)y * rowBytes + from, source->pixels + (ptrdiff_t)y * source->pitch + from, bytes);
        ConvertArea written;
        ConvertRect(source, target, place, a, &written);
        // Shrinking 4 columns to 2 by nearest neighbour samples columns 0 and 2, so a change in
        // column 1 alone writes nothing.
        if (written.left < written.right && written.top < written.bottom) pushed->push_back(written);
    }
}

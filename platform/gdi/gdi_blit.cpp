// Pixels: reading and writing one pixel of any view, nearest-colour mapping,
// the blit engine (row copies with a pixel-by-pixel reference beside them),
// and the GDI calls built on it: BitBlt, StretchBlt, PatBlt, FillRect.
#include <algorithm>
#include <cstring>
#include "platform/gdi/gdi_objects.h"
#include "platform/win32/win32_kernel.h"

namespace {

// An 8-bit view marked rawIndices is read through the 256 screen palette entries, whatever table
// it carries. Other views hand back their own table, which may be null. The pointer is borrowed,
// so it is good only while the view's table or the palette stays in place.
const RGBQUAD* Colours(const PixelView& v, int* count) {
    if (v.bitsPerPixel == 8 && v.rawIndices) {
        *count = 256;
        return ScreenPaletteQuads();
    }
    *count = v.colourCount;
    return v.colours;
}

// The colour of index i in a view with a colour table; indices past the table are black.
uint32_t IndexColour(const PixelView& v, int i) {
    int count;
    const RGBQUAD* table = Colours(v, &count);
    if (table && i < count) return QuadRGB(table[i]);
    // A one-bit view without a table counts as monochrome, 0 black and 1 white. Other indexed
    // views without a table read as black.
    if (!table && v.bitsPerPixel == 1) return i ? 0xFFFFFF : 0;
    return 0;
}

int ReadIndex(const PixelView& v, int x, int y) {
    const uint8_t* row = v.Row(y);
    switch (v.bitsPerPixel) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it down by 7 - 2 =
        // 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        // Two pixels share a byte, the even column in the high half: x = 6 is byte 3 shifted down
        // by 4, x = 7 is the same byte masked with 0x0F.
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
        return row[x];
    }
}

// Where an indexed source pixel goes in an 8-bit destination: unchanged into
// raw memory, else the nearest destination colour, the same index first when
// it holds the same colour (so identity palettes copy exactly).
int MapIndex(const PixelView& src, int index, const PixelView& dst) {
    if (dst.rawIndices) return index;
    uint32_t rgb = IndexColour(src, index);
    int count;
    const RGBQUAD* table = Colours(dst, &count);
    // The order matters when a colour occurs twice: if entries 3 and 7 are equal, index 7 stays 7
    // here, while NearestIndex would return 3. The test against count comes first because the
    // destination table may be shorter than the source's.
    if (index < count && QuadRGB(table[index]) == rgb) return index;
    return NearestIndex(table, count, rgb);
}

bool Indexed(const PixelView& v) { return v.bitsPerPixel <= 8; }

void StoreIndex(const PixelView& v, int x, int y, int index) {
    uint8_t* row = v.Row(y);
    if (v.bitsPerPixel == 1) {
        // This mask mirrors the shift in ReadIndex: x = 10 gives 0x80 >> 2 = 0x20 in byte 1. The
        // other seven bits belong to neighbouring pixels and are kept.
        uint8_t bit = (uint8_t)(0x80 >> (x & 7));
        row[x >> 3] = index ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
    } else {
        row[x] = (uint8_t)index;
    }
}

void StoreRGB(const PixelView& v, int x, int y, uint32_t rgb) {
    uint8_t* p = v.Row(y) + x * (v.bitsPerPixel / 8);
    p[0] = rgb & 0xFF;
    p[1] = (rgb >> 8) & 0xFF;
    p[2] = (rgb >> 16) & 0xFF;
    // The fourth byte of a 32-bit pixel is cleared, so that single writes, FillPixels and the
    // colour maps in BlitPixels leave the same bytes.
    if (v.bitsPerPixel == 32) p[3] = 0;
}

int NearestFor(const PixelView& v, uint32_t rgb) {
    int count;
    const RGBQUAD* table = Colours(v, &count);
    // This is the counterpart of IndexColour for views without a table: in one bit, black is 0 and
    // everything else is 1, so even the dark grey 0x010101 turns white.
    if (!table) return rgb == 0 ? 0 : (v.bitsPerPixel == 1 ? 1 : 0);
    return NearestIndex(table, count, rgb);
}

// The destination columns (or rows) that a blit writes, each with its source.
struct Span {
    int first = 0;            // first destination coordinate
    std::vector<int> source;  // source coordinate per destination coordinate, -1 = none
};

// Positions are measured from the unclipped edge d, so clipping drops entries without shifting the
// rest. With d = 0, dn = 4 and sn = 8 the sources are s + 0, 2, 4, 6; with dn = 6 and sn = 3 they
// are s + 0, 0, 1, 1, 2, 2. An empty or negative size gives an empty span.
Span MakeSpan(int d, int dn, int clipLo, int clipHi, int s, int sn, int srcLimit) {
    Span span;
    int lo = std::max(d, clipLo), hi = std::min(d + dn, clipHi);
    if (lo >= hi || dn <= 0 || sn <= 0) return span;
    span.first = lo;
    span.source.resize(hi - lo);
    for (int i = lo; i < hi; ++i) {
        // The product is taken in 64 bits because offset times source size can exceed an int. The
        // offset is never negative here, so the division rounds down.
        int src = s + (dn == sn ? i - d : (int)((int64_t)(i - d) * sn / dn));  // 1:1 needs no division
        // Coordinates outside the source become -1, and the blit loops leave those destination
        // pixels as they were.
        span.source[i - lo] = (src >= 0 && src < srcLimit) ? src : -1;
    }
    return span;
}

// Compares the whole byte ranges the two views span, whichever way their rows run. Two areas side
// by side in one bitmap therefore count as shared although no pixel overlaps; that costs a
// needless copy but never a wrong picture.
bool SameMemory(const PixelView& a, const PixelView& b) {
    auto range = [](const PixelView& v, const uint8_t** lo, const uint8_t** hi) {
        const uint8_t* first = v.top;
        const uint8_t* last = v.top + (ptrdiff_t)(v.height - 1) * v.pitch;
        *lo = std::min(first, last);
        *hi = std::max(first, last) + std::abs(v.pitch);
    };
    const uint8_t *alo, *ahi, *blo, *bhi;
    range(a, &alo, &ahi);
    range(b, &blo, &bhi);
    return alo < bhi && blo < ahi;
}

// A copy of a view's pixels, so that a blit within one bitmap reads what was there before.
struct ViewCopy {
    std::vector<uint8_t> bytes;
    PixelView view;
};
// Rows are fetched through Row and laid out top-down, so a bottom-up source ends with a positive
// pitch. The new view points into out->bytes and is valid only as long as that buffer lives; its
// colour table is still the original's.
void CopyView(const PixelView& v, ViewCopy* out) {
    size_t rowBytes = (size_t)std::abs(v.pitch);
    out->bytes.resize(rowBytes * v.height);
    for (int y = 0; y < v.height; ++y) std::memcpy(out->bytes.data() + y * rowBytes, v.Row(y), rowBytes);
    out->view = v;
    out->view.top = out->bytes.data();
    out->view.pitch = (ptrdiff_t)rowBytes;
}

// What an indexed source's pixels become in a blit: destination indices (to
// 8 bits) or colours (to 24 and 32 bits). Made from the two views' colour
// tables, so kept, with copies of those tables, until a blit brings others:
// a screen blitted each frame maps its 256 colours once.
struct ColourMaps {
    bool valid = false;
    bool toBytes = false, toDeep = false, dstRaw = false, srcTable = false, dstTable = false;
    int srcBits = 0, srcCount = 0, dstCount = 0;
    RGBQUAD srcColours[256], dstColours[256];
    uint8_t index[256];
    uint32_t colour[256];
    // True when each index maps to itself, which lets BlitPixels copy bytes without a lookup. It
    // also stays true when no byte map is made, so it has meaning only together with toBytes.
    bool identity = true;
};

void MakeMaps(const PixelView& src, const PixelView& dst, bool toBytes, bool toDeep, ColourMaps* maps) {
    // Gives 2, 16 or 256 entries, and none for a deep source. An 8-bit source gets all 256 even
    // with a shorter table, because a pixel byte can hold any value; the lookup in the blit loop
    // then needs no range check.
    int entries = !Indexed(src) ? 0 : src.bitsPerPixel == 8 ? 256 : 1 << src.bitsPerPixel;
    maps->identity = true;
    for (int i = 0; i < entries; ++i) {
        if (toBytes) {
            maps->index[i] = (uint8_t)MapIndex(src, i, dst);
            maps->identity = maps->identity && maps->index[i] == i;
        } else if (toDeep) {
            maps->colour[i] = IndexColour(src, i);
        }
    }
}

// The result refers to static storage that the next call may overwrite, so a caller must finish
// with one set of maps before asking for another.
const ColourMaps& MapsFor(const PixelView& src, const PixelView& dst, bool toBytes, bool toDeep) {
    static ColourMaps kept;
    static ColourMaps once;  // tables too large to keep
    int srcCount, dstCount;
    const RGBQUAD* srcTable = Colours(src, &srcCount);
    const RGBQUAD* dstTable = Colours(dst, &dstCount);
    if (!srcTable) srcCount = 0;
    if (!dstTable) dstCount = 0;
    // The kept tables have room for 256 entries. A count outside 0 to 256 can be neither stored
    // nor compared, so such maps are made again on every call.
    if (srcCount < 0 || srcCount > 256 || dstCount < 0 || dstCount > 256) {
        MakeMaps(src, dst, toBytes, toDeep, &once);
        return once;
    }
    auto same = [](const RGBQUAD* a, const RGBQUAD* b, int n) {
        return n == 0 || std::memcmp(a, b, sizeof(RGBQUAD) * (size_t)n) == 0;
    };
    // The key compares table contents, not addresses, since a palette can change behind the same
    // pointer. For two full tables that is 1024 bytes each, far less work than up to 256 searches
    // for the nearest colour.
    if (kept.valid && kept.toBytes == toBytes && kept.toDeep == toDeep && kept.dstRaw == dst.rawIndices &&
        kept.srcTable == (srcTable != nullptr) && kept.dstTable == (dstTable != nullptr) &&
        kept.srcBits == src.bitsPerPixel && kept.srcCount == srcCount && kept.dstCount == dstCount &&
        same(kept.srcColours, srcTable, srcCount) && same(kept.dstColours, dstTable, dstCount))
        return kept;
    // The entry is invalid while its maps and key are being replaced and becomes valid as the last
    // step, so a half-written key is never matched.
    kept.valid = false;
    MakeMaps(src, dst, toBytes, toDeep, &kept);
    kept.toBytes = toBytes;
    kept.toDeep = toDeep;
    kept.dstRaw = dst.rawIndices;
    kept.srcTable = srcTable != nullptr;
    kept.dstTable = dstTable != nullptr;
    kept.srcBits = src.bitsPerPixel;
    kept.srcCount = srcCount;
    kept.dstCount = dstCount;
    if (srcCount) std::memcpy(kept.srcColours, srcTable, sizeof(RGBQUAD) * (size_t)srcCount);
    if (dstCount) std::memcpy(kept.dstColours, dstTable, sizeof(RGBQUAD) * (size_t)dstCount);
    kept.valid = true;
    return kept;
}

}  // namespace

// Picks the smallest sum of squared red, green and blue differences. Equal distances go to the
// lowest index, because a later entry must be strictly closer to win. An empty table returns 0,
// which callers cannot tell from a real match.
int NearestIndex(const RGBQUAD* table, int count, uint32_t rgb) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        long dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return best;
}

// There is no bounds check: the caller keeps x and y inside the view.
uint32_t ReadPixel(const PixelView& v, int x, int y) {
    if (Indexed(v)) return IndexColour(v, ReadIndex(v, x, y));
    const uint8_t* row = v.Row(y);
    if (v.bitsPerPixel == 16) {  // 5-5-5
        int word = row[2 * x] | row[2 * x + 1] << 8;
        int r = (word >> 10) & 31, g = (word >> 5) & 31, b = word & 31;
        // Each 5-bit channel is widened by repeating its top bits below, so that full stays full:
        // 31 becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
        return PackRGB(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2);
    }
    const uint8_t* p = row + x * (v.bitsPerPixel / 8);
    return PackRGB(p[2], p[1], p[0]);
}

// For an indexed view every call searches the colour table again, so code that writes one colour
// many times does better to find the index once.
void WritePixel(const PixelView& v, int x, int y, uint32_t rgb) {
    if (Indexed(v))
        StoreIndex(v, x, y, NearestFor(v, rgb));
    else
        StoreRGB(v, x, y, rgb);
}

// The rectangle is in view coordinates and must already be clipped; only an empty or inverted one
// is caught here. For 8 bits the colour is looked up once and each row is set in one go.
void FillPixels(const PixelView& v, const RECT& r, uint32_t rgb) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (v.bitsPerPixel == 8) {
        int index = NearestFor(v, rgb);
        for (int y = r.top; y < r.bottom; ++y) std::memset(v.Row(y) + r.left, index, r.right - r.left);
        return;
    }
    if (v.bitsPerPixel == 32) {
        uint32_t pixel = rgb & 0xFFFFFF;  // blue, green, red, 0 in memory
        for (int y = r.top; y < r.bottom; ++y) {
            uint8_t* row = v.Row(y);
            for (int x = r.left; x < r.right; ++x) std::memcpy(row + 4 * x, &pixel, 4);
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) WritePixel(v, x, y, rgb);
}

// The slow, plain form of the blit, also used by BlitPixels for format pairs without a fast loop.
// It reads the source while writing, so views that share memory need a copy made first, as
// BlitPixels does.
void BlitPixelsReference(const PixelView& dst, const RECT& clip, int dx, int dy, int dw, int dh, const PixelView& src,
                         int sx, int sy, int sw, int sh) {
    Span cols = MakeSpan(dx, dw, std::max<LONG>(clip.left, 0), std::min<LONG>(clip.right, dst.width), sx, sw,
                         src.width);
    Span rows = MakeSpan(dy, dh, std::max<LONG>(clip.top, 0), std::min<LONG>(clip.bottom, dst.height), sy, sh,
                         src.height);
    for (size_t j = 0; j < rows.source.size(); ++j) {
        int ys = rows.source[j];
        if (ys < 0) continue;
        for (size_t i = 0; i < cols.source.size(); ++i) {
            int xs = cols.source[i];
            if (xs < 0) continue;
            int x = cols.first + (int)i, y = rows.first + (int)j;
            // Indexed to 8-bit goes by index instead of by colour, so that of two equal palette
            // entries the one in use is kept.
            if (Indexed(src) && dst.bitsPerPixel == 8)
                StoreIndex(dst, x, y, MapIndex(src, ReadIndex(src, xs, ys), dst));
            else
                WritePixel(dst, x, y, ReadPixel(src, xs, ys));
        }
    }
}

// Tries the cheapest way first: whole rows by memcpy, then spans with prepared maps, and the
// reference loop for other format pairs. The clip is in destination coordinates, and destination
// pixels whose source falls outside the view are not written.
void BlitPixels(const PixelView& dstIn, const RECT& clip, int dx, int dy, int dw, int dh, const PixelView& srcIn,
                int sx, int sy, int sw, int sh) {
    ViewCopy copy;
    PixelView src = srcIn;
    const PixelView& dst = dstIn;
    // Without the copy, moving an area down by a few rows would read rows this same blit had
    // already overwritten.
    if (SameMemory(dst, src)) {
        CopyView(srcIn, &copy);
        src = copy.view;
    }
    bool indexedToBytes = Indexed(src) && dst.bitsPerPixel == 8;
    bool indexedToDeep = Indexed(src) && dst.bitsPerPixel >= 24;
    bool deepToDeep = src.bitsPerPixel == dst.bitsPerPixel && src.bitsPerPixel >= 24;
    if (!indexedToBytes && !indexedToDeep && !deepToDeep) {
        BlitPixelsReference(dst, clip, dx, dy, dw, dh, src, sx, sy, sw, sh);
        return;
    }
    // A 1:1 copy between one format whose every source pixel is there and
    // needs no mapping (a frame presented): rows of memcpy, no spans built.
    if (dw == sw && dh == sh && src.bitsPerPixel == dst.bitsPerPixel && src.bitsPerPixel >= 8 &&
        (deepToDeep || (indexedToBytes && MapsFor(src, dst, true, false).identity))) {
        // Clipping on the left or top moves the source start by the same amount: dx = -5 with a
        // clip from 0 and sx = 10 gives left = 0 and xs = 15.
        const int left = std::max<int>(dx, std::max<LONG>(clip.left, 0));
        const int right = std::min<int64_t>((int64_t)dx + dw, std::min<LONG>(clip.right, dst.width));
        const int top = std::max<int>(dy, std::max<LONG>(clip.top, 0));
        const int bottom = std::min<int64_t>((int64_t)dy + dh, std::min<LONG>(clip.bottom, dst.height));
        if (left >= right || top >= bottom) return;
        const int64_t xs = (int64_t)sx + (left - dx), ys = (int64_t)sy + (top - dy);
        // If part of the source is missing, nothing has been written yet and the spans below take
        // over, since they can skip single columns and rows.
        if (xs >= 0 && xs + (right - left) <= src.width && ys >= 0 && ys + (bottom - top) <= src.height) {
            const int bytes = dst.bitsPerPixel / 8;
            for (int y = top; y < bottom; ++y)
                std::memcpy(dst.Row(y) + (ptrdiff_t)left * bytes, src.Row((int)ys + (y - top)) + xs * bytes,
                            (size_t)(right - left) * bytes);
            return;
        }
    }
    Span cols = MakeSpan(dx, dw, std::max<LONG>(clip.left, 0), std::min<LONG>(clip.right, dst.width), sx, sw,
                         src.width);
    Span rows = MakeSpan(dy, dh, std::max<LONG>(clip.top, 0), std::min<LONG>(clip.bottom, dst.height), sy, sh,
                         src.height);
    if (cols.source.empty() || rows.source.empty()) return;
    const ColourMaps& maps = MapsFor(src, dst, indexedToBytes, indexedToDeep);
    const uint8_t* indexMap = maps.index;
    const uint32_t* colourMap = maps.colour;
    const bool identity = maps.identity;
    // Columns that copy a run of source pixels one to one can use memcpy.
    bool straight = src.bitsPerPixel == dst.bitsPerPixel && dw == sw;
    for (int xs : cols.source) straight = straight && xs >= 0;
    // The map of a 1-bit or 4-bit source can be an identity too, but its pixels are packed, so
    // copying bytes also requires 8 bits on the source side.
    straight = straight && (indexedToBytes ? identity && src.bitsPerPixel == 8 : deepToDeep);
    int bytes = dst.bitsPerPixel / 8;
    for (size_t j = 0; j < rows.source.size(); ++j) {
        int ys = rows.source[j];
        if (ys < 0) continue;
        uint8_t* out = dst.Row(rows.first + (int)j) + cols.first * bytes;
        if (straight) {
            std::memcpy(out, src.Row(ys) + cols.source[0] * bytes, cols.source.size() * bytes);
            continue;
        }
        const uint8_t* in = src.Row(ys);
        bool bytesIn = src.bitsPerPixel == 8;
        for (size_t i = 0; i < cols.source.size(); ++i, out += bytes) {
            int xs = cols.source[i];
            // The loop header still advances out, so a skipped column keeps the later ones in
            // place.
            if (xs < 0) continue;
            if (indexedToBytes) {
                *out = indexMap[bytesIn ? in[xs] : ReadIndex(src, xs, ys)];
                continue;
            }
            if (indexedToDeep) {
                uint32_t c = colourMap[bytesIn ? in[xs] : ReadIndex(src, xs, ys)];
                out[0] = c & 0xFF, out[1] = (c >> 8) & 0xFF, out[2] = (c >> 16) & 0xFF;
            } else {
                std::memcpy(out, in + xs * bytes, 3);
            }
            if (bytes == 4) out[3] = 0;
        }
    }
}

// ---- The GDI calls -------------------------------------------------------------

namespace {

// The part of a DC's target that a blit may read: the view cut to its clip,
// with the logical origin moved accordingly.
PixelView SourceView(const DrawTarget& t, POINT* origin) {
    PixelView v = t.view;
    RECT c = t.clip;
    // An empty clip, as a hidden window has, becomes a view of size zero, which SourceBlit takes
    // as nothing to draw.
    if (c.left >= c.right || c.top >= c.bottom) {
        v.width = v.height = 0;
        *origin = POINT{0, 0};
        return v;
    }
    if (v.bitsPerPixel >= 8) {
        // The pitch stays that of the full target while top moves to the clip's corner. A window
        // at x = -20 has clip.left = 0 and gets origin -20, so its logical column 20 is column 0
        // of the cut view and columns before it count as missing.
        v.top = v.Row(c.top) + c.left * (v.bitsPerPixel / 8);
        v.width = c.right - c.left;
    } else {
        v.top = v.Row(c.top);  // sub-byte pixels: keep whole rows
        c.left = 0;
        v.width = c.right;
    }
    v.height = c.bottom - c.top;
    *origin = POINT{t.origin.x - c.left, t.origin.y - c.top};
    return v;
}

bool FillTarget(HDC dc, int x, int y, int w, int h, uint32_t rgb) {
    DrawTarget t;
    if (!GdiResolveTarget(dc, &t)) return false;
    // A negative size is turned round to the same area: x = 10 with w = -4 becomes x = 6 with w =
    // 4.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    RECT r{std::max<LONG>(t.origin.x + x, t.clip.left), std::max<LONG>(t.origin.y + y, t.clip.top),
           std::min<LONG>(t.origin.x + x + w, t.clip.right), std::min<LONG>(t.origin.y + y + h, t.clip.bottom)};
    FillPixels(t.view, r, rgb);
    GdiTouched(t, r);
    return true;
}

// Both DCs are resolved before the size is looked at, so a bad handle fails even when there is
// nothing to draw. Zero or negative sizes then succeed without drawing.
bool SourceBlit(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int sw, int sh) {
    DrawTarget d, s;
    if (!GdiResolveTarget(dst, &d)) return false;
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!GdiResolveTarget(src, &s)) return false;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return true;
    POINT so;
    PixelView sv = SourceView(s, &so);
    if (sv.width <= 0 || sv.height <= 0) return true;
    int vx = d.origin.x + x, vy = d.origin.y + y;
    BlitPixels(d.view, d.clip, vx, vy, w, h, sv, so.x + xs, so.y + ys, sw, sh);
    // The whole destination rectangle is reported, including pixels that had no source; GdiTouched
    // cuts it to the clip.
    GdiTouched(d, RECT{vx, vy, vx + w, vy + h});
    return true;
}

}  // namespace

// The two fills ignore the source, so src may be null for them; SRCCOPY requires it.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    switch (rop) {
    case SRCCOPY:
        return SourceBlit(dst, x, y, width, height, src, xSrc, ySrc, width, height) ? TRUE : FALSE;
    case BLACKNESS:
        return FillTarget(dst, x, y, width, height, 0x000000) ? TRUE : FALSE;
    case WHITENESS:
        return FillTarget(dst, x, y, width, height, 0xFFFFFF) ? TRUE : FALSE;
    }
    GdiUnsupported("BitBlt", "raster operation", (long)rop);  // the copy and the two fills only
    return FALSE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) {
    GdiDC* dc = GdiFindDC(dst);
    if (!dc) return FALSE;
    // Fills leave before the size and mode checks, so negative sizes are accepted for them and
    // handled in FillTarget.
    if (rop == BLACKNESS || rop == WHITENESS) return BitBlt(dst, x, y, width, height, src, xSrc, ySrc, rop);
    if (rop != SRCCOPY) {
        GdiUnsupported("StretchBlt", "raster operation", (long)rop);
        return FALSE;
    }
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
        GdiUnsupported("StretchBlt", "mirroring, negative size",
                       (long)std::min({width, height, srcWidth, srcHeight}));
        return FALSE;
    }
    // One smaller side is enough to count as shrinking: 320 x 200 drawn to 640 x 100 drops rows
    // and needs COLORONCOLOR. Pure enlargement passes in the modes other than HALFTONE, and an
    // unscaled copy passes in all of them.
    bool shrinks = width < srcWidth || height < srcHeight;
    bool scales = width != srcWidth || height != srcHeight;
    // Dropping rows and columns is COLORONCOLOR; the mixing modes are not drawn here.
    if ((shrinks && dc->stretchMode != COLORONCOLOR) || (scales && dc->stretchMode == HALFTONE)) {
        GdiUnsupported("StretchBlt", "mixing pixels in stretch mode", dc->stretchMode);
        return FALSE;
    }
    return SourceBlit(dst, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight) ? TRUE : FALSE;
}

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return FALSE;
    switch (rop) {
    case BLACKNESS:
        return FillTarget(handle, x, y, width, height, 0x000000) ? TRUE : FALSE;
    case WHITENESS:
        return FillTarget(handle, x, y, width, height, 0xFFFFFF) ? TRUE : FALSE;
    case PATCOPY: {
        GdiBrush* brush = GdiFindBrush(dc->brush);
        if (!brush) return FALSE;
        // A hollow brush paints nothing, and that counts as success.
        if (brush->hollow) return TRUE;
        return FillTarget(handle, x, y, width, height, ColorRefRGB(brush->colour)) ? TRUE : FALSE;
    }
    }
    GdiUnsupported("PatBlt", "raster operation", (long)rop);
    return FALSE;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    if (!GdiFindDC(handle)) return 0;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    GdiBrush* brush = GdiFindBrush(brushHandle);  // system-colour brushes (small numbers) are not handles here
    if (!brush) return 0;
    // Inverted rectangles must stop here, because FillTarget would turn a negative width round and
    // paint the area.
    if (brush->hollow || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
    return FillTarget(handle, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                      ColorRefRGB(brush->colour))
               ? 1
               : 0;
}

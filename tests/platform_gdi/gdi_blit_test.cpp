// Blits: nearest-colour mapping between colour tables, clipping on both
// sides, copies within one bitmap, stretching, fills, and the row copies held
// to the pixel-by-pixel reference.
#include <random>

#include "gdi_test_support.h"
#include "platform/gdi/gdi_objects.h"

namespace {

class GdiBlitTest : public GdiTest {};

// An 8-bit top-down DIB section in its own memory DC.
struct Canvas8 {
    int width, height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    // Points into memory that belongs to the bitmap, so it is valid only until the destructor
    // deletes the section.
    uint8_t* pixels = nullptr;
    // Builds the section with exactly the given colour table, which may have at most 256 entries.
    // The object owns its DC and bitmap and is meant to stay where it is, as a copy would release
    // the same handles again.
    Canvas8(int w, int h, const std::vector<RGBQUAD>& colours) : width(w), height(h) {
        // The negative height stores the top row first, so At can count rows downwards from the
        // start of the memory.
        Dib8 dib = MakeDib8(w, -h);
        // Limits the table to the colours given. A canvas with 6 colours is matched against those
        // 6 and not against the rest of the table in dib.
        dib.header.biClrUsed = (DWORD)colours.size();
        std::copy(colours.begin(), colours.end(), dib.colours);
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint8_t*>(bits);
        old = (HBITMAP)SelectObject(dc, bitmap);
    }
    ~Canvas8() {
        // The DC gets its former bitmap back first, so that the section is no longer selected when
        // it is deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Rows are padded, so the step is the stride and not the width: with width 6, pixel (1, 1) is
    // at 8 + 1 = 9. The coordinates are not checked.
    uint8_t& At(int x, int y) { return pixels[y * Stride8(width) + x]; }
};

std::vector<RGBQUAD> Distinct(int n) {
    std::vector<RGBQUAD> t;
    for (int i = 0; i < n; ++i) t.push_back(DistinctColour(i));
    return t;
}

// RGBQUAD stores blue first, so the arguments are turned round here. Each has to be within 0 to
// 255, as the casts keep only the low byte.
RGBQUAD Rgb(int r, int g, int b) { return RGBQUAD{(BYTE)b, (BYTE)g, (BYTE)r, 0}; }

TEST_F(GdiBlitTest, ColoursMapToTheNearestEntryPreferringTheSameIndex) {
    // Destination: black, white, red, blue, and white again at 4.
    std::vector<RGBQUAD> dstColours = {Rgb(0, 0, 0),   Rgb(255, 255, 255), Rgb(200, 0, 0),
                                       Rgb(0, 0, 200), Rgb(255, 255, 255), Rgb(9, 9, 9)};
    struct Case {
        const char* what;
        RGBQUAD colour;
        int index;  // the source index that holds it
        int expected;
    };
    // Near red differs from entry 2 by 20 in each channel and from the other entries by far more.
    // White at source index 4 keeps index 4, because the destination has white there too. At
    // source index 5 the destination has (9, 9, 9), so the first white, entry 1, is taken.
    const Case cases[] = {
        {"near white", Rgb(250, 250, 250), 0, 1},
        {"near red", Rgb(180, 20, 20), 1, 2},
        {"near black", Rgb(1, 1, 1), 2, 0},
        {"near blue", Rgb(20, 20, 150), 3, 3},
        {"white where the destination has white too", Rgb(255, 255, 255), 4, 4},
        {"white where the destination has another colour", Rgb(255, 255, 255), 5, 1},
    };
    std::vector<RGBQUAD> srcColours(6);
    for (const Case& c : cases) srcColours[c.index] = c.colour;
    Canvas8 src(6, 1, srcColours), dst(6, 1, dstColours);
    // One pixel for each source index, so destination pixel i shows what index i was mapped to.
    for (int i = 0; i < 6; ++i) src.At(i, 0) = (uint8_t)i;
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 6, 1, src.dc, 0, 0, SRCCOPY));
    for (const Case& c : cases) EXPECT_EQ(dst.At(c.index, 0), c.expected) << c.what;
}

// A caller's colour table edited in place between two blits of the same
// picture (as a program cycling its palette does): each blit maps through the
// table as it is then, into 8-bit and 32-bit targets alike.
TEST_F(GdiBlitTest, EachBlitMapsThroughTheColourTableAsItIsThen) {
    // The 16 distinct colours cover each colour picked below, the highest being 9, so an exact
    // match always exists and the stored index equals the pick.
    Canvas8 target(4, 1, Distinct(16));
    Dib8 dib = MakeDib8(4, -1);
    for (int i = 0; i < 256; ++i) dib.colours[i] = DistinctColour(i);
    uint8_t frame[4] = {0, 1, 2, 3};
    HDC deep = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(deep, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    HGDIOBJ old = SelectObject(deep, section);
    const uint32_t* shown = static_cast<const uint32_t*>(bits);
    // The second pick changes a single entry, the third gives two entries the same colour, and the
    // last returns to the first. A mapping remembered from an earlier blit would show as a wrong
    // pixel.
    const int picks[][4] = {{0, 1, 2, 3}, {5, 1, 2, 3}, {5, 9, 9, 0}, {0, 1, 2, 3}};
    for (bool toDeep : {false, true}) {  // one target at a time: every blit but the first like the last
        for (const auto& pick : picks) {
            // The table changes in place, while its address and the pixels in frame stay the same,
            // so neither of those can tell that a mapping is out of date.
            for (int i = 0; i < 4; ++i) dib.colours[i] = DistinctColour(pick[i]);
            ASSERT_EQ(SetDIBitsToDevice(toDeep ? deep : target.dc, 0, 0, 4, 1, 0, 0, 0, 1, frame, dib.info(),
                                        DIB_RGB_COLORS),
                      1);
            for (int i = 0; i < 4; ++i) {
                // A 32-bit pixel is compared as a colour without its top byte, and an 8-bit pixel
                // as an index into the target's own table.
                if (toDeep)
                    EXPECT_EQ(shown[i] & 0xFFFFFF, QuadColour(DistinctColour(pick[i]))) << "32-bit pixel " << i;
                else
                    EXPECT_EQ(target.At(i, 0), pick[i])
                        << "8-bit pixel " << i << " of colours " << pick[0] << pick[1] << pick[2] << pick[3];
            }
        }
    }
    SelectObject(deep, old);
    DeleteObject(section);
    DeleteDC(deep);
}

TEST_F(GdiBlitTest, BlitsClipAtBothEndsAndCopyWithinOneBitmap) {
    struct Case {
        const char* what;
        // The destination rectangle, followed by the source corner.
        int x, y, w, h, xs, ys;
        const char* rows;  // expected destination, '.' = untouched, else the source value
    };
    // The source's pixel (x, y) is 'a' + 4y + x.
    const Case cases[] = {
        {"inside", 1, 1, 2, 2, 0, 0,
         "...."
         ".ab."
         ".ef."
         "...."},
        {"left and bottom edges", -1, 2, 4, 4, 0, 0,
         "...."
         "...."
         "bcd."
         "fgh."},
        {"source past its right edge", 0, 0, 4, 1, 2, 0,
         "cd.."
         "...."
         "...."
         "...."},
        {"source above its top", 0, 0, 1, 3, 0, -1,
         "...."
         "a..."
         "e..."
         "...."},
        {"nothing to draw", 0, 0, 0, 4, 0, 0,
         "...."
         "...."
         "...."
         "...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both canvases have the same table of distinct colours, so the letters and dots pass
        // through the colour mapping unchanged.
        Canvas8 src(4, 4, Distinct(256)), dst(4, 4, Distinct(256));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) src.At(x, y) = (uint8_t)('a' + 4 * y + x), dst.At(x, y) = '.';
        // Cutting one side shifts the other. With x = -1, destination column 0 shows source column
        // 1 ('b'), and column 3 would need source column 4, so it stays '.'. An empty or partly
        // clipped rectangle still counts as success.
        ASSERT_TRUE(BitBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.xs, c.ys, SRCCOPY));
        EXPECT_TRUE(SamePixels(
            4, 4, [&](int x, int y) { return (uint32_t)(uint8_t)c.rows[4 * y + x]; },
            [&](int x, int y) { return (uint32_t)dst.At(x, y); }));
    }
    // Moving a row one pixel right within the same bitmap reads what was there before.
    Canvas8 one(4, 1, Distinct(256));
    for (int x = 0; x < 4; ++x) one.At(x, 0) = (uint8_t)(x + 1);
    // The row 1 2 3 4 becomes 1 1 2 3. A plain copy from left to right would read pixels it had
    // just written and give 1 1 1 1.
    ASSERT_TRUE(BitBlt(one.dc, 1, 0, 3, 1, one.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(SamePixels(
        4, 1, [](int x, int) { return x == 0 ? 1u : (uint32_t)x; },
        [&](int x, int) { return (uint32_t)one.At(x, 0); }));
}

TEST_F(GdiBlitTest, StretchDropsOrRepeatsPixelsOnlyInColourOnColourMode) {
    Canvas8 src(2, 2, Distinct(256)), dst(4, 4, Distinct(256));
    src.At(0, 0) = 1, src.At(1, 0) = 2, src.At(0, 1) = 3, src.At(1, 1) = 4;
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));  // growing: any mode
    // Each source pixel fills a 2 x 2 block: destination (3, 2) takes source (1, 1), and 1 + 1 + 2
    // = 4.
    EXPECT_TRUE(SamePixels(
        4, 4, [](int x, int y) { return (uint32_t)(1 + x / 2 + 2 * (y / 2)); },
        [&](int x, int y) { return (uint32_t)dst.At(x, y); }));

    // Shrinking mixes pixels in the default mode, which is not drawn here: refused, nothing changed.
    Canvas8 small(1, 1, Distinct(256));
    small.At(0, 0) = 99;
    EXPECT_FALSE(StretchBlt(small.dc, 0, 0, 1, 1, dst.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_EQ(small.At(0, 0), 99);
    // The mode is set on the destination DC, which is the one that decides how the blit shrinks.
    SetStretchBltMode(small.dc, COLORONCOLOR);
    // The source block from (2, 2) holds 4 in all its four pixels, so the result does not depend
    // on which of them is kept.
    EXPECT_TRUE(StretchBlt(small.dc, 0, 0, 1, 1, dst.dc, 2, 2, 2, 2, SRCCOPY));
    EXPECT_EQ(small.At(0, 0), 4);
    EXPECT_FALSE(StretchBlt(small.dc, 0, 0, -1, 1, dst.dc, 0, 0, 1, 1, SRCCOPY));  // no mirroring
}

TEST_F(GdiBlitTest, FillsPickTheNearestColourAndUnknownOperationsFail) {
    // Entries 0 and 1 are almost black and almost white but come before the exact colours at 2 and
    // 3, so taking the first close entry instead of the nearest would fail.
    std::vector<RGBQUAD> colours = {Rgb(10, 10, 10), Rgb(250, 250, 250), Rgb(0, 0, 0), Rgb(255, 255, 255),
                                    Rgb(0, 128, 0)};
    Canvas8 c(3, 1, colours);
    // BLACKNESS reads no source, so the source DC may be null. SRCCOPY further down does need one
    // and fails without it.
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
    ASSERT_TRUE(PatBlt(c.dc, 1, 0, 1, 1, WHITENESS));
    HBRUSH green = CreateSolidBrush(RGB(0, 120, 0));
    HGDIOBJ old = SelectObject(c.dc, green);
    // Starting from 3 with width -1 fills just column 2. The brush (0, 120, 0) is nearest to entry
    // 4, (0, 128, 0).
    ASSERT_TRUE(PatBlt(c.dc, 3, 0, -1, 1, PATCOPY));  // a negative width reaches to the left
    EXPECT_EQ(c.At(0, 0), 2);
    EXPECT_EQ(c.At(1, 0), 3);
    EXPECT_EQ(c.At(2, 0), 4);
    SelectObject(c.dc, old);

    // Clears the error so that the check after the next call sees the code set by that call.
    SetLastError(0);
    EXPECT_FALSE(BitBlt(c.dc, 0, 0, 1, 1, c.dc, 0, 0, 0x00660046));  // SRCINVERT
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(PatBlt(c.dc, 0, 0, 1, 1, 0x005A0049));  // PATINVERT
    EXPECT_FALSE(BitBlt(c.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(c.dc, &r, (HBRUSH)(uintptr_t)6), 0);  // a system colour number is not a brush here
    // The null brush paints nothing, yet the fill counts as done and returns 1.
    EXPECT_EQ(FillRect(c.dc, &r, GetStockObject(NULL_BRUSH)), 1);
    // Pixel 0 still has the black from the first fill, so neither the refused calls nor the null
    // brush touched it.
    EXPECT_EQ(c.At(0, 0), 2);
    DeleteObject(green);
}

// The row copies against the pixel-by-pixel reference, over every pair of formats.
TEST_F(GdiBlitTest, RowCopiesMatchTheReference) {
    // The fixed seed gives the same tables and pixels on each run, so a failing combination can be
    // run again.
    std::mt19937 random(7);
    struct Format {
        const char* name;
        int bits;
        // A raw view has no colour table, and its bytes stand for themselves.
        bool raw;
    };
    const Format formats[] = {{"1-bit", 1, false},
                              {"8-bit", 8, false},
                              {"8-bit raw", 8, true},
                              {"24-bit", 24, false},
                              {"32-bit", 32, false}};
    // Tables with repeats, so that the same-index preference matters.
    std::vector<RGBQUAD> tableA(256), tableB(256), mono = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
    // tableA has only 8 * 8 * 4 = 256 possible colours, so random draws repeat some. tableB agrees
    // with it at two of three indices, which exercises the same-index preference, and has a random
    // colour at the others, which exercises the search.
    for (int i = 0; i < 256; ++i) {
        tableA[i] = Rgb(random() % 8 * 32, random() % 8 * 32, random() % 4 * 64);
        tableB[i] = i % 3 ? tableA[i] : Rgb(random() % 256, random() % 256, random() % 256);
    }
    auto make = [&](const Format& f, int w, int h, const std::vector<RGBQUAD>& table, std::vector<uint8_t>* store,
                    bool bottomUp) {
        // Rounds the row up to whole 32-bit units. For 9 pixels that gives 4 bytes at 1 bit, 12 at
        // 8 bits and 28 at 24 bits.
        int stride = ((f.bits * w + 31) / 32) * 4;
        store->resize((size_t)stride * h);
        for (uint8_t& b : *store) b = (uint8_t)random();
        PixelView v;
        v.width = w;
        v.height = h;
        v.bitsPerPixel = f.bits;
        // A bottom-up view starts at the last stored row and steps backwards, so row 0 is the top
        // in either layout. With 7 rows of 12 bytes, top is at byte 72 and the pitch is -12.
        v.pitch = bottomUp ? -stride : stride;
        v.top = store->data() + (bottomUp ? (size_t)stride * (h - 1) : 0);
        v.rawIndices = f.raw;
        // The view borrows the table and the store without copying them, so both must outlive it.
        // One-bit views use the black and white table in place of the one passed in.
        if (f.bits <= 8 && !f.raw) {
            const std::vector<RGBQUAD>& t = f.bits == 1 ? mono : table;
            v.colours = t.data();
            v.colourCount = (int)t.size();
        }
        return v;
    };
    struct Geometry {
        int dx, dy, dw, dh, sx, sy, sw, sh;
        // Limits drawing in destination coordinates, with the right and bottom edges exclusive. It
        // may reach past the view, as the bottom edge of 9 does for a height of 7.
        RECT clip;
    };
    const Geometry shapes[] = {
        {0, 0, 9, 7, 0, 0, 9, 7, {0, 0, 9, 7}},    // one to one
        {-2, 1, 9, 7, 3, -1, 9, 7, {0, 0, 9, 7}},  // off both edges
        {1, 1, 7, 5, 0, 0, 3, 2, {2, 0, 6, 9}},    // growing, clipped
        {0, 0, 4, 3, 0, 0, 9, 7, {0, 0, 9, 7}},    // shrinking
    };
    for (const Format& from : formats)
        for (const Format& to : formats)
            for (const Geometry& g : shapes) {
                SCOPED_TRACE(std::string(from.name) + " to " + to.name + " at dx " + std::to_string(g.dx) + ", dw " +
                             std::to_string(g.dw));
                std::vector<uint8_t> srcStore, fastStore, refStore;
                // The source is bottom-up and both destinations are top-down, so each combination
                // also covers rows running in opposite directions.
                PixelView src = make(from, 9, 7, tableA, &srcStore, true);
                PixelView fast = make(to, 9, 7, tableB, &fastStore, false);
                // Copied before either blit, so that both destinations start with the same random
                // background and pixels outside the drawn area have to agree too.
                refStore = fastStore;
                PixelView ref = fast;
                // The copied view still points at fastStore, so it is moved to its own buffer. The
                // start of the buffer is right only because the destination is top-down.
                ref.top = refStore.data();
                BlitPixels(fast, g.clip, g.dx, g.dy, g.dw, g.dh, src, g.sx, g.sy, g.sw, g.sh);
                BlitPixelsReference(ref, g.clip, g.dx, g.dy, g.dw, g.dh, src, g.sx, g.sy, g.sw, g.sh);
                EXPECT_TRUE(SamePixels(
                    9, 7, [&](int x, int y) { return ReadPixel(ref, x, y); },
                    [&](int x, int y) { return ReadPixel(fast, x, y); }));
                // The index bytes are compared as well, so where a table holds the same colour
                // twice, both blits must have chosen the same entry.
                if (to.bits == 8) {
                    EXPECT_TRUE(SamePixels(
                        9, 7, [&](int x, int y) { return (uint32_t)ref.Row(y)[x]; },
                        [&](int x, int y) { return (uint32_t)fast.Row(y)[x]; }));
                }
            }
}

}  // namespace

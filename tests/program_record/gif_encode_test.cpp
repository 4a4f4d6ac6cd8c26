// The recorder's own frame coding: the changed rectangle against a plain
// pixel-by-pixel search, and the LZW coder read back by giflib.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "program/program_gif_encode.h"
#include "program/program_record.h"
#include "program_record/gif_lzw_reference.h"
#include "program_record/gif_reader.h"
#include "support/saver_fixture.h"

namespace {

// The plain search the fast one must agree with.
GifRect PlainChangedRect(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height) {
    // The rectangle starts inside out, left and top at their largest and right and bottom at 0, so
    // the first differing pixel sets all four sides.
    GifRect r{width, height, 0, 0};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (a[static_cast<size_t>(y) * width + x] != b[static_cast<size_t>(y) * width + x]) {
                // Right and bottom are one past the last changed pixel: a lone change at (15, 5)
                // gives (15, 5)-(16, 6).
                r.left = std::min(r.left, x), r.right = std::max(r.right, x + 1);
                r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y + 1);
            }
    // A change anywhere makes right at least 1, so 0 means none was found, and the inside-out
    // start must not get out as a result.
    return r.right == 0 ? GifRect{} : r;
}

std::string Shown(const GifRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

TEST(GifChangedRect, FindsExactlyThePixelsThatChanged) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<int, int>> changed;  // (x, y)
        GifRect want;
    } cases[] = {
        {"no change", 16, 6, {}, {}},
        {"top left corner", 16, 6, {{0, 0}}, {0, 0, 1, 1}},
        {"top right corner", 16, 6, {{15, 0}}, {15, 0, 16, 1}},
        {"bottom left corner", 16, 6, {{0, 5}}, {0, 5, 1, 6}},
        {"bottom right corner", 16, 6, {{15, 5}}, {15, 5, 16, 6}},
        {"far left and far right of one row", 16, 6, {{0, 3}, {15, 3}}, {0, 3, 16, 4}},
        {"far left and right of a row not a multiple of 8", 13, 3, {{0, 1}, {12, 1}}, {0, 1, 13, 2}},
        {"the last pixel of a row of 13", 13, 3, {{12, 2}}, {12, 2, 13, 3}},
        {"either side of an 8-byte boundary", 24, 2, {{7, 0}, {16, 1}}, {7, 0, 17, 2}},
        {"a row narrower than 8", 5, 4, {{2, 1}, {4, 3}}, {2, 1, 5, 4}},
        {"one pixel wide", 1, 5, {{0, 2}}, {0, 2, 1, 3}},
        {"opposite corners", 640, 480, {{0, 0}, {639, 479}}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> before(static_cast<size_t>(c.width) * c.height, 9), now = before;
        for (auto [x, y] : c.changed) now[static_cast<size_t>(y) * c.width + x] = 10;
        GifRect got = GifChangedRect(now.data(), before.data(), c.width, c.height, c.width);
        if (c.want.Empty()) {
            EXPECT_TRUE(got.Empty()) << c.what << ": got " << Shown(got);
        } else {
            EXPECT_TRUE(got.left == c.want.left && got.top == c.want.top && got.right == c.want.right &&
                        got.bottom == c.want.bottom)
                << c.what << ": expected " << Shown(c.want) << ", got " << Shown(got);
        }
    }
}

TEST(GifChangedRect, AgreesWithThePlainSearchOnScatteredChanges) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; round++) {
        int width = 1 + static_cast<int>(rng() % 40), height = 1 + static_cast<int>(rng() % 6);
        std::vector<uint8_t> before(static_cast<size_t>(width) * height);
        for (uint8_t& p : before) p = static_cast<uint8_t>(rng() % 3);
        std::vector<uint8_t> now = before;
        // Zero to three flips. XOR with 1 alters any value (0 to 1, 2 to 3), but a pixel drawn
        // twice goes back to what it was, so the plain search, not the places drawn, gives the
        // expected answer.
        for (int n = static_cast<int>(rng() % 4); n > 0; n--) now[rng() % now.size()] ^= 1;
        GifRect want = PlainChangedRect(now, before, width, height);
        std::vector<GifRowChange> rows;
        GifRect got = GifChangedRect(now.data(), before.data(), width, height, width, &rows);
        ASSERT_EQ(rows.size(), static_cast<size_t>(height));
        for (int y = 0; y < height; y++) {  // each row's own change, by the plain search of that row
            // Copying row y out makes it a picture of height 1, whose left and right are that
            // row's first changed pixel and one past its last.
            std::vector<uint8_t> a(now.begin() + y * width, now.begin() + (y + 1) * width);
            std::vector<uint8_t> b(before.begin() + y * width, before.begin() + (y + 1) * width);
            GifRect row = PlainChangedRect(a, b, width, 1);
            // An unchanged row is told by end being 0; its first is not looked at.
            ASSERT_TRUE(row.Empty() ? rows[y].end == 0 : rows[y].first == row.left && rows[y].end == row.right)
                << width << " x " << height << " round " << round << ", row " << y << ": got " << rows[y].first << "-"
                << rows[y].end;
        }
        ASSERT_TRUE(want.Empty() == got.Empty() &&
                    (want.Empty() || (got.left == want.left && got.top == want.top && got.right == want.right &&
                                      got.bottom == want.bottom)))
            << width << " x " << height << " round " << round << ": expected " << Shown(want) << ", got "
            << Shown(got);
    }
}

TEST(GifLzwEncodeChange, RefusesAnIndexAChangedPixelShowsAndLeavesTheShownPictureAlone) {
    // Pixels 4 and 8 become 0, so the rectangle is (4, 0)-(9, 1): five pixels, the middle three
    // unchanged.
    std::vector<uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9}, now = {1, 2, 3, 4, 0, 6, 7, 8, 0};
    std::vector<GifRowChange> rows;
    GifRect rect = GifChangedRect(now.data(), before.data(), 9, 1, 9, &rows);
    std::vector<uint8_t> out, shown = before;
    GifLzw* lzw = GifLzwCreate();
    // Index 0 is asked for as the transparent one, yet both changed pixels show 0; coded so, a
    // viewer would leave the old 5 and 9 standing.
    EXPECT_FALSE(GifLzwEncodeChange(lzw, now.data(), shown.data(), 9, rect, rows, 0, &out));
    EXPECT_EQ(shown, before) << "a refused frame changes nothing";
    // 0 is taken by the changed pixels. 1 is free although pixel 0 shows it, since that pixel is
    // outside the rectangle.
    EXPECT_EQ(GifUnusedIndex(now.data(), before.data(), 9, 9, rect), 1);
    // 6 is accepted although pixel 5 shows it: that pixel is unchanged, so leaving it transparent
    // looks the same.
    EXPECT_TRUE(GifLzwEncodeChange(lzw, now.data(), shown.data(), 9, rect, rows, 6, &out));
    EXPECT_EQ(shown, now) << "the shown picture follows the coded frame";
    // The same frame coded from its indices gives the same bytes.
    std::vector<uint8_t> indices = {0, 6, 6, 6, 0}, plain;
    // Pixels 4 to 8 as coded: the two new zeros, with the unchanged 6, 7 and 8 between them
    // replaced by the transparent 6. The comparison also needs `out` to hold nothing from the
    // refused call.
    GifLzwEncode(lzw, indices.data(), indices.size(), 6, &plain);
    EXPECT_EQ(out, plain);
    GifLzwDestroy(lzw);
}

// ---- The LZW coder, read back by giflib and held to the plain coder -------

std::vector<PALETTEENTRY> GreyPalette() {
    std::vector<PALETTEENTRY> palette(256);
    // Red is the index itself, so no two entries share a colour: equal colours mean equal indices,
    // and the red in a failure message names the index read.
    for (int i = 0; i < 256; i++) palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i ^ 0x55), 7, 0};
    return palette;
}

TEST(GifLzw, EveryPictureReadsBackThroughGiflib) {
    std::mt19937 rng(11);
    struct Case {
        const char* what;
        int width, height;
        std::function<uint8_t(int, int)> index;
    } cases[] = {
        {"one pixel", 1, 1, [](int, int) { return 200; }},
        {"two equal pixels", 2, 1, [](int, int) { return 3; }},
        {"three equal (a string used as soon as it is made)", 3, 1, [](int, int) { return 3; }},
        {"one colour, many table clears", 640, 480, [](int, int) { return 0; }},
        {"noise: the table fills again and again", 300, 200, [&](int, int) { return static_cast<uint8_t>(rng()); }},
        {"runs of every length from 1 up", 997, 61,
         [](int x, int y) {
             // Takes off runs of 1, 2, 3 and so on until i falls inside run k: pixel 0 is in run
             // 1, pixels 1 and 2 in run 2, 3 to 5 in run 3. Rows are counted through, so runs
             // cross row ends.
             int i = y * 997 + x, k = 1;
             while (i >= k) i -= k++;
             return static_cast<uint8_t>(k % 3);
         }},
        {"two colours alternating", 257, 33, [](int x, int y) { return static_cast<uint8_t>((x + y) & 1); }},
        {"long runs broken by noise", 640, 100,
         [&](int x, int) { return static_cast<uint8_t>(rng() % 50 == 0 ? rng() : (x / 100) * 40); }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        std::string path = folder.file("lzw.gif"), error;
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height);
        // Each index is asked for once and kept, since the noise cases draw new numbers at every
        // call and could not be asked again when checking.
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) pixels[static_cast<size_t>(y) * c.width + x] = c.index(x, y);
        std::vector<PALETTEENTRY> palette = GreyPalette();
        // Then every seventh pixel changes, so the rest is coded as the
        // transparent index.
        std::vector<uint8_t> changed = pixels;
        // v * 3 + 1 differs from v by 2v + 1, which is odd and so never 0 modulo 256: each chosen
        // pixel really changes, as 200 does to 89.
        for (size_t i = 0; i < changed.size(); i += 7) changed[i] = static_cast<uint8_t>(changed[i] * 3 + 1);
        // And then changes 8 and 14 pixels apart (a stretch of 8 unchanged
        // ends a changed one), the first and last pixel of every row among them.
        std::vector<uint8_t> spread = changed;
        // Pixels 0 and 9 leave exactly 8 unchanged between them, unless a row edge falls there.
        // Adding 101 wraps at 256 and so changes any value.
        for (size_t i = 0; i < spread.size(); i++)
            if (i % 23 == 0 || i % 23 == 9 || i % c.width == 0 || i % c.width == static_cast<size_t>(c.width) - 1)
                spread[i] = static_cast<uint8_t>(spread[i] + 101);
        // And then one pixel in 97: long unchanged runs after each, walked
        // along the strings that grow from it, 8 at a time.
        std::vector<uint8_t> sparse = spread;
        for (size_t i = 0; i < sparse.size(); i += 97) sparse[i] = static_cast<uint8_t>(sparse[i] ^ 0x5A);
        GifRecording gif;
        ASSERT_TRUE(GifBegin(&gif, path, &error)) << error;
        RecordScreen screen{c.width, c.height, c.width, pixels.data(), palette.data()};
        ASSERT_TRUE(GifAddFrame(&gif, screen, 0, &error)) << error;
        screen.pixels = changed.data();
        ASSERT_TRUE(GifAddFrame(&gif, screen, 20, &error)) << error;
        screen.pixels = spread.data();
        ASSERT_TRUE(GifAddFrame(&gif, screen, 40, &error)) << error;
        screen.pixels = sparse.data();
        ASSERT_TRUE(GifAddFrame(&gif, screen, 60, &error)) << error;
        ASSERT_TRUE(GifFinish(&gif, &error)) << error;
        ReadGif read;
        ASSERT_TRUE(ReadGifFile(path, &read, &error)) << c.what << ": " << error;
        // Pixel 0 changes at every step, so even the one-pixel picture (200, 89, 190, 228) has
        // four different frames. The count must hold before frames are indexed below.
        ASSERT_EQ(read.frames.size(), 4u) << c.what;
        // A mismatch here does not stop the case, so the pixels are still compared: the bytes can
        // differ from the plain coder's while the picture is right.
        EXPECT_EQ(GifAgreesWithThePlainCoder(path), "") << c.what;
        for (int f = 0; f < 4; f++) {
            const std::vector<uint8_t>& want = f == 0 ? pixels : f == 1 ? changed : f == 2 ? spread : sparse;
            const std::vector<uint8_t>& rgb = read.frames[f].rgb;
            // The reader gives whole pictures, so pixels outside the changed rectangle and those
            // left transparent are checked too, against what earlier frames drew.
            for (size_t i = 0; i < want.size(); i++) {
                const PALETTEENTRY& colour = palette[want[i]];
                ASSERT_TRUE(rgb[i * 3] == colour.peRed && rgb[i * 3 + 1] == colour.peGreen &&
                            rgb[i * 3 + 2] == colour.peBlue)
                    << c.what << ", frame " << f << ": pixel (" << i % c.width << ", " << i / c.width
                    << "): expected index " << int(want[i]) << ", got red " << int(rgb[i * 3]);
            }
        }
    }
}

}  // namespace

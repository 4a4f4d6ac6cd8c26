// The screen-to-window conversion: where the screen lands, the fast pass held
// to the per-pixel reference for every kind of scale and pixel layout, bands
// of rows that touch nothing else, and the bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hosts/sdl/host_convert.h"

namespace {

// Fill value of a new window. At the default shifts the expected colours have a zero top byte
// (white is 0xFFFFFF) and bars are 0, so this value can't be mistaken for a converted or cleared
// pixel.
const uint32_t kUntouched = 0xDEADBEEF;

struct Picture {
    int width, height, bits;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;
    // The returned struct borrows the two vectors' memory, so it is good only while this Picture
    // lives and its vectors keep their buffers. A copied Picture needs its own source().
    ConvertSource source() const {
        // 50 pixels at 32 bits give 203 bytes, so rows of 32-bit pixels also start at addresses
        // that are not multiples of four.
        int pitch = width * bits / 8 + 3;  // rows padded: the pitch, not the width, steps rows
        return ConvertSource{pixels.data(), width, height, pitch, bits, palette.data()};
    }
};

// Pixels and palette from a fixed-seed generator, rows `width * bits / 8 + 3` bytes apart.
Picture MakePicture(int width, int height, int bits, uint32_t seed) {
    // 256 entries, so that any byte is a valid index into the palette.
    Picture p{width, height, bits, {}, std::vector<uint32_t>(256)};
    uint32_t state = seed;
    // Unsigned arithmetic wraps, which the generator relies on. Bits 16 to 23 are used because the
    // low bits of such a generator repeat after short periods.
    auto next = [&] { return (state = state * 214013u + 2531011u) >> 16 & 0xFF; };
    p.pixels.resize((size_t)(width * bits / 8 + 3) * height);
    // The padding gets noise as well, so reading past a row's end or stepping rows by the width
    // brings in wrong pixels instead of harmless zeros.
    for (uint8_t& b : p.pixels) b = (uint8_t)next();
    for (uint32_t& c : p.palette) c = next() << 16 | next() << 8 | next();
    return p;
}

struct Window {
    int width, height;
    std::vector<uint32_t> pixels;
    // Borrows the window's pixels just as source() borrows the picture's: the target of one Window
    // still writes to that one after the Window is copied. The arguments are the bit positions of
    // red, green and blue.
    ConvertTarget target(int r = 16, int g = 8, int b = 0) {
        return ConvertTarget{(uint8_t*)pixels.data(), width, height, width * 4, r, g, b};
    }
    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// Each pixel inside the rectangle [left, right) x [top, bottom) is inside(x, y); every other one `outside`.
template <class Inside>
void ExpectPixels(const Window& w, int left, int top, int right, int bottom, Inside inside, uint32_t outside,
                  const std::string& what) {
    // An ASSERT leaves only this helper, at the first wrong pixel; the calling test runs on.
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            // Right and bottom are exclusive, as in ConvertArea. `inside` is called only for
            // pixels within the rectangle, so it need not handle others.
            bool in = x >= left && x < right && y >= top && y < bottom;
            ASSERT_EQ(w.at(x, y), in ? inside(x, y) : outside) << what << ": pixel (" << x << ", " << y << ")";
        }
}

Window MakeWindow(int width, int height) {
    return Window{width, height, std::vector<uint32_t>((size_t)width * height, kUntouched)};
}

// A random 8-bit screen and an untouched window it is fitted into.
struct Scene {
    // The order of these members matters: they are initialised as declared, and source points into
    // picture, target into window. A copied Scene would still point into the original.
    Picture picture;
    ConvertSource source;
    Window window;
    ConvertTarget target;
    ConvertPlace place;
    Scene(int sw, int sh, int tw, int th, uint32_t seed)
        : picture(MakePicture(sw, sh, 8, seed)),
          source(picture.source()),
          window(MakeWindow(tw, th)),
          target(window.target()),
          place(ConvertFit(sw, sh, tw, th)) {}
};

TEST(Convert, FitKeepsTheShapeCentresItAndRepeatsPixelsOnlyAtWholeScales) {
    struct Case {
        int sw, sh, tw, th;
        ConvertPlace expected;
    };
    // Expected values are x, y, width, height, smooth. For 1366 x 768 the height limits the scale
    // to 1.6, so the picture is 1024 wide and (1366 - 1024) / 2 = 171 columns stay free on the
    // left. In the 3 x 2 window the height limits it too, and a width of 2.67 becomes 3.
    const Case cases[] = {
        {640, 480, 1280, 1024, {0, 32, 1280, 960, false}},   // bars of 32 rows top and bottom
        {640, 480, 1920, 1080, {240, 0, 1440, 1080, true}},  // 2.25: bars left and right, smooth
        {640, 480, 640, 480, {0, 0, 640, 480, false}},
        {640, 480, 1000, 480, {180, 0, 640, 480, false}},
        {800, 600, 1280, 1024, {0, 32, 1280, 960, true}},  // 1.6
        {640, 480, 1366, 768, {171, 0, 1024, 768, true}},
        {640, 480, 3, 2, {0, 0, 3, 2, true}},  // tiny targets still get pixels
    };
    for (const Case& c : cases) {
        ConvertPlace p = ConvertFit(c.sw, c.sh, c.tw, c.th);
        // Compared as lists of ints, so one failure prints all five values; smooth counts as 0 or
        // 1.
        EXPECT_EQ((std::vector<int>{p.x, p.y, p.width, p.height, p.smooth}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height,
                                    c.expected.smooth}))
            << c.sw << "x" << c.sh << " in " << c.tw << "x" << c.th;
    }
}

// Fast and reference agree for every layout; a band rewrites only the rows it
// reports, and those exactly as a whole conversion would.
TEST(Convert, FastPassMatchesTheReferenceAndBandsTouchOnlyTheirRows) {
    struct Case {
        const char* what;
        int sw, sh, bits, tw, th;
        int r, g, b;        // target shifts
        bool forceNearest;  // a non-whole nearest scale, which ConvertFit never picks
    };
    // The window sizes decide the scale through ConvertFit: 64 x 48 in 192 x 108 is limited by the
    // height to 2.25, so the picture is 144 wide with 24 columns free on either side. The shifts
    // 8, 16, 24 leave the low byte of a target pixel without a colour.
    const Case cases[] = {
        {"8-bit at 2x with bars", 64, 48, 8, 128, 102, 16, 8, 0, false},
        {"8-bit at 2.25x, smooth", 64, 48, 8, 192, 108, 16, 8, 0, false},
        {"8-bit at 4.5x (4K), smooth", 64, 48, 8, 288, 216, 16, 8, 0, false},
        {"8-bit at 4.5x, smooth, red and blue swapped", 64, 48, 8, 288, 216, 0, 8, 16, false},
        {"8-bit at 1x", 64, 48, 8, 64, 48, 16, 8, 0, false},
        {"8-bit shrunk", 64, 48, 8, 40, 30, 16, 8, 0, false},
        {"8-bit, odd sizes", 7, 5, 8, 23, 11, 16, 8, 0, false},
        {"8-bit, red and blue swapped", 64, 48, 8, 128, 96, 0, 8, 16, false},
        {"32-bit at 1x", 50, 40, 32, 50, 40, 16, 8, 0, false},
        {"32-bit, swapped, smooth", 50, 40, 32, 80, 64, 0, 8, 16, false},
        {"32-bit, swapped, 3x", 20, 10, 32, 60, 30, 8, 16, 24, false},
        {"nearest at 1.5x", 40, 30, 8, 60, 45, 16, 8, 0, true},
        {"one row", 9, 1, 8, 27, 3, 16, 8, 0, false},
    };
    for (const Case& c : cases) {
        // The seed depends on the window's width, so the noise differs between most cases yet is
        // the same on each run.
        Picture picture = MakePicture(c.sw, c.sh, c.bits, 7u + (uint32_t)c.tw);
        ConvertSource source = picture.source();
        ConvertPlace place = ConvertFit(c.sw, c.sh, c.tw, c.th);
        // Only the flag changes; position and size stay as fitted, here 40 x 30 stretched to 60 x
        // 45.
        if (c.forceNearest) place.smooth = false;
        // Both windows start with the same fill, so comparing them whole also shows a stray write
        // into the bars by just one of the two conversions.
        Window fast = MakeWindow(c.tw, c.th), reference = MakeWindow(c.tw, c.th);
        ConvertTarget fastTarget = fast.target(c.r, c.g, c.b), referenceTarget = reference.target(c.r, c.g, c.b);
        // Starts with values no conversion of the whole screen should report, so an area that was
        // never filled in fails the check below.
        ConvertArea written{-1, -1, -1, -1};
        ConvertRect(&source, &fastTarget, &place, ConvertArea{0, 0, c.sw, c.sh}, &written);
        ConvertRectReference(&source, &referenceTarget, &place, ConvertArea{0, 0, c.sw, c.sh}, nullptr);
        // A whole conversion must report exactly the placed picture, bars excluded: 64 x 48 in 128
        // x 102 gives 0, 3, 128, 99.
        EXPECT_EQ((std::vector<int>{written.left, written.top, written.right, written.bottom}),
                  (std::vector<int>{place.x, place.y, place.x + place.width, place.y + place.height}))
            << c.what;
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; ++x)
                ASSERT_EQ(fast.at(x, y), reference.at(x, y)) << c.what << ": pixel (" << x << ", " << y << ")";

        // Parts of the screen change: converting only them leaves the window as a
        // whole conversion of the new screen would, and nothing outside what was written moved.
        const ConvertArea parts[] = {
            {0, 0, c.sw, 1},
            {0, c.sh - 1, c.sw, c.sh},
            {0, c.sh / 2, c.sw, c.sh / 2 + 1},
            {c.sw / 3, c.sh / 3, c.sw / 3 + 2, c.sh / 3 + 1},
            {0, 0, 1, 1},
            {c.sw - 1, c.sh - 1, c.sw, c.sh},
        };
        // The parts are edges, a middle row, corners and a small inner piece; for a 64 x 48 screen
        // the inner piece is columns 21 and 22 of row 16. With a single row the divisions give row
        // 0, so the parts stay inside the screen.
        for (const ConvertArea& changed : parts) {
            std::string part = std::string(c.what) + ": part " + std::to_string(changed.left) + "," +
                               std::to_string(changed.top) + " to " + std::to_string(changed.right) + "," +
                               std::to_string(changed.bottom);
            // A fresh copy for each part, so changes do not add up from one part to the next.
            Picture after = picture;
            int bytes = c.bits / 8;
            // XOR with a nonzero value changes every byte of the part, so no pixel in it keeps its
            // old value. The pitch of the old source fits because the copy has the same size.
            for (int y = changed.top; y < changed.bottom; ++y)
                for (int i = changed.left * bytes; i < changed.right * bytes; ++i)
                    after.pixels[(size_t)y * source.pitch + i] ^= 0x5A;
            ConvertSource afterSource = after.source();
            // `window` begins as what was on show before the change, `expected` as an empty window
            // that the reference then fills completely.
            Window expected = MakeWindow(c.tw, c.th), window = fast;
            ConvertTarget expectedTarget = expected.target(c.r, c.g, c.b), target = window.target(c.r, c.g, c.b);
            ConvertRectReference(&afterSource, &expectedTarget, &place, ConvertArea{0, 0, c.sw, c.sh}, nullptr);
            // Under smooth scaling a target pixel blends neighbouring screen pixels, so a change
            // also reaches target pixels beyond its own scaled block. Converting too few of them
            // leaves old blends behind, which the comparison with `expected` finds.
            ConvertRect(&afterSource, &target, &place, changed, &written);
            ASSERT_TRUE(written.left < written.right && written.top < written.bottom) << part;
            // The rectangle is the entire window, so the 0 for pixels outside it is never used.
            // Bars hold the untouched fill in both windows.
            ExpectPixels(
                window, 0, 0, c.tw, c.th, [&](int x, int y) { return expected.at(x, y); }, 0, part);
            for (int y = 0; y < c.th; ++y)
                for (int x = 0; x < c.tw; ++x) {
                    // Looks for an area reported too small: a pixel that differs from the old
                    // window must lie inside `written`, or a caller that shows only that area
                    // would leave it stale.
                    bool inside = x >= written.left && x < written.right && y >= written.top && y < written.bottom;
                    if (inside) continue;
                    ASSERT_EQ(window.at(x, y), fast.at(x, y))
                        << part << ": pixel (" << x << ", " << y << ") outside what was written changed";
                }
        }
    }
}

TEST(Convert, WholeScalesRepeatPixelsAndSmoothScalesBlendAtPixelCentres) {
    // 2x: each screen pixel becomes a 2 x 2 block of its palette colour.
    Scene s(4, 3, 8, 8, 99);
    // 4 x 3 in 8 x 8 fits at scale 2 as 8 x 6, so place.y is 1 and x is 0, which is why the check
    // below adds an offset only to y.
    ConvertRect(&s.source, &s.target, &s.place, ConvertArea{0, 0, 4, 3}, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t colour = s.picture.palette[s.picture.pixels[(size_t)y * s.source.pitch + x]];
            // d counts through the block: d % 2 is the column, d / 2 the row. Screen pixel (1, 0)
            // must fill columns 2 and 3 of window rows 1 and 2.
            for (int d = 0; d < 4; ++d)
                EXPECT_EQ(s.window.at(2 * x + d % 2, s.place.y + 2 * y + d / 2), colour)
                    << "screen pixel " << x << ", " << y;
        }

    // Black then white, doubled smoothly: 0, a quarter, three quarters, white.
    std::vector<uint8_t> pixels = {0, 0, 0, 0, 255, 255, 255, 0};
    // Two 4-byte pixels in a row of 8 bytes; at 32 bits the colours are in the pixels, so no
    // palette is needed.
    ConvertSource pair{pixels.data(), 2, 1, 8, 32, nullptr};
    Window wide = MakeWindow(4, 1);
    ConvertTarget wideTarget = wide.target();
    // Made by hand, because ConvertFit keeps the shape and would not stretch the width alone, nor
    // choose smooth at a whole scale.
    ConvertPlace stretched{0, 0, 4, 1, true};
    ConvertRect(&pair, &wideTarget, &stretched, ConvertArea{0, 0, 2, 1}, nullptr);
    // Target centres fall at (i + 0.5) / 2 - 0.5 on the screen: -0.25, 0.25, 0.75 and 1.25. The
    // outer two are held to the end pixels; the inner two give 63.75 and 191.25, rounded to 0x40
    // and 0xBF.
    EXPECT_EQ(wide.pixels, (std::vector<uint32_t>{0x000000, 0x404040, 0xBFBFBF, 0xFFFFFF}));
}

TEST(Convert, BarsAreBlackAndTheRestIsLeftAlone) {
    Window window = MakeWindow(10, 8);
    ConvertTarget target = window.target();
    ConvertPlace place{2, 1, 6, 5, false};
    // Rows 0 to 8 take in the full window height. The place covers columns 2 to 7 and rows 1 to 5,
    // and those pixels must keep their fill, since clearing the bars may not disturb a picture
    // already drawn.
    ConvertClearOutside(&target, &place, 0, 8);
    ExpectPixels(
        window, 2, 1, 8, 6, [](int, int) { return kUntouched; }, 0u, "bars");
}

TEST(Convert, NothingIsWrittenForEmptyBandsOrUnusableInput) {
    // 8 x 6 fills 16 x 12 exactly at scale 2, so the place is valid and each case fails to draw
    // only for the reason it names.
    Scene s(8, 6, 16, 12, 5);
    const ConvertSource& source = s.source;
    const ConvertPlace& place = s.place;
    struct Case {
        const char* what;
        ConvertSource source;
        ConvertPlace place;
        ConvertArea changed;
    };
    // Copies with one field spoiled; they still borrow the pixels of the Scene.
    ConvertSource noPalette = source;
    noPalette.palette = nullptr;
    ConvertSource sixteenBits = source;
    sixteenBits.bitsPerPixel = 16;
    // Areas beyond the screen come out empty once limited to it. The last place spans columns 10
    // to 26 of a window 16 wide: a place that sticks out is refused as a whole, not cut to fit.
    const Case cases[] = {
        {"no rows", source, place, {0, 3, 8, 3}},
        {"no columns", source, place, {4, 0, 4, 6}},
        {"below the screen", source, place, {0, 6, 8, 10}},
        {"above the screen", source, place, {0, -4, 8, 0}},
        {"right of the screen", source, place, {8, 0, 12, 6}},
        {"8 bits without a palette", noPalette, place, {0, 0, 8, 6}},
        {"16 bits", sixteenBits, place, {0, 0, 8, 6}},
        {"place outside the target", source, ConvertPlace{10, 0, 16, 12, false}, {0, 0, 8, 6}},
    };
    for (const Case& c : cases) {
        ConvertArea written{-1, -1, -1, -1};
        ConvertRect(&c.source, &s.target, &c.place, c.changed, &written);
        // Any empty area will do; the exact edges are not fixed by this test.
        EXPECT_TRUE(written.left == written.right || written.top == written.bottom) << c.what;
        // The cases can share one window because each must leave it untouched; the first stray
        // pixel ends the test.
        for (uint32_t p : s.window.pixels) ASSERT_EQ(p, kUntouched) << c.what;
    }
}

}  // namespace

namespace {

// Frames of a screen where small blocks change (flakes moving), presented by
// ConvertChanges after a first whole conversion: after each the window is a
// whole conversion of the screen as it is, what it remembers is the screen,
// and nothing outside the rectangles it reports has changed.
TEST(ConvertChanges, EachFrameLeavesTheWindowAsAWholeConversionAndReportsWhatItTouched) {
    struct Case {
        const char* what;
        int sw, sh, bits, tw, th;
    };
    const Case cases[] = {
        {"8-bit at 2x", 64, 48, 8, 128, 102},           {"8-bit at 2.25x, smooth", 64, 48, 8, 144, 108},
        {"8-bit at 4.5x, smooth", 64, 48, 8, 288, 216}, {"8-bit shrunk", 64, 48, 8, 40, 30},
        {"32-bit at 1x", 40, 30, 32, 40, 30},           {"32-bit at 1.5x, smooth", 40, 30, 32, 60, 45},
    };
    for (const Case& c : cases) {
        Picture picture = MakePicture(c.sw, c.sh, c.bits, 11u + (uint32_t)c.tw);
        ConvertSource source = picture.source();
        ConvertPlace place = ConvertFit(c.sw, c.sh, c.tw, c.th);
        Window window = MakeWindow(c.tw, c.th);
        ConvertTarget target = window.target();
        int bytes = c.bits / 8;
        size_t rowBytes = (size_t)c.sw * bytes;
        // The remembered screen is packed, without the padding of the picture's rows, so it is
        // copied row by row: row 2 of a 64-wide 8-bit screen is at byte 128 here and at 134 in the
        // picture.
        std::vector<uint8_t> shown(rowBytes * c.sh);
        for (int y = 0; y < c.sh; ++y)
            memcpy(shown.data() + y * rowBytes, picture.pixels.data() + (size_t)y * source.pitch, rowBytes);
        // ConvertChanges converts only what differs from `shown`, so window and `shown` must agree
        // before the first frame. Without this conversion, pixels that never change would keep the
        // fill.
        ConvertRect(&source, &target, &place, ConvertArea{0, 0, c.sw, c.sh}, nullptr);
        uint32_t state = 5;
        // Gives 0 to below - 1. The state carries on through the frames, so they differ from each
        // other but repeat from run to run.
        auto next = [&](int below) { return (int)(((state = state * 214013u + 2531011u) >> 16) % (uint32_t)below); };
        for (int frame = 0; frame < 12; ++frame) {
            std::string what = std::string(c.what) + ", frame " + std::to_string(frame);
            // Up to six blocks of up to 3 x 3 pixels change (at 32 bits only
            // their blue bytes, so a change ends inside a pixel); frame 5 changes nothing.
            for (int flake = 0; frame != 5 && flake < 6; ++flake) {
                int x = next(c.sw), y = next(c.sh), w = 1 + next(3), h = 1 + next(3);
                // Blocks that start near the right or bottom edge are cut off there. The XOR value
                // is 1 to 255, never 0, so one hit does change the byte, though overlapping blocks
                // may undo each other.
                for (int yy = y; yy < std::min(y + h, c.sh); ++yy)
                    for (int xx = x; xx < std::min(x + w, c.sw); ++xx)
                        picture.pixels[(size_t)yy * source.pitch + xx * bytes] ^= (uint8_t)(1 + next(255));
            }
            Window before = window;
            std::vector<ConvertArea> pushed;
            // Does three things that are checked in turn below: it brings the window up to date,
            // brings `shown` up to date, and lists the window rectangles to push.
            ConvertChanges(&source, shown.data(), &target, &place, 0, c.sh, &pushed);
            Window expected = MakeWindow(c.tw, c.th);
            ConvertTarget expectedTarget = expected.target();
            ConvertRectReference(&source, &expectedTarget, &place, ConvertArea{0, 0, c.sw, c.sh}, nullptr);
            ExpectPixels(
                window, 0, 0, c.tw, c.th, [&](int x, int y) { return expected.at(x, y); }, 0, what);
            // A remembered row left stale would be compared again in the next frame and could hide
            // a later change back to the old value. Padding is not compared.
            for (int y = 0; y < c.sh; ++y)
                ASSERT_TRUE(std::equal(shown.begin() + y * rowBytes, shown.begin() + (y + 1) * rowBytes,
                                       picture.pixels.begin() + (ptrdiff_t)y * source.pitch))
                    << what << ": the remembered row " << y << " is not the screen's";
            for (int y = 0; y < c.th; ++y)
                for (int x = 0; x < c.tw; ++x) {
                    bool reported = std::any_of(pushed.begin(), pushed.end(), [&](const ConvertArea& a) {
                        return x >= a.left && x < a.right && y >= a.top && y < a.bottom;
                    });
                    if (reported) continue;
                    // The old window is the measure here: a visible change outside the listed
                    // rectangles would not reach the display if only those were pushed.
                    ASSERT_EQ(window.at(x, y), before.at(x, y))
                        << what << ": pixel (" << x << ", " << y << ") changed outside what is to be pushed";
                }
            // `shown` was brought level with the screen in frame 4, so a frame without changes
            // must not list anything, not even an empty rectangle.
            if (frame == 5) {
                EXPECT_TRUE(pushed.empty()) << what << ": nothing changed, nothing to push";
            }
        }
    }
}

// The rectangles found for hand-made changes, and the fast finder held to
// the reference on the same frames and on random ones.
TEST(ConvertFindChanges, HugsTheChangedSpansAndAgreesWithTheReference) {
    // Given as position and size in pixels, unlike ConvertArea, which holds edges.
    struct Change {
        int x, y, w, h;
    };
    struct Case {
        const char* what;
        int bytes;
        std::vector<Change> changes;
        std::vector<ConvertArea> expected;
        int top = 0, bottom = 48;
    };
    // The gap rule by numbers: changes at columns 10 and 26 leave 11 to 25, 15 pixels, and are
    // joined; 10 and 27 leave 16 and stay apart. Blocks that meet only at a corner, (7, 7), also
    // join. The diagonal in one box would cover 60 x 6 = 360 pixels; the two expected boxes cover
    // 180.
    const Case cases[] = {
        {"nothing", 1, {}, {}},
        {"two flakes at the ends of one row", 1, {{0, 3, 2, 2}, {62, 3, 2, 2}}, {{0, 3, 2, 5}, {62, 3, 64, 5}}},
        {"15 unchanged between: one span", 1, {{10, 0, 1, 1}, {26, 0, 1, 1}}, {{10, 0, 27, 1}}},
        {"16 unchanged between: two", 1, {{10, 0, 1, 1}, {27, 0, 1, 1}}, {{10, 0, 11, 1}, {27, 0, 28, 1}}},
        {"a block and one under it that touches", 1, {{4, 4, 3, 3}, {7, 7, 2, 2}}, {{4, 4, 9, 9}}},
        {"a long diagonal splits when half would be spare",
         1,
         {{0, 0, 10, 1}, {10, 1, 10, 1}, {20, 2, 10, 1}, {30, 3, 10, 1}, {40, 4, 10, 1}, {50, 5, 10, 1}},
         {{0, 0, 30, 3}, {30, 3, 60, 6}}},
        {"a change inside one 32-bit pixel's byte", 4, {{5, 2, 1, 1}}, {{5, 2, 6, 3}}},
        {"only the rows asked for", 1, {{1, 1, 2, 6}}, {{1, 3, 3, 5}}, 3, 5},
        {"the last column and row", 1, {{63, 47, 1, 1}}, {{63, 47, 64, 48}}},
    };
    const int w = 64, h = 48;
    for (const Case& c : cases) {
        // Four spare bytes per row in `now` only; `shown` is packed, so the two need different
        // steps.
        int pitch = w * c.bytes + 4;
        std::vector<uint8_t> now((size_t)pitch * h, 7), shown((size_t)w * c.bytes * h, 7);
        // Changes the last byte of each pixel: at 4 bytes, column 5 is changed at offset 23. A
        // finder that looked only at the first bytes would miss it, and the result must still be
        // in pixels, 5 to 6.
        for (const Change& ch : c.changes)
            for (int y = ch.y; y < ch.y + ch.h; ++y)
                for (int x = ch.x; x < ch.x + ch.w; ++x) now[(size_t)y * pitch + x * c.bytes + c.bytes - 1] ^= 0x5A;
        std::vector<ConvertArea> fast, plain;
        ConvertFindChanges(now.data(), pitch, shown.data(), w, c.bytes, c.top, c.bottom, &fast);
        ConvertFindChangesReference(now.data(), pitch, shown.data(), w, c.bytes, c.top, c.bottom, &plain);
        // Turns the rectangles into text so that a failure prints them readably. Their order
        // counts as well as their edges.
        auto text = [](const std::vector<ConvertArea>& v) {
            std::string out;
            for (const ConvertArea& a : v)
                out += "(" + std::to_string(a.left) + "," + std::to_string(a.top) + "," + std::to_string(a.right) +
                       "," + std::to_string(a.bottom) + ")";
            return out;
        };
        EXPECT_EQ(text(fast), text(c.expected)) << c.what;
        EXPECT_EQ(text(plain), text(c.expected)) << c.what << " (reference)";
    }
    uint32_t state = 9;
    auto next = [&](int below) { return (int)(((state = state * 214013u + 2531011u) >> 16) % (uint32_t)below); };
    for (int bytes : {1, 4})
        for (int frame = 0; frame < 200; ++frame) {
            // No padding this time, so the copy in `shown` already has the packed layout the
            // finders expect.
            int pitch = 640 * bytes;
            std::vector<uint8_t> now((size_t)pitch * 60, 1), shown(now);
            for (int n = next(40); n > 0; --n) {
                // Every third frame has blocks up to 80 pixels wide, the others up to 6, so both
                // long spans and scattered small ones occur.
                int x = next(640), y = next(60), fw = 1 + next(frame % 3 ? 6 : 80), fh = 1 + next(6);
                for (int yy = y; yy < std::min(y + fh, 60); ++yy)
                    for (int xx = x; xx < std::min(x + fw, 640); ++xx)
                        now[(size_t)yy * pitch + xx * bytes + next(bytes)] ^= 1;
            }
            std::vector<ConvertArea> fast, plain;
            ConvertFindChanges(now.data(), pitch, shown.data(), 640, bytes, 0, 60, &fast);
            ConvertFindChangesReference(now.data(), pitch, shown.data(), 640, bytes, 0, 60, &plain);
            // Must come first and stop the test, because the loop below indexes both lists by the
            // size of one.
            ASSERT_EQ(fast.size(), plain.size()) << bytes << " bytes, frame " << frame;
            for (size_t i = 0; i < fast.size(); ++i)
                ASSERT_TRUE(fast[i].left == plain[i].left && fast[i].top == plain[i].top &&
                            fast[i].right == plain[i].right && fast[i].bottom == plain[i].bottom)
                    << bytes << " bytes, frame " << frame << ", rectangle " << i;
            for (int y = 0; y < 60; ++y)  // every changed pixel is in one
                for (int x = 0; x < 640; ++x) {
                    // Compares the buffers rather than remembering the blocks, since two hits on
                    // the same byte cancel out and leave the pixel unchanged.
                    if (memcmp(&now[(size_t)y * pitch + x * bytes], &shown[((size_t)y * 640 + x) * bytes], bytes) ==
                        0)
                        continue;
                    ASSERT_TRUE(std::any_of(fast.begin(), fast.end(),
                                            [&](const ConvertArea& a) {
                                                return x >= a.left && x < a.right && y >= a.top && y < a.bottom;
                                            }))
                        << bytes << " bytes, frame " << frame << ": pixel (" << x << ", " << y << ") left out";
                }
        }
}

}  // namespace

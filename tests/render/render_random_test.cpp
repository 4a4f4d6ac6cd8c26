// Thousands of random puts (fixed seeds), each held to the plain reference:
// random patterns with and without transparency and with runs cut at random,
// positions half outside the target, zooms from 1 to 4096 both ways,
// mirroring, stipple masks, blend and translate tables, every effect. The
// whole target memory must come out as the reference says: the same pixels,
// and not one byte changed outside the picture or its clip rectangle.
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include "render_fixture.h"

namespace {

using fixture::kSlot;

int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool Chance(std::mt19937& rng, int percent) { return Pick(rng, 0, 99) < percent; }

// A position for an extent of `size` along an axis whose clip is lo..hi:
// mostly overlapping the clip (often reaching past one of its ends), now and
// then just outside it.
int Place(std::mt19937& rng, int lo, int hi, int size) {
    size = std::max(size, 1);
    if (Chance(rng, 85)) return Pick(rng, lo - size + 1, hi - 1);
    return Chance(rng, 50) ? Pick(rng, lo - size - 3, lo - size) : Pick(rng, hi, hi + 3);
}

int RandomZoom(std::mt19937& rng) {
    switch (Pick(rng, 0, 7)) {
    case 0:
        return 256;
    case 1:
        return Pick(rng, 1, 16);
    case 2:
        return Pick(rng, 17, 255);
    case 3:
        return Pick(rng, 257, 1024);
    case 4:
        return Pick(rng, 1025, 4096);
    case 5: {
        static const int even[] = {64, 128, 192, 384, 512, 768, 1024, 2048};
        return even[Pick(rng, 0, 7)];
    }
    default:
        return Pick(rng, 1, 4096);
    }
}

// A random hot spot up to `reach` pixels beyond the picture, drawn height
// (all rows `allRows` percent of the time) and row padding.
void RandomPlacing(std::mt19937& rng, fixture::PatternShape* shape, int reach, int allRows) {
    const int width = static_cast<int>(shape->rows[0].size()), height = static_cast<int>(shape->rows.size());
    shape->hotX = Chance(rng, 50) ? 0 : Pick(rng, -reach, width + reach);
    shape->hotY = Chance(rng, 50) ? 0 : Pick(rng, -reach, height + reach);
    shape->drawHeight = Chance(rng, allRows) ? -1 : Pick(rng, 1, height);
    shape->padding = Pick(rng, 0, 9);
}

fixture::PatternShape RandomShape(std::mt19937& rng) {
    fixture::PatternShape shape;
    int width = Chance(rng, 10) ? Pick(rng, 40, 90) : Pick(rng, 1, 24);
    int height = Pick(rng, 1, 12);
    int clear = Chance(rng, 30) ? 0 : Pick(rng, 10, 90);  // percent of transparent pixels
    bool blocks = Chance(rng, 50);
    for (int y = 0; y < height; y++) {
        std::vector<int> row;
        bool inside = Chance(rng, clear);
        for (int x = 0; x < width; x++) {
            if (blocks) {
                if (Chance(rng, 20)) inside = Chance(rng, clear);
            } else {
                inside = Chance(rng, clear);
            }
            row.push_back(inside ? ref::kClear : Pick(rng, 0, 255));
        }
        shape.rows.push_back(row);
    }
    RandomPlacing(rng, &shape, 6, 60);
    return shape;
}

struct Tables {
    std::vector<uint8_t> blend, translate;
    explicit Tables(std::mt19937& rng) : blend(65536), translate(256) {
        for (uint8_t& b : blend) b = static_cast<uint8_t>(rng());
        for (uint8_t& b : translate) b = static_cast<uint8_t>(rng());
    }
    const uint8_t* For(int rop, std::mt19937& rng) const {
        if (Chance(rng, 3)) return nullptr;  // a caller that forgot its table
        switch (rop & 12) {
        case 4:
            return blend.data();
        case 8:
            return translate.data();
        default:
            return nullptr;
        }
    }
};

uint32_t RandomMask(std::mt19937& rng) {
    if (Chance(rng, 15)) return 0xFFFFFFFFu;
    uint32_t m = static_cast<uint32_t>(rng());
    if (Chance(rng, 30)) m &= 0xFF00FFFFu;  // a row byte of 0
    return m;
}

struct Scene {
    fixture::Target target;
    PatternCanvas canvas;
    Scene(std::mt19937& rng)
        : target(Pick(rng, 1, 70), Pick(rng, 1, 30), Chance(rng, 50), Pick(rng, 0, 5)), canvas(target.canvas()) {
        target.Fill(rng);
        if (Chance(rng, 60)) {
            canvas.clipLeft = Pick(rng, 0, target.width - 1);
            canvas.clipRight = Pick(rng, canvas.clipLeft + 1, target.width);
            canvas.clipTop = Pick(rng, 0, target.height - 1);
            canvas.clipBottom = Pick(rng, canvas.clipTop + 1, target.height);
        }
    }
};

std::string Describe(int n, const fixture::PatternShape& shape, const PatPutParams& p, const PatternCanvas& c) {
    std::ostringstream out;
    out << "case " << n << ": pattern " << shape.rows[0].size() << "x" << shape.rows.size() << " hot (" << shape.hotX
        << ", " << shape.hotY << ") drawn " << shape.drawHeight << "; flags 0x" << std::hex << p.flags << std::dec
        << " at (" << p.x << ", " << p.y << ") zoom " << p.zoomX << "/" << p.zoomY << " period " << p.period
        << " amplitude " << p.amplitude << " phase " << p.phase << " mask 0x" << std::hex << p.mask << std::dec
        << "; canvas " << c.width << "x" << c.height << " pitch " << c.pitch << " clip (" << c.clipLeft << ", "
        << c.clipTop << ", " << c.clipRight << ", " << c.clipBottom << ")";
    return out.str();
}

// One random PatPutCanvas held to the reference, its horizontal zoom from
// `zoomX`; `drew` tells whether it changed any byte.
::testing::AssertionResult CanvasCase(int n, std::mt19937& rng, const Tables& tables, int (*zoomX)(std::mt19937&),
                                      bool* drew, fixture::PatternShape (*makeShape)(std::mt19937&) = RandomShape) {
    fixture::PatternShape shape = makeShape(rng);
    std::mt19937 splitter(static_cast<uint32_t>(n));
    if (Chance(rng, 50)) shape.splitter = &splitter;
    fixture::SlotPattern pattern(kSlot, shape);
    Scene scene(rng);
    PatPutParams params = {};
    params.pattern = kSlot;
    const int rop = Pick(rng, 0, 15);
    int effect = Chance(rng, 40) ? 0 : Pick(rng, 0, 7);
    params.flags = static_cast<uint32_t>(rop) | (Chance(rng, 30) ? PUT_MIRROR_V : 0u) |
                   static_cast<uint32_t>(effect) << 8 | (Chance(rng, 5) ? 0x070u : 0u);  // ignored bits
    params.zoomX = zoomX(rng);
    params.zoomY = RandomZoom(rng);
    params.period = Chance(rng, 5) ? 0 : Pick(rng, -300, 300);
    params.amplitude = Chance(rng, 10) ? 0 : Chance(rng, 10) ? Pick(rng, -1000, 1000) : Pick(rng, -128, 127);
    params.phase = Pick(rng, -1000, 1000);
    params.mask = RandomMask(rng);
    const uint8_t* table = tables.For(rop, rng);
    params.value = reinterpret_cast<intptr_t>(table);
    int wide = static_cast<int>(static_cast<int64_t>(shape.rows[0].size()) * (rop & 2 ? params.zoomX : 256) / 256);
    int high = static_cast<int>(static_cast<int64_t>(pattern.slot().drawHeight) * (effect & 1 ? params.zoomY : 256) /
                                256);
    params.x = Place(rng, scene.canvas.clipLeft, scene.canvas.clipRight, wide);
    params.y = Place(rng, scene.canvas.clipTop, scene.canvas.clipBottom, high);

    ref::Pattern model = ref::FromSlot(pattern.slot());
    ref::Plan plan = ref::PlanCanvas(model, params, scene.canvas.clipLeft, scene.canvas.clipTop,
                                     scene.canvas.clipRight, scene.canvas.clipBottom);
    ref::Picture picture = scene.target.Picture();
    ref::DrawRows(&picture, model, plan.rows, scene.canvas.clipLeft, scene.canvas.clipRight, ref::OpOf(plan.rop),
                  plan.zoomX, table);
    std::vector<uint8_t> expected = scene.target.Expect(picture);
    *drew = expected != scene.target.memory();

    PatPutCanvas(&scene.canvas, &params);
    std::string diff = scene.target.Compare(expected);
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff << "\n" << Describe(n, shape, params, scene.canvas);
}

// `cases` random canvas puts from `seed`, at least `drawn` of which must draw.
void CanvasCases(uint32_t seed, int cases, int drawn, int (*zoomX)(std::mt19937&),
                 fixture::PatternShape (*makeShape)(std::mt19937&) = RandomShape) {
    std::mt19937 rng(seed);
    Tables tables(rng);
    int drawnCases = 0;
    for (int n = 0; n < cases; n++) {
        bool drew;
        ASSERT_TRUE(CanvasCase(n, rng, tables, zoomX, &drew, makeShape));
        drawnCases += drew;
    }
    EXPECT_GT(drawnCases, drawn) << "too few random cases drew anything to hold the Rops to the reference";
}

TEST(RenderAgainstReference, PatPutCanvasEveryRopAndEffect) { CanvasCases(20261220, 30000, 9000, RandomZoom); }

// Shrinking by a zoom that divides 256 has a walk of its own (each column
// exactly 256 / z pixels on, halving packing 8 bytes into 4): every such zoom,
// every Rop, pixels cut off at either end.
TEST(RenderAgainstReference, PatPutCanvasShrinkingByDivisorsOf256) {
    CanvasCases(256, 8000, 2000, [](std::mt19937& r) { return Chance(r, 50) ? 128 : 1 << Pick(r, 0, 6); });
}

// One random put onto a display: pattern, target, display, Rop, zoom, table.
struct DisplayCase {
    fixture::PatternShape shape;
    fixture::SlotPattern pattern;
    Scene scene;
    fixture::CountedDisplay counted;
    LumenDisplay& display;
    ref::Pattern model;
    int rop, zoomX;
    const uint8_t* table;
    int wide;

    DisplayCase(std::mt19937& rng, const Tables& tables,
                fixture::PatternShape (*makeShape)(std::mt19937&) = RandomShape)
        : shape(makeShape(rng)),
          pattern(kSlot, shape),
          scene(rng),
          counted(&scene.target),
          display(counted.display),
          model(ref::FromSlot(pattern.slot())) {
        display.clipRect = {scene.canvas.clipLeft, scene.canvas.clipTop, scene.canvas.clipRight,
                            scene.canvas.clipBottom};
        rop = Pick(rng, 0, 15);
        zoomX = RandomZoom(rng);
        table = tables.For(rop, rng);
        wide = static_cast<int>(static_cast<int64_t>(shape.rows[0].size()) * zoomX / 256);
    }
    int PlaceY(std::mt19937& rng) {
        return Place(rng, display.clipRect.top, display.clipRect.bottom, pattern.slot().drawHeight) + shape.hotY;
    }
    // The memory as it must be once the plan is drawn.
    std::vector<uint8_t> Expect(const ref::Plan& plan) {
        ref::Picture picture = scene.target.Picture();
        ref::DrawRows(&picture, model, plan.rows, display.clipRect.left, display.clipRect.right, ref::OpOf(plan.rop),
                      plan.zoomX, table);
        return scene.target.Expect(picture);
    }
    std::string Describe(int n, int x, int y, int period = 0, int amplitude = 0, int phase = 0) {
        PatPutParams shown = {};
        shown.flags = static_cast<uint32_t>(rop);
        shown.x = x;
        shown.y = y;
        shown.zoomX = zoomX;
        shown.period = period;
        shown.amplitude = amplitude;
        shown.phase = phase;
        return ::Describe(n, shape, shown, scene.canvas) + " display height " + std::to_string(display.height);
    }
    // Locks and unlocks must pair up, `expected` of each.
    void CheckLocks(int expected, const std::string& what) {
        EXPECT_EQ(fixture::CountedDisplay::locks, expected) << what;
        EXPECT_EQ(fixture::CountedDisplay::unlocks, expected) << what;
    }
};

TEST(RenderAgainstReference, PatPutOntoDisplays) {
    std::mt19937 rng(1995);
    Tables tables(rng);
    for (int n = 0; n < 8000; n++) {
        DisplayCase c(rng, tables);
        // The clip rectangle may reach below the display's height; the put stops there.
        c.display.height = Pick(rng, 1, c.scene.target.height);
        int x = Place(rng, c.display.clipRect.left, c.display.clipRect.right, c.wide) + c.shape.hotX;
        int y = c.PlaceY(rng);
        ref::Plan plan = ref::PlanDisplay(c.model, x, y, c.rop, c.zoomX, c.display.clipRect, c.display.height);
        std::vector<uint8_t> expected = c.Expect(plan);

        int result = PatPut(&c.display, x, y, kSlot, c.zoomX, RopTable[c.rop], reinterpret_cast<intptr_t>(c.table));
        std::string what = c.Describe(n, x, y);
        ASSERT_EQ(c.scene.target.Compare(expected), "") << what;
        int visible = plan.rows.empty() ? 0 : 1;
        ASSERT_EQ(result, visible) << what;
        c.CheckLocks(visible, what);
    }
}

// Rows of blocks 8 pixels a time wide (a sprite's), now and then a block of
// another width: halving runs that start on a column's edge, 8 bytes a time,
// beside those that do not.
fixture::PatternShape BlockShape(std::mt19937& rng) {
    fixture::PatternShape shape;
    int width = 8 * Pick(rng, 1, 10) + (Chance(rng, 20) ? Pick(rng, 1, 7) : 0), height = Pick(rng, 1, 12);
    for (int y = 0; y < height; y++) {
        std::vector<int> row;
        bool clear = Chance(rng, 50);
        while (static_cast<int>(row.size()) < width) {
            int block = Chance(rng, 85) ? 8 * Pick(rng, 1, 3) : Pick(rng, 1, 9);
            for (int x = 0; x < block && static_cast<int>(row.size()) < width; x++)
                row.push_back(clear ? ref::kClear : Pick(rng, 0, 255));
            clear = !clear;
        }
        shape.rows.push_back(row);
    }
    RandomPlacing(rng, &shape, 6, 60);
    return shape;
}

TEST(RenderAgainstReference, PatPutCanvasHalvingBlocks) {
    CanvasCases(
        128, 8000, 2000, [](std::mt19937&) { return 128; }, BlockShape);
}

// The saver's put (RopCopy, 1:1) has a path of its own: whole rows when the
// pattern lies inside the clip rectangle, rows cut at either end otherwise.
void CopyOneToOne(uint32_t seed, fixture::PatternShape (*makeShape)(std::mt19937&)) {
    std::mt19937 rng(seed);
    Tables tables(rng);
    int whole = 0;
    for (int n = 0; n < 8000; n++) {
        DisplayCase c(rng, tables, makeShape);
        c.rop = 0;
        c.zoomX = 256;
        c.display.height = Chance(rng, 70) ? c.scene.target.height : Pick(rng, 1, c.scene.target.height);
        const RECT& clip = c.display.clipRect;
        const int wide = static_cast<int>(c.shape.rows[0].size());
        int x = Place(rng, clip.left, clip.right, wide) + c.shape.hotX;
        int y = c.PlaceY(rng);
        if (Chance(rng, 50) && clip.right - clip.left >= wide) {  // entirely inside, left to right
            x = Pick(rng, clip.left, clip.right - wide) + c.shape.hotX;
            whole++;
        }
        ref::Plan plan = ref::PlanDisplay(c.model, x, y, 0, 256, clip, c.display.height);
        std::vector<uint8_t> expected = c.Expect(plan);

        int result = PatPut(&c.display, x, y, kSlot, 256, RopCopy, 0);
        std::string what = c.Describe(n, x, y);
        ASSERT_EQ(c.scene.target.Compare(expected), "") << what;
        int visible = plan.rows.empty() ? 0 : 1;
        ASSERT_EQ(result, visible) << what;
        c.CheckLocks(visible, what);
    }
    EXPECT_GT(whole, 1500) << "too few puts with whole rows";
}

TEST(RenderAgainstReference, PatPutCopyOneToOne) { CopyOneToOne(1024, RandomShape); }

// Patterns of 1 to 8 pixels across (snowflakes), whose whole rows are copied
// by short moves: every run length from 1 to 8 at every column.
fixture::PatternShape TinyShape(std::mt19937& rng) {
    fixture::PatternShape shape;
    int width = Pick(rng, 1, 8), height = Pick(rng, 1, 8);
    int clear = Chance(rng, 25) ? 0 : Pick(rng, 10, 90);
    for (int y = 0; y < height; y++) {
        std::vector<int> row;
        for (int x = 0; x < width; x++) row.push_back(Chance(rng, clear) ? ref::kClear : Pick(rng, 0, 255));
        shape.rows.push_back(row);
    }
    RandomPlacing(rng, &shape, 2, 70);
    return shape;
}

TEST(RenderAgainstReference, PatPutCopyTinyPatterns) { CopyOneToOne(5, TinyShape); }

TEST(RenderAgainstReference, PatPutWaveOntoDisplays) {
    std::mt19937 rng(64);
    Tables tables(rng);
    for (int n = 0; n < 6000; n++) {
        DisplayCase c(rng, tables);
        const int period = Chance(rng, 5) ? 0 : Pick(rng, -300, 300);
        const int amplitude = Chance(rng, 10) ? Pick(rng, -1000, 1000) : Pick(rng, -128, 127);
        const int phase = Pick(rng, -1000, 1000);
        int x = Place(rng, c.display.clipRect.left, c.display.clipRect.right, c.wide);
        int y = c.PlaceY(rng);
        ref::Plan plan = ref::PlanWave(c.model, x, y, c.rop, c.zoomX, period, amplitude, phase, c.display.clipRect,
                                       c.display.height);
        std::vector<uint8_t> expected = c.Expect(plan);

        PatPutWave(&c.display, x, y, kSlot, c.zoomX, period, amplitude, phase, RopTable[c.rop],
                   reinterpret_cast<intptr_t>(c.table));
        std::string what = c.Describe(n, x, y, period, amplitude, phase);
        ASSERT_EQ(c.scene.target.Compare(expected), "") << what;
        bool clipped =
            ref::PlanDisplay(c.model, x, y, c.rop, c.zoomX, c.display.clipRect, c.display.height).rows.empty();
        c.CheckLocks(period != 0 && !clipped, what);
    }
}

}  // namespace

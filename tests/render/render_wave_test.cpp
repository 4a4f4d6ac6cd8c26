// The wave effects: the sine table, the sideways offsets of the horizontal
// wave, rows that swing out of sight, the vertical wave's displaced rows and
// how they are kept inside the drawn rows, and PatPutWave beside PatPutEx.
#include <gtest/gtest.h>
#include <cmath>
#include "render_fixture.h"

namespace {

using fixture::CountedDisplay;
using fixture::kSlot;

TEST(SineTableValues, EveryEntryAndTheLandmarks) {
    for (int i = 0; i < 256; i++) {
        int expected = static_cast<int>(std::trunc(128.0 * std::sin(2.0 * M_PI * i / 256.0)));
        expected = std::max(-127, std::min(127, expected));
        EXPECT_EQ(SineTable[i], expected) << "entry " << i;
    }
    const struct {
        int index, value;
    } landmarks[] = {{0, 0},      {32, 90},   {64, 127}, {96, 90},  {128, 0}, {160, -90},
                     {192, -127}, {224, -90}, {1, 3},    {255, -3}, {9, 28},  {16, 48}};
    for (auto m : landmarks) EXPECT_EQ(SineTable[m.index], m.value) << "entry " << m.index;
}

// A one-pixel-wide pattern of `rows` rows, put with effect 2 at x = 150 on a
// 300-wide canvas: the column each row of the pattern lands in, bottom row
// first (the order rows are drawn in), less 150; -999 where a row is missing.
std::vector<int> WaveOffsets(int rows, int amplitude, int period, int phase) {
    PatPutParams params = {};
    params.flags = 0x200;
    params.x = 150;
    params.amplitude = amplitude;
    params.period = period;
    params.phase = phase;
    fixture::Target target = fixture::PutOnCanvas(fixture::Column(rows, rows), params, 300, rows);
    std::vector<int> offsets;
    for (int i = 0; i < rows; i++) {
        int found = -999;
        for (int x = 0; x < 300; x++)
            if (target.At(x, rows - 1 - i) == 1 + i) found = x - 150;
        offsets.push_back(found);
    }
    return offsets;
}

TEST(HorizontalWave, RowOffsets) {
    struct Case {
        const char* name;
        int amplitude, period, phase;
        std::vector<int> offsets;
    } cases[] = {
        {"indexes 64, 65, 66 give 127 x 64 / 128", 64, 512, 64, {63, 63, 63}},
        {"period 2 moves the index a whole turn per row", 64, 2, 32, {45, 45, 45}},
        {"a negative amplitude rounds toward minus infinity", -64, 512, 64, {-64, -64, -64}},
        {"amplitude 300 counts by its low byte, 44", 300, 512, 64, {43, 43, 43}},
        {"amplitude 256: its low byte is 0, the rows stay put", 256, 512, 64, {0, 0, 0}},
        {"amplitude 0 is the plain put", 0, 512, 64, {0, 0, 0}},
        {"a negative period swings rows to alternate sides", 10, -64, 0, {0, -2, 3, -6}},
        {"amplitude -128 alternates to -128 again", -128, -512, 64, {-127, -127, -127}},
        {"period 0 draws nothing", 10, 0, 0, {-999, -999}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaveOffsets(static_cast<int>(c.offsets.size()), c.amplitude, c.period, c.phase), c.offsets)
            << c.name;
}

TEST(HorizontalWave, ARowOutOfSightLeavesTheStippleMaskWhereItWas) {
    // Three rows, alternating: +126, -127, +126 from x = 10 on a canvas 150
    // wide; the middle row falls wholly left of the canvas.
    fixture::PatternShape shape;
    shape.rows.assign(3, {1});
    fixture::SlotPattern pattern(kSlot, shape);
    fixture::Target target(150, 3, true);
    target.Fill(0);
    PatPutParams params = {};
    params.pattern = kSlot;
    params.flags = 0x200 | 12;
    params.x = 10;
    params.amplitude = 127;
    params.period = -512;
    params.phase = 64;
    // Canvas rows 2, 1, 0 take bytes 1, 2, 3 in turn; with row 1 skipped,
    // row 0 must take byte 2 (column 136 reads bit 7), not byte 3.
    params.mask = 0x00808000;
    PatternCanvas canvas = target.canvas();
    PatPutCanvas(&canvas, &params);
    EXPECT_EQ(target.At(136, 2), 1) << "the first row drawn";
    EXPECT_EQ(target.At(136, 0), 1) << "the row after the skipped one uses the skipped row's byte";
    for (int x = 0; x < 150; x++) EXPECT_EQ(target.At(x, 1), 0) << "column " << x << " of the skipped row";
}

TEST(HorizontalWave, AMirroredRowIsCutAtItsOwnRightEdge) {
    fixture::PatternShape shape;
    shape.rows = {{1, 2, 3, 4}, {1, 2, 3, 4}};
    fixture::SlotPattern pattern(kSlot, shape);
    fixture::Target target(8, 2, true);
    target.Fill(0);
    PatPutParams params = {};
    params.pattern = kSlot;
    params.flags = 0x200 | 1;  // Rop 1, mirrored copy
    params.x = 2;
    params.amplitude = 4;  // offsets floor(127 x 4 / 128) = 3, then -4
    params.period = -512;
    params.phase = 64;
    PatternCanvas canvas = target.canvas();
    PatPutCanvas(&canvas, &params);
    std::vector<int> bottom, top;
    for (int x = 0; x < 8; x++) bottom.push_back(target.At(x, 1)), top.push_back(target.At(x, 0));
    EXPECT_EQ(bottom, (std::vector<int>{0, 0, 0, 0, 0, 4, 3, 2})) << "row at 5..8, one pixel cut at the right";
    EXPECT_EQ(top, (std::vector<int>{2, 1, 0, 0, 0, 0, 0, 0})) << "row at -2..1, two pixels cut at the left";
}

// A one-pixel-wide pattern of `stored` rows with value 1 + stored row, `drawn`
// of them drawn, put with effect 4: the stored row each canvas row shows.
std::vector<int> VerticalWaveRows(int stored, int drawn, int period, int phase) {
    PatPutParams params = {};
    params.flags = 0x400;
    params.period = period;
    params.phase = phase;
    fixture::Target target = fixture::PutOnCanvas(fixture::Column(stored, drawn), params, 1, drawn);
    std::vector<int> shown;
    for (int y = 0; y < drawn; y++) shown.push_back(target.At(0, y) - 1);
    return shown;
}

TEST(VerticalWave, DisplacedRows) {
    // 100 drawn rows, period 100: the top row (u = 0) shows its own row, and
    // no row moves by more than 127 x 127 x 100 / 65536 = 24 rows.
    std::vector<int> shown = VerticalWaveRows(100, 100, 100, 0);
    EXPECT_EQ(shown[0], 99) << "the top row shows its own source row";
    int moved = 0;
    for (int y = 0; y < 100; y++) {
        int own = 99 - y;
        EXPECT_LE(std::abs(shown[y] - own), 24) << "canvas row " << y;
        moved += shown[y] != own;
    }
    EXPECT_GT(moved, 50) << "the wave should move most rows";
    EXPECT_EQ(VerticalWaveRows(4, 4, 0, 0), (std::vector<int>{-1, -1, -1, -1})) << "period 0 draws nothing";
    EXPECT_EQ(VerticalWaveRows(4, 4, -5, 0), (std::vector<int>{-1, -1, -1, -1})) << "a negative period neither";
}

TEST(VerticalWave, ARowDisplacedBelowTheDrawnRowsShowsTheFirstDrawnRow) {
    // 60 drawn rows, phase chosen so that the bottom row (u = 59) is displaced
    // by one: 127 x SineTable[125] x 60 / 65536 = 1, so it would show the row
    // below the first drawn one.
    std::vector<int> shown = VerticalWaveRows(62, 60, 256, 5);
    EXPECT_EQ(shown[59], 2) << "stored row 1 is not drawn; the first drawn row, 2, stands in";
    // With every stored row drawn the row below would lie before the image.
    shown = VerticalWaveRows(62, 62, 256, 3);
    EXPECT_EQ(shown[61], 0);
}

TEST(PatPutWaveDisplay, SamePictureAsPatPutExWithEffect2) {
    std::mt19937 rng(11);
    fixture::PatternShape shape;
    for (int y = 0; y < 9; y++) {
        std::vector<int> row;
        for (int x = 0; x < 13; x++) row.push_back(rng() % 3 ? static_cast<int>(rng() % 256) : ref::kClear);
        shape.rows.push_back(row);
    }
    shape.hotY = 3;  // a hot-spot row is applied both ways
    fixture::SlotPattern pattern(kSlot, shape);
    std::vector<uint8_t> translate(256);
    for (int i = 0; i < 256; i++) translate[i] = static_cast<uint8_t>(255 - i);
    struct Case {
        int rop, zoomX, period, amplitude, phase;
    } cases[] = {{0, 256, 40, 20, 0},    {1, 256, -30, 25, 9},  {2, 384, 17, -40, 100},
                 {3, 160, 300, 127, -7}, {8, 256, 64, 300, 64}, {11, 700, -9, 90, 3}};
    for (const Case& c : cases) {
        fixture::Target a(60, 30, true), b(60, 30, true);
        a.Fill(7);
        b.Fill(7);
        CountedDisplay da(&a);
        da.display.clipRect = {5, 2, 50, 27};  // inside the frame
        intptr_t value = reinterpret_cast<intptr_t>(translate.data());
        PatPutWave(&da.display, 20, 10, kSlot, c.zoomX, c.period, c.amplitude, c.phase, RopTable[c.rop], value);
        CountedDisplay db(&b);
        db.display.clipRect = da.display.clipRect;
        PatPutParams params = {};
        params.pattern = kSlot;
        params.flags = 0x200 | static_cast<uint32_t>(c.rop);
        params.x = 20;
        params.y = 10 - 3;
        params.zoomX = c.zoomX;
        params.period = c.period;
        params.amplitude = c.amplitude;
        params.phase = c.phase;
        params.value = value;
        PatPutEx(&db.display, &params);
        EXPECT_EQ(a.Compare(b.memory()), "") << "Rop " << c.rop << " zoom " << c.zoomX;
    }
}

}  // namespace

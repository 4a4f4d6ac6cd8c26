// The puts: clipping against displays and canvases, the job a Rop receives,
// rows under vertical zoom and mirroring, stipple rows, PatRect, the
// DirectDraw path and the guards for what must never be drawn or read.
#include <gtest/gtest.h>
#include <sstream>
#include "render_fixture.h"

namespace {

using fixture::CountedDisplay;
using fixture::kSlot;

// A picture whose pixels tell where they came from: value y x 16 + x.
fixture::Pixels Numbered(int width, int height) {
    fixture::Pixels rows(static_cast<size_t>(height));
    // The value keeps eight bits, so row 16 starts at 0 again: in a picture of 20 rows, rows 16 to
    // 19 repeat the values of rows 0 to 3.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) rows[y].push_back((y * 16 + x) & 0xFF);
    return rows;
}

// "" when the target shows the pattern's pixel (px, py) at (px + dx, py + dy)
// wherever that lies inside `visible`, its old pixels everywhere else, and
// not one byte changed outside the picture. `old` is the target before the put.
std::string ShowsAt(fixture::Target& target, fixture::Target& old, const fixture::Pixels& pattern, int dx, int dy,
                    RECT visible) {
    // The expected picture starts as the old one and only the visible, opaque pattern pixels are
    // written over it, so a put that draws too much fails just like one that draws too little.
    ref::Picture expected = old.Picture();
    for (int y = std::max<int>(visible.top, 0); y < std::min<int>(visible.bottom, target.height); y++)
        for (int x = std::max<int>(visible.left, 0); x < std::min<int>(visible.right, target.width); x++) {
            int px = x - dx, py = y - dy;
            if (py >= 0 && py < static_cast<int>(pattern.size()) && px >= 0 &&
                px < static_cast<int>(pattern[0].size()) && pattern[py][px] != ref::kClear)
                expected.At(x, y) = static_cast<uint8_t>(pattern[py][px]);
        }
    // `old` supplies the guard and padding bytes as well, which is why it must be a copy taken
    // before the put and not the target itself.
    return target.Compare(old.Expect(expected));
}

TEST(PatPutClip, HotSpotAndFrameEdges) {
    // 16 x 16 with hot spot (8, 8) on a 640 x 480 bottom-up frame.
    fixture::PatternShape shape;
    shape.rows = Numbered(16, 16);
    shape.hotX = shape.hotY = 8;
    fixture::SlotPattern pattern(kSlot, shape);
    // The hot spot is subtracted from the position. At x 640 the picture covers columns 632 to 647
    // and its left half shows; at x 648 it begins at column 640, the first one outside the frame.
    // Likewise y 488 begins at row 480. `visible` is half open, like other RECTs.
    struct Case {
        const char* name;
        int x, y, n;
        int result;
        RECT visible;
    } cases[] = {
        {"lower-right quarter in the top-left corner", 0, 0, kSlot, 1, {0, 0, 8, 8}},
        {"right of the frame", 648, 100, kSlot, 0, {}},
        {"below the frame", 100, 488, kSlot, 0, {}},
        {"left half at the right edge", 640, 100, kSlot, 1, {632, 92, 640, 108}},
        {"pattern 2048", 100, 100, 2048, 0, {}},
        {"pattern -1", 100, 100, -1, 0, {}},
        {"an empty slot", 100, 100, kSlot + 1, 0, {}},
    };
    for (const Case& c : cases) {
        fixture::Target target(640, 480, true, 0, 16);
        // The fixed seed gives each case the same noisy background, on which a stray write is far
        // more likely to show than on a single flat value.
        std::mt19937 rng(5);
        target.Fill(rng);
        CountedDisplay counted(&target);
        fixture::Target before = target;
        EXPECT_EQ(PatPut(&counted.display, c.x, c.y, c.n, 256, RopCopy, 0), c.result) << c.name;
        // The result doubles as the expected count: a put that shows something returns 1 and locks
        // once, a refused one returns 0 and does not lock. The constructor of `counted` has set
        // the counters to 0 for this case.
        EXPECT_EQ(CountedDisplay::locks, c.result) << c.name << ": a lock only when something shows";
        EXPECT_EQ(CountedDisplay::unlocks, c.result) << c.name;
        EXPECT_EQ(ShowsAt(target, before, shape.rows, c.x - 8, c.y - 8, c.visible), "") << c.name;
    }
}

// A Rop of the caller's own that records what it was given.
BlitJob seen;
int seenCalls;
void RecordJob(BlitJob* job) {
    // The job is copied whole so that its fields can be checked after the put has returned.
    // Nothing is drawn, so tests using this Rop look at `seen` and not at the pixels.
    seen = *job;
    seenCalls++;
}

// The 16 drawn rows are stored rows 4 to 19, and a put at (0, 0) places them on frame rows -8 to
// 7. The bottom drawn row, stored row 4, therefore lands on frame row 7, and the job walks upward
// from there for 8 rows.
TEST(PatPutClip, TheJobARopReceives) {
    fixture::PatternShape shape;
    shape.rows = Numbered(16, 20);
    shape.hotX = shape.hotY = 8;
    shape.drawHeight = 16;  // stored rows 0 to 3 are not drawn
    fixture::SlotPattern pattern(kSlot, shape);
    fixture::Target target(640, 480, true, 0, 16);
    CountedDisplay counted(&target);
    const LumenDisplay& d = counted.display;
    seenCalls = 0;
    EXPECT_EQ(PatPut(&counted.display, 0, 0, kSlot, 256, RecordJob, 77), 1);
    ASSERT_EQ(seenCalls, 1);
    EXPECT_EQ(seen.x, 0) << "PatPut keeps the caller's x";
    EXPECT_EQ(seen.zoomY, 256);
    EXPECT_EQ(seen.value, 77);
    EXPECT_EQ(seen.width, 8);
    // The picture starts at column -8, so its first 8 columns are cut off and the remaining 8
    // show. On the right nothing is cut.
    EXPECT_EQ(seen.skipLeft, 8);
    EXPECT_EQ(seen.skipRight, 0);
    EXPECT_EQ(seen.height, 8);
    // Clipping at the top of the frame takes away the rows that would be drawn last, so no rows
    // are skipped at the start and only the height shrinks from 16 to 8.
    EXPECT_EQ(seen.skipRows, 0);
    EXPECT_EQ(seen.srcStride, pattern.slot().pitch);
    EXPECT_EQ(seen.src, pattern.image() + 4 * pattern.slot().pitch) << "the first drawn stored row";
    EXPECT_EQ(seen.dstStep, -d.pitch) << "drawing upward";
    EXPECT_EQ(seen.dst, d.pixels + d.topRowOffset + 7 * d.pitch) << "frame row 7, column 0";
    EXPECT_EQ(seen.mask, 0xFFFFFFFFu) << "a stipple Rop through PatPut draws every pixel";

    // An unscaled Rop of the caller's own gets the zoom as asked.
    EXPECT_EQ(PatPut(&counted.display, 100, 100, kSlot, 512, RecordJob, 0), 1);
    // 512 is twice the unit zoom of 256, so the 16 columns become 32, and at (100, 100) none of
    // them is clipped.
    EXPECT_EQ(seen.zoomX, 512);
    EXPECT_EQ(seen.width, 32);
}

// The 4 rows put at y 8 would cover rows 8 to 11. PatPut stops at the display height of 10 and
// shows two of them, while PatPutEx goes by the clip rectangle and shows all four.
TEST(PatPutClip, DisplayHeightLimitsPatPutButNotPatPutEx) {
    fixture::PatternShape shape;
    shape.rows = Numbered(4, 4);
    fixture::SlotPattern pattern(kSlot, shape);
    for (bool ex : {false, true}) {
        fixture::Target target(8, 20, false);
        target.Fill(0);
        CountedDisplay counted(&target);
        // Only the height is lowered, after the constructor has set the clip rectangle to the full
        // 20 rows; this is what makes the two limits differ.
        counted.display.height = 10;  // the clip rectangle still reaches row 20
        fixture::Target before = target;
        if (ex) {
            PatPutParams params = {};
            params.pattern = kSlot;
            params.x = 2;
            params.y = 8;
            EXPECT_EQ(PatPutEx(&counted.display, &params), 1);
        } else {
            EXPECT_EQ(PatPut(&counted.display, 2, 8, kSlot, 256, RopCopy, 0), 1);
        }
        RECT visible = {0, 0, 8, ex ? 20 : 10};
        EXPECT_EQ(ShowsAt(target, before, shape.rows, 2, 8, visible), "") << (ex ? "PatPutEx" : "PatPut");
    }
}

// Each case breaks one condition of a put and expects the same outcome from PatPut and PatPutWave:
// result 0, no lock and untouched memory. The canvas variants return nothing, so for them the
// memory is the only evidence.
TEST(PatPutGuards, NothingIsDrawnOrLocked) {
    fixture::PatternShape shape;
    shape.rows = Numbered(4, 4);
    fixture::SlotPattern pattern(kSlot, shape);
    struct Case {
        const char* name;
        int zoom;
        Rop rop;
        // canvasToo is off for the missing Rop and the failing lock, because PatPutCanvas is
        // handed neither a Rop nor a display to lock.
        bool noImage, failLock, canvasToo;
    } cases[] = {
        {"zoom 0", 0, RopCopy, false, false, true},
        {"negative zoom", -512, RopCopyZoom, false, false, true},
        {"a zoom whose extent would not fit 32 bits", 0x7FFFFFFF, RopCopy, false, false, true},
        {"no Rop", 256, nullptr, false, false, false},
        {"a pattern without a DAR image", 256, RopCopy, true, false, true},
        {"a lock that fails", 256, RopCopy, false, true, false},
    };
    for (const Case& c : cases) {
        fixture::Target target(8, 8, true);
        target.Fill(9);
        std::vector<uint8_t> before = target.memory();
        CountedDisplay counted(&target);
        // This has to come after `counted` is built, since its constructor sets failLock back to
        // false.
        CountedDisplay::failLock = c.failLock;
        // The slot is shared by the whole loop, so the pointer is kept here and put back after the
        // puts; otherwise the cases after the one without an image would be refused for the wrong
        // reason.
        uint8_t* image = pattern.slot().image;
        if (c.noImage) pattern.slot().image = nullptr;
        EXPECT_EQ(PatPut(&counted.display, 1, 1, kSlot, c.zoom, c.rop, 0), 0) << c.name;
        EXPECT_EQ(PatPutWave(&counted.display, 1, 1, kSlot, c.zoom, 20, 3, 0, c.rop, 0), 0) << c.name;
        if (c.canvasToo) {
            PatPutParams params = {};
            params.pattern = kSlot;
            // Both zoom flags are needed for the values to count: without its flag a zoom value is
            // ignored, and the put would draw at normal size.
            params.flags = PUT_ZOOM_X | PUT_ZOOM_Y;
            params.zoomX = c.zoom;
            params.zoomY = c.zoom;
            PatternCanvas canvas = target.canvas();
            PatPutCanvas(&canvas, &params);
            params.flags = 2 | (1 << 8);  // the same through effect 1
            PatPutCanvas(&canvas, &params);
        }
        pattern.slot().image = image;
        EXPECT_EQ(target.Compare(before), "") << c.name;
        // The failing lock reads 0 here too, because it returns before it is counted; there must
        // be no unlock to go with it either.
        EXPECT_EQ(CountedDisplay::locks, 0) << c.name;
        EXPECT_EQ(CountedDisplay::unlocks, 0) << c.name;
    }
    // No display, or no job to clip: refused, nothing locked.
    fixture::Target target(8, 8, true);
    CountedDisplay counted(&target);
    // The job itself is complete, with a filled slot and unit zoom, so a refusal can only come
    // from the missing display.
    BlitJob job = {};
    job.pattern = kSlot;
    job.zoomX = job.zoomY = 256;
    EXPECT_EQ(PatClip(nullptr, &job), 0) << "no display";
    EXPECT_EQ(PatClip(&counted.display, nullptr), 0) << "no job";
    EXPECT_EQ(PatPut(nullptr, 1, 1, kSlot, 256, RopCopy, 0), 0) << "PatPut without a display";
    EXPECT_EQ(CountedDisplay::locks, 0) << "nothing to lock";
}

// The memory back-ends' lock is only a question of pixels: without them every
// put refuses and writes nothing, with them it draws.
TEST(PatPutGuards, MemoryLockAsksForPixels) {
    fixture::PatternShape shape;
    shape.rows = Numbered(4, 4);
    fixture::SlotPattern pattern(kSlot, shape);
    fixture::Target target(8, 8, true);
    target.Fill(9);
    std::vector<uint8_t> before = target.memory();
    CountedDisplay counted(&target);  // restores the ops table after
    // The real memory functions replace the counting ones, so the counters say nothing in this
    // test and the pixels are compared instead.
    lumenState.ops.lock = LumenLockMemory;
    lumenState.ops.unlock = LumenUnlockMemory;
    uint8_t* pixels = counted.display.pixels;
    struct Case {
        const char* name;
        int zoom;
        Rop rop;
    } cases[] = {{"the saver's put", 256, RopCopy}, {"another Rop", 256, RopCopyMirror}, {"zoomed", 512, RopCopy}};
    for (const Case& c : cases) {
        // Each case runs twice with the same arguments and only the pixel pointer changed, which
        // ties the refusal to the pointer and not to the zoom or the Rop.
        counted.display.pixels = nullptr;
        EXPECT_EQ(PatPut(&counted.display, 1, 1, kSlot, c.zoom, c.rop, 0), 0) << c.name << " without pixels";
        EXPECT_EQ(target.Compare(before), "") << c.name;
        counted.display.pixels = pixels;
        EXPECT_EQ(PatPut(&counted.display, 1, 1, kSlot, c.zoom, c.rop, 0), 1) << c.name << " with pixels";
        EXPECT_NE(target.Compare(before), "") << c.name << ": expected the pattern drawn, got the old frame";
        // The successful put has changed the target, so it is filled again; `before` holds the
        // same 9s and stays valid for the next case.
        target.Fill(9);
    }
    BlitJob job = {};
    job.pattern = kSlot;
    job.zoomX = job.zoomY = 256;
    counted.display.pixels = nullptr;
    EXPECT_EQ(PatClip(&counted.display, &job), 0) << "PatClip without pixels";
}

TEST(PatPutCanvasSlots, NumbersAndEmptySlots) {
    fixture::PatternShape shape;
    shape.rows = Numbered(3, 2);
    struct Case {
        const char* name;
        // `slot` is where the picture is stored and `pattern` is the number asked for. They differ
        // in the refused cases, so that a number wrapped or clamped to a neighbouring slot, such
        // as 2048 to 2047 or -1 to 0, would find a picture there and draw it.
        int slot, pattern;
        bool drawn;
    } cases[] = {
        {"slot 2047", 2047, 2047, true},
        {"pattern 2048", 2047, 2048, false},
        {"a negative number", 0, -1, false},
        {"an empty slot", 5, 6, false},
    };
    for (const Case& c : cases) {
        fixture::SlotPattern pattern(c.slot, shape);
        fixture::Target target(6, 4, false);
        target.Fill(200);
        fixture::Target before = target;
        PatPutParams params = {};
        params.pattern = c.pattern;
        params.x = 1;
        params.y = 1;
        PatternCanvas canvas = target.canvas();
        PatPutCanvas(&canvas, &params);
        // An empty rectangle makes ShowsAt expect the old target unchanged, so drawn and refused
        // cases share one check. In the drawn case the 3 x 2 picture at (1, 1) fits the 6 x 4
        // target completely.
        RECT visible = c.drawn ? RECT{0, 0, 6, 4} : RECT{0, 0, 0, 0};
        EXPECT_EQ(ShowsAt(target, before, shape.rows, 1, 1, visible), "") << c.name;
    }
}

// One pixel per row, value 1 + the stored row: what each canvas row shows.
std::vector<int> StoredRowsShown(uint32_t flags, int zoomY, int stored, int drawn, int y, int canvasRows) {
    PatPutParams params = {};
    params.flags = flags;
    params.zoomY = zoomY;
    params.y = y;
    fixture::Target target = fixture::PutOnCanvas(fixture::Column(stored, drawn), params, 1, canvasRows);
    std::vector<int> shown;
    // Column stores 1 + r in stored row r and the canvas starts as 0, so subtracting 1 gives the
    // stored row number, or -1 where nothing was drawn.
    for (int row = 0; row < canvasRows; row++) shown.push_back(target.At(0, row) - 1);
    return shown;
}

TEST(PatPutCanvasRows, VerticalZoomAndMirroring) {
    const int _ = -1;  // canvas row left alone
    struct Case {
        const char* name;
        uint32_t flags;
        // With 12 stored and 10 drawn rows the first drawn row is stored row 2. At zoom 128 the
        // five source rows 0, 2, 4, 6, 8 count from there, giving stored rows 2, 4, 6, 8, 10 from
        // the bottom up. Four rows at y -2 leave only their lower two on the canvas, stored rows 1
        // and 0.
        int zoomY, stored, drawn, y, rows;
        std::vector<int> expected;  // stored row per canvas row, top first
    } cases[] = {
        {"no zoom: the bottom drawn row at the bottom", 0, 0, 12, 10, 0, 10, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
        {"zoom 128 on 10 drawn rows: 5 rows from source rows 0, 2, 4, 6, 8",
         PUT_ZOOM_Y,
         128,
         12,
         10,
         0,
         6,
         {10, 8, 6, 4, 2, _}},
        {"zoom 384 on 2 rows: the bottom one row 0, the two above row 1", PUT_ZOOM_Y, 384, 2, 2, 0, 4, {1, 1, 0, _}},
        {"zoom 256 with the flag is no zoom", PUT_ZOOM_Y, 256, 3, 3, 1, 5, {_, 2, 1, 0, _}},
        {"mirrored at y 10: firstRow to row 10, firstRow + 2 to row 12",
         PUT_MIRROR_V,
         0,
         5,
         3,
         10,
         14,
         {_, _, _, _, _, _, _, _, _, _, 2, 3, 4, _}},
        {"mirrored and zoom 512", PUT_MIRROR_V | PUT_ZOOM_Y, 512, 2, 2, 0, 5, {0, 0, 1, 1, _}},
        {"clipped at the top: the bottom rows stay in place", 0, 0, 4, 4, -2, 3, {1, 0, _}},
        {"clipped at the bottom: the top rows stay in place", 0, 0, 4, 4, 1, 3, {_, 3, 2}},
        {"effects 6 and 7 draw nothing", 0x600, 0, 2, 2, 0, 2, {_, _}},
        {"effect 7", 0x700, 384, 2, 2, 0, 2, {_, _}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoredRowsShown(c.flags, c.zoomY, c.stored, c.drawn, c.y, c.rows), c.expected) << c.name;
}

TEST(PatPutCanvasStipple, MaskBytesLineUpWithCanvasRows) {
    fixture::PatternShape shape;
    shape.rows.assign(5, std::vector<int>(16, 1));  // fully opaque, 16 wide
    fixture::SlotPattern pattern(kSlot, shape);
    struct Case {
        const char* name;
        // The highest bit of a mask byte is the leftmost of eight columns, and the pattern repeats
        // across the row. Byte 0x04 has bit 2 set, so it draws columns 5 and 13; byte 0x03 draws
        // 6, 7, 14 and 15.
        uint32_t flags, mask;
        int zoomX;
        std::vector<std::vector<int>> columns;  // drawn columns of canvas rows 0 to 4
    } cases[] = {
        {"rows 0 to 3 take bytes 3, 2, 1, 0; row 4 byte 3 again",
         12,
         0x04030201,
         256,
         {{5, 13}, {6, 7, 14, 15}, {6, 14}, {7, 15}, {5, 13}}},
        {"mask -1: Rop 12 draws as the copy Rop",
         12,
         0xFFFFFFFF,
         256,
         {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
        {"Rop 14 at zoom 256 is Rop 12", 14 | PUT_ZOOM_X, 0x80808080, 256, {{0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}}},
    };
    for (const Case& c : cases) {
        fixture::Target target(16, 5, true);
        target.Fill(0);
        PatPutParams params = {};
        params.pattern = kSlot;
        params.flags = c.flags;
        params.mask = c.mask;
        params.zoomX = c.zoomX;
        PatternCanvas canvas = target.canvas();
        PatPutCanvas(&canvas, &params);
        for (int row = 0; row < 5; row++) {
            std::vector<int> drawn;
            // The pattern is opaque with value 1 on a target of 0, so a nonzero pixel means that
            // the mask let this column through.
            for (int x = 0; x < 16; x++)
                if (target.At(x, row)) drawn.push_back(x);
            EXPECT_EQ(drawn, c.columns[row]) << c.name << ", canvas row " << row;
        }
    }
}

TEST(PatPutCanvasRawImage, DrawnRowsGoToTheTopWhateverTheHotSpot) {
    // What the pattern store does to decode a pattern into its raw image.
    fixture::PatternShape shape;
    const int _ = ref::kClear;
    shape.rows = {{1, _, 3}, {4, 5, _}, {7, 8, 9}};
    shape.hotX = 2;
    shape.hotY = 1;
    // The two drawn rows land on canvas rows 0 and 1 and leave row 2 alone. If the hot spot (2, 1)
    // were applied, the picture would move two columns left and one row up.
    shape.drawHeight = 2;  // the bottom row is not drawn
    fixture::SlotPattern pattern(kSlot, shape);
    fixture::Target target(4, 3, true);
    target.Fill(0xEE);
    fixture::Target before = target;
    PatPutParams params = {};
    params.pattern = kSlot;
    PatternCanvas canvas = target.canvas();
    PatPutCanvas(&canvas, &params);
    // The expected pattern lists only the two drawn rows; the visible area is the whole target, so
    // 7, 8, 9 turning up on row 2 would be reported.
    EXPECT_EQ(ShowsAt(target, before, {{1, _, 3}, {4, 5, _}}, 0, 0, {0, 0, 4, 3}), "");
}

// The unscaled pattern covers columns 5 to 24 and rows 5 to 14, as the rectangle {5, 5, 25, 15}.
// Amplitude -3 moves both sides out by 3, to 2 and 28; zoom 512 by 128 makes it 40 wide and 5
// high. Applying the hot spot would shift the left edge to 1.
TEST(PatRectCover, RectangleAndOverlap) {
    fixture::PatternShape shape;
    shape.rows.assign(10, std::vector<int>(20, 1));
    shape.hotX = 4;  // not applied
    fixture::SlotPattern pattern(kSlot, shape);
    struct Case {
        const char* name;
        uint32_t flags;
        int zoomX, zoomY, amplitude;
        // Right and bottom edges are exclusive, so an area that begins at column 25 or ends at row
        // 5 shares no pixel with the rectangle and gives 0. Otherwise `out` is the overlap with
        // the area, not the full rectangle.
        RECT area;
        int result;
        RECT out;
    } cases[] = {
        {"horizontal wave widens by |amplitude|", 0x200, 256, 256, -3, {0, 0, 100, 100}, 1, {2, 5, 28, 15}},
        {"zooms", PUT_ZOOM_X | PUT_ZOOM_Y, 512, 128, 0, {0, 0, 100, 100}, 1, {5, 5, 45, 10}},
        {"zoom values without their flags", 0, 512, 128, 0, {0, 0, 100, 100}, 1, {5, 5, 25, 15}},
        {"vertical wave does not widen", 0x400, 256, 256, 9, {0, 0, 100, 100}, 1, {5, 5, 25, 15}},
        {"an area cutting the rectangle", 0, 256, 256, 0, {10, 0, 12, 6}, 1, {10, 5, 12, 6}},
        {"an area touching the right edge", 0, 256, 256, 0, {25, 5, 30, 15}, 0, {}},
        {"an area above", 0, 256, 256, 0, {0, 0, 100, 5}, 0, {}},
        {"amplitude INT_MIN does not wrap", 0x200, 256, 256, INT32_MIN, {-10, 0, -9, 100}, 1, {-10, 5, -9, 15}},
    };
    for (const Case& c : cases) {
        PatPutParams params = {};
        params.pattern = kSlot;
        params.x = params.y = 5;
        params.flags = c.flags;
        params.zoomX = c.zoomX;
        params.zoomY = c.zoomY;
        params.amplitude = c.amplitude;
        // Without an output rectangle PatRect still answers whether the two overlap, and the
        // answer must match the call that asks for the rectangle.
        EXPECT_EQ(PatRect(&c.area, &params, nullptr), c.result) << c.name << " (overlap test)";
        RECT out = {-1, -1, -1, -1};
        EXPECT_EQ(PatRect(&c.area, &params, &out), c.result) << c.name;
        if (c.result) {
            EXPECT_EQ(out.left, c.out.left) << c.name;
            EXPECT_EQ(out.top, c.out.top) << c.name;
            EXPECT_EQ(out.right, c.out.right) << c.name;
            EXPECT_EQ(out.bottom, c.out.bottom) << c.name;
        }
    }
    PatPutParams params = {};
    RECT area = {0, 0, 100, 100}, out;
    params.pattern = 2048;
    EXPECT_EQ(PatRect(&area, &params, &out), 0) << "pattern 2048";
    params.pattern = kSlot + 1;
    EXPECT_EQ(PatRect(&area, &params, &out), 0) << "an empty slot";
}

TEST(CanvasFromDisplayLock, FieldsAndFailure) {
    fixture::Target target(10, 6, true);
    CountedDisplay counted(&target);
    // A clip rectangle smaller than the display tells its fields apart from the width and height,
    // so a canvas clipped to the full display would fail below.
    counted.display.clipRect = {1, 2, 9, 5};
    PatternCanvas canvas;
    ASSERT_EQ(CanvasFromDisplay(&canvas, &counted.display), 1);
    EXPECT_EQ(CountedDisplay::locks, 1) << "the display stays locked for the caller";
    EXPECT_EQ(CountedDisplay::unlocks, 0);
    EXPECT_EQ(canvas.width, 10);
    EXPECT_EQ(canvas.height, 6);
    EXPECT_EQ(canvas.bits, counted.display.pixels);
    EXPECT_EQ(canvas.origin, counted.display.topRowOffset);
    EXPECT_EQ(canvas.pitch, counted.display.pitch);
    EXPECT_EQ(canvas.clipLeft, 1);
    EXPECT_EQ(canvas.clipTop, 2);
    EXPECT_EQ(canvas.clipRight, 9);
    EXPECT_EQ(canvas.clipBottom, 5);

    CountedDisplay::failLock = true;
    EXPECT_EQ(CanvasFromDisplay(&canvas, &counted.display), 0);
    // The same canvas was filled by the successful call above, so zeros here show that the failed
    // call cleared it and did not merely leave it alone.
    EXPECT_EQ(canvas.bits, nullptr) << "a failed lock leaves the canvas zeroed";
    EXPECT_EQ(canvas.width, 0);
    EXPECT_EQ(canvas.clipRight, 0);
    EXPECT_EQ(CanvasFromDisplay(nullptr, &counted.display), 0);

    PatPutParams params = {};
    params.pattern = kSlot;
    // failLock is still set, so this put meets a lock that refuses.
    EXPECT_EQ(PatPutEx(&counted.display, &params), 0) << "PatPutEx fails with the lock";
}

TEST(PatPutExLock, LocksAndUnlocksEvenWhenNothingShows) {
    fixture::PatternShape shape;
    shape.rows = Numbered(2, 2);
    fixture::SlotPattern pattern(kSlot, shape);
    fixture::Target target(4, 4, true);
    CountedDisplay counted(&target);
    PatPutParams params = {};
    params.pattern = kSlot;
    // Column 100 is far outside the 4-pixel target. PatPut would return 0 without locking in such
    // a case; PatPutEx locks first and reports 1 because the lock succeeded.
    params.x = 100;
    EXPECT_EQ(PatPutEx(&counted.display, &params), 1);
    EXPECT_EQ(CountedDisplay::locks, 1);
    EXPECT_EQ(CountedDisplay::unlocks, 1);
}

TEST(PatPutDIBBitmaps, EightBitUncompressedOnly) {
    fixture::PatternShape shape;
    shape.rows = Numbered(2, 2);
    fixture::SlotPattern pattern(kSlot, shape);
    PatPutParams params = {};
    params.pattern = kSlot;
    params.x = 1;
    struct Case {
        const char* name;
        // Only the header changes between cases, while the buffer stays 8 bytes long. A put that
        // accepted the 24-bit header would take its rows to be longer than that buffer's, so the
        // refusal must come before any pixel is written.
        uint16_t bits;
        uint32_t compression;
        int result;
    } cases[] = {{"8-bit", 8, BI_RGB, 1}, {"24-bit", 24, BI_RGB, 0}, {"8-bit run-length", 8, 1, 0}};
    for (const Case& c : cases) {
        BITMAPINFOHEADER header = {};
        header.biSize = 40;
        header.biWidth = 3;  // rows of 4 bytes
        header.biHeight = 2;
        header.biPlanes = 1;
        header.biBitCount = c.bits;
        header.biCompression = c.compression;
        // Two rows of four bytes. 0xAA marks what the put must leave alone: column 0, since the
        // picture is put at x 1, and the fourth byte of each row, which is padding to the 4-byte
        // row size of a DIB.
        std::vector<uint8_t> bits(8, 0xAA);
        EXPECT_EQ(PatPutDIB(&header, bits.data(), &params), c.result) << c.name;
        // Bottom-up: memory row 0 is the bitmap's bottom row.
        std::vector<uint8_t> expected = c.result ? std::vector<uint8_t>{0xAA, 16, 17, 0xAA, 0xAA, 0, 1, 0xAA}
                                                 : std::vector<uint8_t>(8, 0xAA);
        // A positive height means bottom-up, so the picture's second row, 16 and 17, comes first
        // in memory and its first row, 0 and 1, comes second.
        EXPECT_EQ(bits, expected) << c.name;
    }
    EXPECT_EQ(PatPutDIB(nullptr, nullptr, &params), 0);
}

TEST(PatPutPatternTargets, DrawsThroughTheTargetsCanvas) {
    // The store is global, so it is emptied before and after; that also makes slot 22 surely empty
    // for the last check.
    PatResetStore();
    // The source and the target both come from the store.
    ASSERT_EQ(PatCreate(20, 2, 2, 5, -1), 20);
    PatternCanvas source;
    ASSERT_EQ(PatLock(&source, 20), 1);
    // Pattern 20 is filled with 5 and gets a single 1 in its bottom-left corner, which makes an
    // upside-down result recognizable.
    source.bits[source.origin] = 1;  // canvas row 0 of a DAR canvas is the bottom row
    ASSERT_EQ(PatUnlock(&source, 20), 1);
    ASSERT_EQ(PatCreate(21, 4, 3, 0, -1), 21);
    PatPutParams params = {};
    params.pattern = 20;
    params.x = 1;
    // The source's top row 5, 5 goes to canvas row 0 and its bottom row 1, 5 to canvas row 1, both
    // starting at column 1. Canvas row 2 keeps the target's fill of 0.
    EXPECT_EQ(PatPutPattern(21, &params), 1);
    // Drawn with canvas row 0 as the top, into a canvas whose row 0 is the
    // target's bottom row: the picture lands upside down.
    PatternCanvas target;
    ASSERT_EQ(PatLock(&target, 21), 1);
    // Reads through the locked canvas, so it may be used only between PatLock and PatUnlock.
    auto at = [&](int x, int row) { return int(target.bits[target.origin + row * target.pitch + x]); };
    EXPECT_EQ((std::vector<int>{at(0, 0), at(1, 0), at(2, 0), at(3, 0)}), (std::vector<int>{0, 5, 5, 0}));
    EXPECT_EQ((std::vector<int>{at(0, 1), at(1, 1), at(2, 1), at(3, 1)}), (std::vector<int>{0, 1, 5, 0}));
    EXPECT_EQ((std::vector<int>{at(0, 2), at(1, 2), at(2, 2), at(3, 2)}), (std::vector<int>{0, 0, 0, 0}));
    PatUnlock(&target, 21);
    EXPECT_EQ(PatPutPattern(22, &params), 0) << "an empty target";
    PatResetStore();
}

// A pattern put onto itself is drawn from a copy of its image: the result
// is what a put from an untouched twin gives, whichever walk draws the rows
// (the halving walk reads and writes two rows at a time, the others one).
TEST(PatPutPatternTargets, OntoItselfIsDrawnFromACopy) {
    constexpr int kW = 40, kH = 12;
    // Returns nothing because ASSERT_EQ may only be used in functions that return void.
    auto make = [](int n) {
        ASSERT_EQ(PatCreate(n, kW, kH, 0, -1), n);
        PatternCanvas c;
        ASSERT_EQ(PatLock(&c, n), 1);
        // Neighbouring columns differ by 3 and neighbouring rows by 41, cut to eight bits, so a
        // pixel read after it was overwritten will nearly always have a visibly different value.
        // Row 1, column 2 holds 48.
        for (int r = 0; r < kH; r++)
            for (int x = 0; x < kW; x++)
                c.bits[c.origin + r * c.pitch + x] = static_cast<uint8_t>(r * 41 + x * 3 + 1);
        ASSERT_EQ(PatUnlock(&c, n), 1);
    };
    // Returns a value, so it checks with EXPECT_EQ, which does not return early. The pixels are
    // copied out while the lock is held and compared after it is released.
    auto pixels = [](int n) {
        PatternCanvas c;
        std::vector<uint8_t> all;
        EXPECT_EQ(PatLock(&c, n), 1);
        for (int r = 0; r < kH; r++)
            for (int x = 0; x < kW; x++) all.push_back(c.bits[c.origin + r * c.pitch + x]);
        PatUnlock(&c, n);
        return all;
    };
    static uint8_t table[256];
    // The exclusive or maps each value to a different one, 0 to 90 for example, so distinct pixels
    // stay distinct after translation and none keeps its value.
    for (int i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(i ^ 0x5A);
    struct Case {
        const char* name;
        uint32_t flags;
        int x, y, zoomX, zoomY;
    } cases[] = {
        {"halving, two rows at a time", PUT_ZOOM_X | 2, 1, 0, 128, 256},
        {"halving, shifted down", PUT_ZOOM_X | 2, 3, 2, 128, 256},
        {"halving with translation", PUT_ZOOM_X | 10, 2, 1, 128, 256},
        {"halving mirrored", PUT_ZOOM_X | 3, 5, 0, 128, 256},
        {"one to one, shifted right", 0, 2, 1, 256, 256},
        {"one to one, shifted left", 0, -3, -1, 256, 256},
        {"enlarged", PUT_ZOOM_X | 2, 1, 0, 640, 256},
        {"shrunk by a third", PUT_ZOOM_X | 2, 4, 1, 85, 256},
        {"vertical halving", PUT_ZOOM_Y, 1, 1, 256, 128},
        {"mirrored rows", PUT_MIRROR_V, 0, 1, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty store and four equal pictures, three made here and the
        // fourth further down, because the puts change patterns 20, 22 and 23.
        PatResetStore();
        make(20);  // put onto itself
        make(21);  // the twin that is drawn from
        make(22);  // the target of the twin's put
        PatPutParams params = {};
        params.flags = c.flags;
        params.x = c.x;
        params.y = c.y;
        params.zoomX = c.zoomX;
        params.zoomY = c.zoomY;
        params.mask = 0xFFFFFFFFu;
        // The table is passed as an integer holding its address, so it must stay alive during the
        // puts. Mask and table are set for each case, though not each Rop has a use for them.
        params.value = reinterpret_cast<intptr_t>(table);
        params.pattern = 20;
        ASSERT_EQ(PatPutPattern(20, &params), 1);
        params.pattern = 21;
        // 22 started out equal to 20, and 21 is not written to, so this put shows what 20 must
        // look like if its source pixels were not disturbed while drawing.
        ASSERT_EQ(PatPutPattern(22, &params), 1);
        EXPECT_EQ(pixels(20), pixels(22));
        // Guards against a put that does nothing: 20 and 22 would then agree as well, but 20 would
        // also still equal the untouched twin.
        EXPECT_NE(pixels(20), pixels(21)) << "the put drew nothing";
        // The same through a canvas the caller locked itself.
        make(23);
        PatternCanvas own;
        ASSERT_EQ(PatLock(&own, 23), 1);
        params.pattern = 23;
        // Here the put gets only a canvas and is not told which pattern the canvas belongs to, yet
        // the result has to match the put through PatPutPattern.
        PatPutCanvas(&own, &params);
        ASSERT_EQ(PatUnlock(&own, 23), 1);
        EXPECT_EQ(pixels(23), pixels(22)) << "through the caller's own canvas";
    }
    PatResetStore();
}

// A DirectDraw surface that records the calls of the fast path.
struct FakeSurface : IDirectDrawSurface {
    int statusCalls = 0, stillDrawing = 0;
    int bltCalls = 0;
    DWORD bltX = 0, bltY = 0, bltFlags = 0;
    IDirectDrawSurface* bltSource = nullptr;
    RECT bltRect = {};
    HRESULT bltResult = DD_OK;
    ULONG Release() override { return 0; }
    HRESULT Lock(RECT*, DDSURFACEDESC*, DWORD, HANDLE) override { return DDERR_UNSUPPORTED; }
    HRESULT Unlock(void*) override { return DDERR_UNSUPPORTED; }
    HRESULT Restore() override { return DD_OK; }
    HRESULT IsLost() override { return DD_OK; }
    HRESULT Blt(RECT*, IDirectDrawSurface*, RECT*, DWORD, DDBLTFX*) override { return DDERR_UNSUPPORTED; }
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* rect, DWORD flags) override {
        bltCalls++;
        bltX = x;
        bltY = y;
        bltSource = src;
        // The rectangle is copied because the pointer belongs to the caller and may be gone by the
        // time the test looks at it.
        bltRect = *rect;
        bltFlags = flags;
        return bltResult;
    }
    HRESULT GetBltStatus(DWORD flags) override {
        statusCalls++;
        EXPECT_EQ(flags, static_cast<DWORD>(DDGBS_CANBLT));
        // With stillDrawing at 2 the first two calls report a busy surface and the third succeeds,
        // so a caller that waits makes exactly three calls. Further calls succeed too, as the
        // counter has gone below zero.
        return stillDrawing-- > 0 ? DDERR_WASSTILLDRAWING : DD_OK;
    }
    HRESULT GetDC(HDC*) override { return DDERR_UNSUPPORTED; }
    HRESULT ReleaseDC(HDC) override { return DDERR_UNSUPPORTED; }
    HRESULT SetPalette(IDirectDrawPalette*) override { return DDERR_UNSUPPORTED; }
    HRESULT SetColorKey(DWORD, DDCOLORKEY*) override { return DDERR_UNSUPPORTED; }
    HRESULT GetSurfaceDesc(DDSURFACEDESC*) override { return DDERR_UNSUPPORTED; }
};

// When both the display and the pattern have a surface and the zoom is 256, PatPut hands the
// clipped rectangle to BltFast and returns its result. Success is therefore DD_OK, which is 0,
// unlike the 1 of the Rop's path, and only the call count separates it from nothing visible.
TEST(PatPutDirectDraw, BlitsThePatternsSurfaceWithItsColourKey) {
    fixture::PatternShape shape;
    shape.rows = Numbered(16, 16);
    shape.hotX = shape.hotY = 8;
    fixture::SlotPattern pattern(kSlot, shape);
    fixture::Target target(640, 480, true, 0, 16);
    std::vector<uint8_t> before = target.memory();
    CountedDisplay counted(&target);
    FakeSurface screen, sprite;
    counted.display.surface = &screen;
    pattern.slot().surface = &sprite;
    struct Case {
        const char* name;
        int x, y, zoomX;
        HRESULT bltResult;
        int result, blts;
        // Source coordinates are relative to the pattern. At y 476 the picture covers rows 468 to
        // 483, and the display ends at 480, so source rows 0 to 11 remain and the blit goes to
        // (92, 468).
        RECT source;
        DWORD atX, atY;
    } cases[] = {
        {"clipped at the top-left corner", 0, 0, 256, DD_OK, DD_OK, 1, {8, 8, 16, 16}, 0, 0},
        {"clipped at the display's height", 100, 476, 256, DD_OK, DD_OK, 1, {0, 0, 16, 12}, 92, 468},
        {"BltFast's failure is the result", 100, 100, 256, DDERR_GENERIC, DDERR_GENERIC, 1, {0, 0, 16, 16}, 92, 92},
        {"nothing visible", 700, 100, 256, DD_OK, 0, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        screen.statusCalls = screen.bltCalls = 0;
        // The fake counts this down while it is polled, so it must be set again for each case.
        screen.stillDrawing = 2;
        screen.bltResult = c.bltResult;
        seenCalls = 0;
        EXPECT_EQ(PatPut(&counted.display, c.x, c.y, kSlot, c.zoomX, RecordJob, 0), c.result) << c.name;
        EXPECT_EQ(screen.bltCalls, c.blts) << c.name;
        EXPECT_EQ(seenCalls, 0) << c.name << ": no Rop on this path";
        EXPECT_EQ(CountedDisplay::locks, 0) << c.name << ": nothing is locked";
        // With nothing visible there is no blit, so the recorded arguments are left over from the
        // previous case and must not be compared.
        if (!c.blts) continue;
        EXPECT_EQ(screen.statusCalls, 3) << c.name << ": waits while the surface is still drawing";
        EXPECT_EQ(screen.bltSource, &sprite) << c.name;
        EXPECT_EQ(screen.bltFlags, static_cast<DWORD>(DDBLTFAST_SRCCOLORKEY)) << c.name;
        EXPECT_EQ(screen.bltX, c.atX) << c.name;
        EXPECT_EQ(screen.bltY, c.atY) << c.name;
        EXPECT_EQ(screen.bltRect.left, c.source.left) << c.name;
        EXPECT_EQ(screen.bltRect.top, c.source.top) << c.name;
        EXPECT_EQ(screen.bltRect.right, c.source.right) << c.name;
        EXPECT_EQ(screen.bltRect.bottom, c.source.bottom) << c.name;
    }
    // A zoom, or a pattern without a surface, takes the Rop's path.
    EXPECT_EQ(PatPut(&counted.display, 100, 100, kSlot, 512, RecordJob, 0), 1);
    EXPECT_EQ(seenCalls, 1);
    pattern.slot().surface = nullptr;
    EXPECT_EQ(PatPut(&counted.display, 100, 100, kSlot, 256, RecordJob, 0), 1);
    EXPECT_EQ(seenCalls, 2);
    // The last case of the loop set the count to 0 and made no blit, so 0 here covers both of
    // these puts.
    EXPECT_EQ(screen.bltCalls, 0);
    EXPECT_EQ(target.Compare(before), "") << "only the recording Rop ran";
}

}  // namespace

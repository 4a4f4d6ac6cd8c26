// The raster operations called directly with hand-made jobs: where each
// source pixel lands (clipped, mirrored, zoomed), the pixel rules, the
// stipple mask and what a job looks like afterwards.
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <vector>
#include "render/render.h"

namespace {

constexpr uint8_t kUntouched = 0xC3;
constexpr int kGuard = 16;

struct RunSpec {
    int skip;
    std::vector<int> pixels;
};

// A row of runs, 4-byte aligned, filler 0xEE between runs and after the row.
std::vector<uint32_t> EncodeRuns(const std::vector<RunSpec>& runs) {
    std::vector<uint8_t> bytes;
    for (const RunSpec& run : runs) {
        uint32_t word = static_cast<uint32_t>(run.skip) | static_cast<uint32_t>(run.pixels.size()) << 16;
        uint8_t w[4];
        std::memcpy(w, &word, 4);
        bytes.insert(bytes.end(), w, w + 4);
        for (int p : run.pixels) bytes.push_back(static_cast<uint8_t>(p));
        while (bytes.size() % 4) bytes.push_back(0xEE);
    }
    bytes.resize(bytes.size() + 8, 0xEE);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// Rows of `width` pixels with guard bytes before the first and after the last.
struct Rows {
    Rows(int width, int count) : width(width), count(count), bytes(2 * kGuard + width * count, kUntouched) {}
    uint8_t* Row(int r) { return bytes.data() + kGuard + r * width; }
    // "" when rows and guards are as expected (-1: untouched).
    std::string Check(const std::vector<std::vector<int>>& expected) {
        std::ostringstream out;
        for (int i = 0; i < kGuard; i++) {
            if (bytes[i] != kUntouched) out << "guard byte " << i - kGuard << " before the rows written; ";
            if (bytes[bytes.size() - 1 - i] != kUntouched) out << "guard byte " << i << " after the rows written; ";
        }
        for (int r = 0; r < count; r++)
            for (int x = 0; x < width; x++) {
                int want = expected[r][x] < 0 ? kUntouched : expected[r][x];
                if (Row(r)[x] != want)
                    out << "row " << r << " column " << x << ": expected " << want << ", got " << int(Row(r)[x])
                        << "; ";
            }
        return out.str();
    }
    int width, count;
    std::vector<uint8_t> bytes;
};

BlitJob RowJob(const std::vector<uint32_t>& src, Rows* rows, int width, int zoom = 256) {
    BlitJob job = {};
    job.zoomX = zoom;
    job.width = width;
    job.height = 1;
    job.src = reinterpret_cast<const uint8_t*>(src.data());
    job.dst = rows->Row(0);
    job.dstStep = rows->width;
    job.mask = 0xFFFFFFFFu;
    return job;
}

const std::vector<RunSpec> kGappy = {{2, {5, 5}}, {1, {7}}};  // 6 pixels: . . 5 5 . 7
const std::vector<RunSpec> kFour = {{0, {1, 2, 3, 4}}};

struct PlaceCase {
    const char* name;
    Rop rop;
    std::vector<RunSpec> runs;
    int zoom, width, skipLeft, skipRight;
    std::vector<int> expected;  // -1: untouched
};

TEST(RopPlacement, SourcePixelsLandWhereTheWalkPutsThem) {
    const PlaceCase cases[] = {
        {"copy, skips leave their pixels", RopCopy, kGappy, 256, 6, 0, 0, {-1, -1, 5, 5, -1, 7}},
        {"copy clipped left by 3 passes one pixel of the first run", RopCopy, kGappy, 256, 3, 3, 0, {5, -1, 7}},
        {"copy clipped left inside a skip", RopCopy, kGappy, 256, 5, 1, 0, {-1, 5, 5, -1, 7}},
        {"copy clipped right", RopCopy, kGappy, 256, 3, 0, 3, {-1, -1, 5}},
        {"copy clipped both sides", RopCopy, kGappy, 256, 2, 3, 1, {5, -1}},
        {"mirrored copy fills from the right", RopCopyMirror, kGappy, 256, 6, 0, 0, {7, -1, 5, 5, -1, -1}},
        {"mirrored copy reads skipRight as its leading cut", RopCopyMirror, kGappy, 256, 3, 0, 3, {7, -1, 5}},
        {"zoom 512 doubles", RopCopyZoom, kFour, 512, 8, 0, 0, {1, 1, 2, 2, 3, 3, 4, 4}},
        {"zoom 128 halves", RopCopyZoom, kFour, 128, 2, 0, 0, {1, 3}},
        {"zoom 384", RopCopyZoom, kFour, 384, 6, 0, 0, {1, 2, 2, 3, 4, 4}},
        {"zoom 512 clipped left by 3", RopCopyZoom, kFour, 512, 5, 3, 0, {2, 3, 3, 4, 4}},
        {"zoom 256 on a scaled Rop is its unscaled twin", RopCopyZoom, kGappy, 256, 3, 3, 0, {5, -1, 7}},
        {"mirrored zoom 2048 stays inside its 16 columns",
         RopCopyMirrorZoom,
         {{0, {1, 2}}},
         2048,
         16,
         0,
         0,
         {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"mirrored zoom 512 clipped at the right", RopCopyMirrorZoom, kFour, 512, 5, 0, 3, {4, 4, 3, 3, 2}},
        {"zoom 512 over a skip", RopCopyZoom, kGappy, 512, 12, 0, 0, {-1, -1, -1, -1, 5, 5, 5, 5, -1, -1, 7, 7}},
        // Shrinking: each column after a run's first shows the first pixel
        // starting in it; at the left cut the pixel that does not end before -z.
        {"zoom 192 keeps the first pixel starting in each column", RopCopyZoom, kFour, 192, 3, 0, 0, {1, 3, 4}},
        {"zoom 128 clipped left by 1", RopCopyZoom, kFour, 128, 1, 1, 0, {2}},
        {"zoom 64: a run's first pixel overwrites the column the run before drew",
         RopCopyZoom,
         {{0, {1}}, {1, {2, 3}}, {1, {4, 5, 6, 7}}},
         64,
         2,
         0,
         0,
         {2, 4}},
    };
    for (const PlaceCase& c : cases) {
        auto src = EncodeRuns(c.runs);
        Rows rows(c.width, 1);
        BlitJob job = RowJob(src, &rows, c.width, c.zoom);
        job.skipLeft = c.skipLeft;
        job.skipRight = c.skipRight;
        c.rop(&job);
        EXPECT_EQ(rows.Check({c.expected}), "") << c.name;
        EXPECT_EQ(job.height, 0) << c.name;
        EXPECT_EQ(job.dst, rows.Row(0) + c.width) << c.name;
        EXPECT_EQ(job.skipLeft, c.skipLeft) << c.name;
        EXPECT_EQ(job.skipRight, c.skipRight) << c.name;
    }
}

TEST(RopPixelRules, TranslateAndBlendLookUpTheirTables) {
    std::vector<uint8_t> plusOne(256);
    for (int i = 0; i < 256; i++) plusOne[i] = static_cast<uint8_t>(i + 1);
    // Blend entry S x 256 + D: S where the destination holds 0, D elsewhere.
    std::vector<uint8_t> underZero(65536);
    for (int s = 0; s < 256; s++)
        for (int d = 0; d < 256; d++) underZero[s * 256 + d] = static_cast<uint8_t>(d == 0 ? s : d);
    const std::vector<RunSpec> runs = {{1, {255, 9, 9, 9}}, {1, {3}}};
    struct Case {
        const char* name;
        Rop rop;
        const std::vector<uint8_t>* table;
        int zoom;
        std::vector<int> before, expected;
    } cases[] = {
        {"translate", RopTranslate, &plusOne, 256, {}, {-1, 0, 10, 10, 10, -1, 4}},
        {"translate mirrored", RopTranslateMirror, &plusOne, 256, {}, {4, -1, 10, 10, 10, 0, -1}},
        {"translate zoom 512 looks the source up once per span",
         RopTranslateZoom,
         &plusOne,
         512,
         {},
         {-1, -1, 0, 0, 10, 10, 10, 10, 10, 10, -1, -1, 4, 4}},
        {"blend draws only onto 0", RopBlend, &underZero, 256, {0, 0, 8, 0, 8, 0, 0}, {0, 255, 8, 9, 8, 0, 3}},
        {"blend zoom 512 looks at every destination pixel",
         RopBlendZoom,
         &underZero,
         512,
         {0, 0, 0, 8, 0, 0, 8, 0, 0, 0, 0, 0, 0, 8},
         {0, 0, 255, 8, 9, 9, 8, 9, 9, 9, 0, 0, 3, 8}},
        {"blend mirrored zoom 384",
         RopBlendMirrorZoom,
         &underZero,
         384,
         {0, 0, 0, 0, 0, 0, 0, 0, 8, 0},
         {3, 0, 0, 9, 9, 9, 9, 255, 8, 0}},
    };
    for (const Case& c : cases) {
        int width = static_cast<int>(c.expected.size());
        auto src = EncodeRuns(runs);
        Rows rows(width, 1);
        for (size_t i = 0; i < c.before.size(); i++) rows.Row(0)[i] = static_cast<uint8_t>(c.before[i]);
        BlitJob job = RowJob(src, &rows, width, c.zoom);
        job.value = reinterpret_cast<intptr_t>(c.table->data());
        c.rop(&job);
        EXPECT_EQ(rows.Check({c.expected}), "") << c.name;
    }
}

// Rows of `width` pixels, all opaque, value 1 + row index, for stipple tests.
std::string StippleRows(Rop rop, uint32_t mask, int x, int zoom, int width, int height,
                        const std::vector<std::vector<int>>& expected, uint32_t* maskAfter = nullptr) {
    std::vector<int> pixels;
    for (int i = 0; i < width * 256 / zoom; i++) pixels.push_back(1);
    auto src = EncodeRuns({{0, pixels}});
    Rows rows(width, height);
    BlitJob job = RowJob(src, &rows, width, zoom);
    job.x = x;
    job.height = height;
    job.mask = mask;
    job.srcStride = 0;
    rop(&job);
    if (maskAfter) *maskAfter = job.mask;
    return rows.Check(expected);
}

TEST(RopStipple, ColumnsFollowTheMaskBitsAndRowsItsBytes) {
    const int _ = -1;
    // 0xAA on every row: columns 0, 2, 4 ... from the row's start at column 0.
    EXPECT_EQ(StippleRows(RopStipple, 0xAAAAAAAA, 0, 256, 8, 1, {{1, _, 1, _, 1, _, 1, _}}), "");
    // One column further right, the odd offsets are drawn instead.
    EXPECT_EQ(StippleRows(RopStipple, 0xAAAAAAAA, 1, 256, 8, 1, {{_, 1, _, 1, _, 1, _, 1}}), "");
    // Bytes alternating from row to row give a checkerboard.
    EXPECT_EQ(StippleRows(RopStipple, 0x55AA55AA, 0, 256, 4, 4,
                          {{1, _, 1, _}, {_, 1, _, 1}, {1, _, 1, _}, {_, 1, _, 1}}),
              "");
    // A row byte of 0 leaves its row alone; the next row takes the next byte.
    uint32_t after = 0;
    EXPECT_EQ(StippleRows(RopStipple, 0x0000FF00, 0, 256, 3, 3, {{_, _, _}, {1, 1, 1}, {_, _, _}}, &after), "");
    EXPECT_EQ(after, 0x00FF0000u) << "three rows rotate the mask right by 24 bits";
    // A negative column counts in two's complement: -3 and 7 is 5.
    EXPECT_EQ(StippleRows(RopStipple, 0x04040404, -3, 256, 4, 1, {{1, _, _, _}}), "");
    // Mirrored and zoomed Rops use the column counted from the left too.
    EXPECT_EQ(StippleRows(RopStippleMirror, 0x80808080, 0, 256, 10, 1, {{1, _, _, _, _, _, _, _, 1, _}}), "");
    EXPECT_EQ(StippleRows(RopStippleZoom, 0xC0C0C0C0, 0, 512, 4, 1, {{1, 1, _, _}}), "");
    EXPECT_EQ(StippleRows(RopStippleMirrorZoom, 0x03030303, 0, 512, 8, 1, {{_, _, _, _, _, _, 1, 1}}), "");
}

TEST(RopFrame, StrideZeroRepeatsOneRowAndDstEndsPastTheLast) {
    auto src = EncodeRuns({{1, {4, 5}}});
    Rows rows(3, 3);
    BlitJob job = RowJob(src, &rows, 3);
    job.height = 3;
    job.srcStride = 0;
    RopCopy(&job);
    EXPECT_EQ(rows.Check({{-1, 4, 5}, {-1, 4, 5}, {-1, 4, 5}}), "");
    EXPECT_EQ(job.dst, rows.Row(0) + 3 * 3);
    EXPECT_EQ(job.height, 0);
}

TEST(RopFrame, RowsThatOverlapAreDrawnOneAfterTheOther) {
    // Two rows one byte apart from one source row, zoomed: the second row's
    // pixels must end on top, as when each row is drawn in turn.
    auto src = EncodeRuns({{0, {1, 2}}});
    Rows rows(5, 1);
    BlitJob job = RowJob(src, &rows, 4, 512);
    job.height = 2;
    job.srcStride = 0;
    job.dstStep = 1;
    RopCopyZoom(&job);
    EXPECT_EQ(rows.Check({{1, 1, 1, 2, 2}}), "");
}

TEST(RopFrame, DrawsUpwardWithANegativeStep) {
    // Two stored rows: the first goes to the bottom destination row.
    auto bottom = EncodeRuns({{0, {1, 1}}});
    auto top = EncodeRuns({{0, {2, 2}}});
    ASSERT_EQ(bottom.size(), top.size());
    std::vector<uint32_t> image = bottom;
    image.insert(image.end(), top.begin(), top.end());
    Rows rows(2, 2);
    BlitJob job = RowJob(image, &rows, 2);
    job.height = 2;
    job.srcStride = static_cast<int32_t>(bottom.size() * 4);
    job.dst = rows.Row(1);
    job.dstStep = -2;
    RopCopy(&job);
    EXPECT_EQ(rows.Check({{2, 2}, {1, 1}}), "");
    EXPECT_EQ(job.dst, rows.Row(-1));
}

TEST(RopGuards, NothingIsDrawnWithoutAWayToDrawIt) {
    auto src = EncodeRuns(kFour);
    struct Case {
        const char* name;
        Rop rop;
        int zoom;
        int height;
        bool table;
    } cases[] = {
        {"zoom 0 on a scaled Rop", RopCopyZoom, 0, 1, false},
        {"negative zoom on a scaled Rop", RopCopyMirrorZoom, -256, 1, false},
        {"blend without its table", RopBlend, 256, 1, false},
        {"translate without its table", RopTranslateZoom, 512, 1, false},
        {"height 0", RopCopy, 256, 0, false},
        {"negative height", RopStipple, 256, -2, false},
    };
    for (const Case& c : cases) {
        Rows rows(4, 1);
        BlitJob job = RowJob(src, &rows, 4, c.zoom);
        job.height = c.height;
        c.rop(&job);
        EXPECT_EQ(rows.Check({{-1, -1, -1, -1}}), "") << c.name;
    }
}

// A Rop that has nothing to draw in its rows (no width, no zoom, no table)
// still leaves the job as the common frame does: height 0, dst one step per
// row further on, a stipple mask rotated a byte per row. Height 0 or below
// leaves the job exactly as it came.
TEST(RopFrame, AJobWithNothingToDrawEndsLikeEveryJob) {
    auto src = EncodeRuns(kFour);
    struct Case {
        const char* name;
        Rop rop;
        int zoom, width, height;
        intptr_t value;
        uint32_t maskAfter;
    } cases[] = {
        {"width 0", RopCopy, 256, 0, 3, 0, 0x11223344u},
        {"negative width, stipple", RopStipple, 256, -4, 3, 0, 0x22334411u},
        {"zoom 0", RopCopyZoom, 0, 4, 2, 0, 0x11223344u},
        {"negative zoom, stipple", RopStippleMirrorZoom, -256, 4, 5, 0, 0x44112233u},
        {"blend without its table", RopBlendZoom, 512, 4, 4, 0, 0x11223344u},
        {"translate without its table", RopTranslate, 256, 4, 1, 0, 0x11223344u},
        {"height 0", RopStipple, 256, 4, 0, 0, 0x11223344u},
        {"negative height", RopCopyZoom, 0, 4, -2, 0, 0x11223344u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows(4, 6);
        BlitJob job = RowJob(src, &rows, c.width, c.zoom);
        job.height = c.height;
        job.value = c.value;
        job.mask = 0x11223344u;
        job.skipLeft = 1;
        job.skipRight = 2;
        c.rop(&job);
        EXPECT_EQ(job.height, c.height > 0 ? 0 : c.height);
        EXPECT_EQ(job.dst, rows.Row(c.height > 0 ? c.height : 0));
        EXPECT_EQ(job.mask, c.maskAfter);
        EXPECT_EQ(job.skipLeft, 1);
        EXPECT_EQ(job.skipRight, 2);
        std::vector<std::vector<int>> untouched(6, std::vector<int>(4, -1));
        EXPECT_EQ(rows.Check(untouched), "");
    }
}

}  // namespace

// A plain model of the renderer, written for clarity instead of speed, that
// the fast puts and raster operations are held to. It decodes a DAR row into
// pixels and places every source pixel by the position rules: source pixel
// k covers positions k * z - K * 256 .. (k + 1) * z - K * 256 (1/256 of a
// destination column), destination column d covers d * 256 .. (d + 1) * 256.
#pragma once
#include <cstdint>
#include <vector>
#include "render/render.h"

namespace ref {

constexpr int kClear = -1;  // a transparent source pixel

// One run of a decoded row: the index of its first copied pixel and the pixels.
struct Run {
    int start;
    std::vector<int> pixels;
};

struct Row {
    std::vector<Run> runs;
    std::vector<int> pixels;  // the whole row, kClear where transparent
};

// Decodes a DAR row of `width` pixels.
Row DecodeRow(const uint8_t* row, int width);

enum class Rule { Copy, Blend, Translate, Stipple };

struct Op {
    Rule rule;
    bool mirror;
    bool scaled;
};
Op OpOf(int ropNumber);

// One write a walk makes: visible column counted from the edge the source row
// starts at (the right edge for mirrored Rops) and the source pixel.
struct Write {
    int column;
    int value;
};

// Every write of one visible row of `width` columns whose first K source
// pixels (K destination pixels when zoomed) lie before that edge, in the
// order the walk makes them; zoom 256 (or an unscaled Rop) places pixel k at
// column k - K.
std::vector<Write> PlaceRow(const Row& row, int width, int K, int zoom);

// The target as a plain picture: (x, y), y = 0 at the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A pattern as the reference sees it: stored rows bottom first, decoded.
struct Pattern {
    int width, height, drawHeight, drawTop, hotX, hotY;
    std::vector<Row> rows;  // stored order
    int FirstRow() const { return height - drawTop - drawHeight; }
};
Pattern FromSlot(const ::Pattern& slot);

// One row a put hands to a Rop: the canvas row, the stored source row, the
// row's left edge and zoomed width, the job's x and the stipple byte.
struct RowDraw {
    int64_t y;
    int sourceRow;
    int64_t left;
    int64_t wide;
    int64_t jobX;
    uint8_t maskByte;
};

// Draws the rows into the picture, visible between clipLeft and clipRight.
void DrawRows(Picture* picture, const Pattern& pattern, const std::vector<RowDraw>& rows, int64_t clipLeft,
              int64_t clipRight, Op op, int zoomX, const uint8_t* table);

// The rows each way in would draw (empty when nothing is drawn), and the Rop
// number it draws them with.
struct Plan {
    std::vector<RowDraw> rows;
    int rop = 0;
    int zoomX = 256;
};
Plan PlanCanvas(const Pattern& pattern, const PatPutParams& params, int clipLeft, int clipTop, int clipRight,
                int clipBottom);
Plan PlanDisplay(const Pattern& pattern, int x, int y, int ropNumber, int zoomX, const RECT& clip, int height);
Plan PlanWave(const Pattern& pattern, int x, int y, int ropNumber, int zoomX, int period, int amplitude, int phase,
              const RECT& clip, int height);

}  // namespace ref

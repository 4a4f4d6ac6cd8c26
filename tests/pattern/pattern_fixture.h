// Small archives, raw images and run rows for the pattern store's tests,
// built byte by byte so that each test shows the layout it relies on.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "pattern/pattern.h"

// "\n(上記をアプリケーションの作者に正確にお伝えください)" as the box shows it.
extern const char kTellAuthor[];
// What a "Lumen Error" box shows, as PlatformMessageBoxes reports it.
std::string LumenBox(const std::string& text);

// One run of a DAR row: skip, then the copied pixels.
struct Run {
    int skip;
    std::vector<uint8_t> pixels = {};
};
// A row of runs laid out in `pitch` bytes (the tail filled with 0xEE).
std::vector<uint8_t> RunRow(int pitch, const std::vector<Run>& runs);
// Rows one after another.
std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& rows);
// `height` single-run rows of `width` pixels, pixel (x, r) = value(x, r), r counted from the bottom.
std::vector<uint8_t> SingleRunRows(int width, int height, int pitch, uint8_t (*value)(int x, int r));

struct RecordSpec {
    int width = 4;
    int height = 2;
    int pitch = 8;
    int transparent = 0xFFFF;                 // as stored, 16 bits
    int hotX = 0, hotY = 0, drawHeight = -1;  // -1: height
    int headerLength = 14;                    // version 1 only
    std::vector<uint8_t> rows;                // empty: single runs of pixel value 7
};
// An archive: magic, version, count (-1: the number of records), palette
// entry i = (i, 255 - i, i / 2, 0), the records.
std::vector<uint8_t> MakeArchive(int version, const std::vector<RecordSpec>& records, int count = -1);
// Archive offset where record k's rows start.
size_t RowsOffset(int version, const std::vector<RecordSpec>& records, int k);

// A fixed global-memory copy, as PatLoadFile would hold it.
void* GlobalCopy(const std::vector<uint8_t>& bytes);

// The pixels a DAR image shows: `height` rows of `width`, bottom row first;
// skipped pixels read `background`. Fails the test on a malformed row.
std::vector<uint8_t> DecodeRuns(const uint8_t* image, int width, int height, int pitch, uint8_t background);

// A raw image block (header, colour table, pixels) for hand-made slots.
struct RawImage {
    std::vector<uint8_t> block;
    RawImage(int width, int height, const std::vector<uint8_t>& bottomUpPixels);
    uint8_t* pixels() { return block.data() + 1064; }
};

// A packed 8-bit bitmap (header, `coloursUsed` colours or 256 when 0, pixels
// bottom row first), pixel(x, y) with y = 0 the top row.
std::vector<uint8_t> PackedBitmap(int width, int height, int coloursUsed, uint8_t (*pixel)(int x, int y));
// Adds a resource of the program; the newest of a name is found first.
void AddResource(const char* type, const char* name, const std::vector<uint8_t>& bytes);

// Each test starts and ends with an empty store and a fresh platform.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<std::string> Boxes();
    int liveBlocks = 0;  // global blocks alive when the test began
};

// Encoding raw images into runs, re-encoding after an edit, and raw images.
#include <cstring>
#include "pattern_fixture.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_kernel.h"

namespace {

using BuildTest = StoreTest;

// A run word holds the pixels to skip in its low 16 bits and the pixels to copy in its high 16
// bits. The copied pixels follow the word.
uint32_t Word(int copy, int skip) { return static_cast<uint32_t>(copy) << 16 | skip; }

// The run words of one encoded row, as far as they cover `width` pixels.
std::vector<uint32_t> RowWords(const uint8_t* row, int width) {
    std::vector<uint32_t> words;
    for (int x = 0, at = 0; x < width;) {
        uint32_t word;
        std::memcpy(&word, row + at, 4);
        words.push_back(word);
        x += (word & 0xFFFF) + (word >> 16);
        // The pixels after a word are padded to a multiple of four: a run of 5 takes 4 + 8 = 12
        // bytes to the next word.
        at += 4 + (((word >> 16) + 3) & ~3);
        // A word of zero would never advance x, so a broken row ends the loop here and then fails
        // the comparison.
        if (words.size() > 64) break;
    }
    return words;
}

// A slot over a hand-made raw image, outside the table.
Pattern SlotOver(RawImage& raw, int width, int height, int transparent) {
    // The slot only borrows the raw image, which has to outlive it. Its image starts as null, and
    // PatBuildDAR allocates one that the test must free.
    Pattern slot = {};
    slot.header = raw.block.data();
    slot.raw = raw.pixels();
    slot.width = static_cast<int16_t>(width);
    slot.height = slot.drawHeight = static_cast<int16_t>(height);
    slot.transparent = transparent;
    return slot;
}

// The words of a row must add up to its width, so transparency at the end gets a word that copies
// nothing. The longest row sets the pitch for all rows: in the first case two words with 2 and 1
// pixels, both padded to 4, make 8 + 8 = 16 bytes. Six alternating pixels need 3 * 8 + 4 = 28.
TEST_F(BuildTest, RowsBecomeRunsAroundTheTransparentIndex) {
    struct Case {
        const char* name;
        int width;
        int transparent;
        std::vector<std::vector<uint8_t>> rows;  // bottom row first
        std::vector<std::vector<uint32_t>> words;
        int pitch;
    } cases[] = {
        {"transparency inside and at the start", 6, 0, {{0, 0, 5, 5, 0, 5}}, {{Word(2, 2), Word(1, 1)}}, 16},
        {"a row ending in transparency", 4, 0, {{5, 5, 0, 0}}, {{Word(2, 0), Word(0, 2)}}, 12},
        {"a wholly transparent row", 6, 0, {{0, 0, 0, 0, 0, 0}}, {{Word(0, 6)}}, 4},
        {"the longest row sets the pitch",
         6,
         0,
         {{0, 0, 5, 5, 0, 5}, {5, 5, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
         {{Word(2, 2), Word(1, 1)}, {Word(2, 0), Word(0, 4)}, {Word(0, 6)}},
         16},
        {"alternating pixels: the most runs a row holds",
         6,
         9,
         {{1, 9, 2, 9, 3, 9}},
         {{Word(1, 0), Word(1, 1), Word(1, 1), Word(0, 1)}},
         28},
        {"no pixel equals the transparent index: single runs",
         5,
         9,
         {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
         {{Word(5, 0)}, {Word(5, 0)}},
         12},
        {"no transparent colour", 5, -1, {{0, 0, 0, 0, 0}}, {{Word(5, 0)}}, 12},
        {"640 pixels without transparency", 640, -1, {std::vector<uint8_t>(640, 3)}, {{Word(640, 0)}}, 644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int height = static_cast<int>(c.rows.size());
        std::vector<uint8_t> pixels;
        for (const auto& row : c.rows) pixels.insert(pixels.end(), row.begin(), row.end());
        RawImage raw(c.width, height, pixels);
        Pattern slot = SlotOver(raw, c.width, height, c.transparent);
        ASSERT_EQ(PatBuildDAR(&slot), 1);
        EXPECT_EQ(slot.pitch, c.pitch);
        EXPECT_EQ(slot.transparent, c.transparent) << "the pattern keeps its transparent index";
        for (int r = 0; r < height; r++)
            EXPECT_EQ(RowWords(slot.image + r * slot.pitch, c.width), c.words[r]) << "row " << r;
        // Every opaque pixel comes back where it was.
        uint8_t background = c.transparent >= 0 ? c.transparent : 0;
        // The background is the transparent index itself, so skipped pixels decode to the value
        // they had in the source.
        EXPECT_EQ(DecodeRuns(slot.image, c.width, height, slot.pitch, background), pixels);
        PatFreeFile(slot.image);
    }
}

TEST_F(BuildTest, SourceRowsAreAsFarApartAsTheBitmapHeaderSays) {
    // A 3 x 2 cell at column 4 of a 10-pixel-wide bitmap: rows 12 bytes apart.
    std::vector<uint8_t> pixels(20);
    // Each pixel holds its position, so a wrong row distance shows in the decoded values.
    for (int i = 0; i < 20; i++) pixels[i] = static_cast<uint8_t>(i);
    RawImage bitmap(10, 2, pixels);
    Pattern slot = SlotOver(bitmap, 3, 2, -1);
    // Starts at column 4. Rows of 10 pixels are padded to 12 bytes, so the second row gives 14,
    // 15, 16. A distance taken from the cell's own width of 3 would be 4 bytes and would start
    // that row at pixel 8.
    slot.raw = bitmap.pixels() + 4;
    ASSERT_EQ(PatBuildDAR(&slot), 1);
    EXPECT_EQ(DecodeRuns(slot.image, 3, 2, slot.pitch, 0), (std::vector<uint8_t>{4, 5, 6, 14, 15, 16}));
    PatFreeFile(slot.image);
}

TEST_F(BuildTest, RunningOutOfMemoryLeavesTheImageAndItsPitch) {
    for (int failing : {1, 2}) {  // the run list, then the image
        SCOPED_TRACE(failing == 1 ? "run list" : "image");
        PlatformClearMessageBoxes();
        RawImage raw(4, 2, {0, 1, 2, 0, 3, 0, 0, 4});
        Pattern slot = SlotOver(raw, 4, 2, 0);
        // An array on the stack stands in for the old image, so a failed build must neither
        // replace nor free it.
        uint8_t old[8] = {};
        slot.image = old;
        slot.pitch = 8;
        PlatformFailAllocation(failing);
        EXPECT_EQ(PatBuildDAR(&slot), 0);
        EXPECT_EQ(slot.image, old);
        EXPECT_EQ(slot.pitch, 8) << "the pitch still fits the image the slot holds";
        EXPECT_EQ(Boxes(), std::vector<std::string>{LumenBox("PatBuildDAR: メモリ不足です")});
        // When the second allocation fails, the run list from the first has to be released again.
        EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks);
    }
}

// An archive pattern given a raw image by hand, then edited.
class RebuildTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        RecordSpec r;
        r.width = 4, r.height = 2, r.pitch = 8;
        archive = MakeArchive(1, {r});
        // The store gets its own global block with the archive, to be freed when the last pattern
        // using it goes.
        ASSERT_EQ(PatEntryDARMemorySized(0, 1, ArchiveFile, GlobalCopy(archive), archive.size()), 1);
        ASSERT_EQ(PatAllocRaw(PatColour(0), 0, 9), 1);
        std::memset(patternTable.slots[0].raw, 9, 8);
        // The second pixel of the bottom row is the edit that the rebuilt image has to show.
        patternTable.slots[0].raw[1] = 1;
    }
    static const void* PatColour(int n) {
        uint8_t* archiveHeader = static_cast<uint8_t*>(patternTable.slots[n].header);
        // The colours of an archive pattern start 4 bytes into its header.
        return archiveHeader + 4;
    }
    std::vector<uint8_t> archive;
};

// Rebuilding encodes the raw image into own memory and moves the pattern to source entry 0. That
// takes the last reference from the archive, so its block must go and its entry become free.
TEST_F(RebuildTest, RebuildingTheOnlyPatternOfAnArchiveFileFreesIt) {
    ASSERT_EQ(patternTable.usedSources, 2);
    int before = PlatformLiveGlobalBlocks();
    PatRebuildDAR(0);
    const Pattern& p = patternTable.slots[0];
    EXPECT_EQ(p.source, 0);
    EXPECT_EQ(patternTable.sources[0].kind, OwnMemory);
    EXPECT_EQ(patternTable.sources[0].refCount, 1);
    EXPECT_EQ(patternTable.sources[1].refCount, 0);
    EXPECT_EQ(patternTable.sources[1].kind, ArchiveFile) << "the archive's entry keeps its kind";
    EXPECT_EQ(patternTable.usedSources, 1);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), before) << "archive freed, new image made";
    ASSERT_NE(p.image, nullptr);
    EXPECT_EQ(p.pitch, 8);
    // Bottom row first: the 1 is the edit, the 9s are the fill from SetUp.
    EXPECT_EQ(DecodeRuns(p.image, 4, 2, p.pitch, 0), (std::vector<uint8_t>{9, 1, 9, 9, 9, 9, 9, 9}));
}

// The old image lies inside the archive's block, so after a failure the pattern must keep its
// reference to the archive or it would draw from freed memory. Both the encoder and the rebuild
// report the failure.
TEST_F(RebuildTest, AFailedRebuildKeepsTheOldImageDrawable) {
    uint8_t* old = patternTable.slots[0].image;
    PlatformFailAllocation(1);
    PatRebuildDAR(0);
    const Pattern& p = patternTable.slots[0];
    EXPECT_EQ(Boxes(), (std::vector<std::string>{LumenBox("PatBuildDAR: メモリ不足です"),
                                                 LumenBox("PatRebuildDAR: メモリ不足です")}));
    EXPECT_EQ(p.image, old);
    EXPECT_EQ(p.pitch, 8);
    EXPECT_EQ(p.source, 1) << "still the archive's pattern";
    EXPECT_EQ(patternTable.sources[1].refCount, 1);
    EXPECT_NE(p.raw, nullptr) << "the edit is kept for the next rebuild";

    PatRebuildDAR(0);  // memory is back
    EXPECT_EQ(p.source, 0);
    // Index 1 is the edited pixel, which has survived the failed attempt.
    EXPECT_EQ(DecodeRuns(p.image, 4, 2, p.pitch, 0)[1], 1);
}

// PatAllocRaw makes a block of header, 256 colours and pixels with the size of the slot. Null
// colours give a black table, a fill of -1 gives zero pixels, and of 0x1FF only the low byte 0xFF
// is used.
TEST_F(BuildTest, RawImagesHaveTheirHeaderAndWhatTheyWereGiven) {
    ASSERT_EQ(PatCreate(0, 5, 3, 0, -1), 0);  // a slot with a size
    Pattern& p = patternTable.slots[0];
    uint8_t colours[1024];
    for (int i = 0; i < 1024; i++) colours[i] = static_cast<uint8_t>(i * 7);
    struct Case {
        const void* colours;
        int fill;
        uint8_t expectColour1, expectPixel;
    } cases[] = {{colours, 4, 7, 4}, {nullptr, -1, 0, 0}, {colours, 0x1FF, 7, 0xFF}};
    for (const Case& c : cases) {
        void* previous = p.header;
        ASSERT_EQ(PatAllocRaw(c.colours, 0, c.fill), 1);
        BITMAPINFOHEADER header;
        std::memcpy(&header, p.header, sizeof header);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, 5);
        EXPECT_EQ(header.biHeight, 3);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 8);
        EXPECT_EQ(header.biCompression, 0u);
        EXPECT_EQ(header.biClrUsed, 0u);
        // 40 bytes of header and 256 * 4 bytes of colours.
        EXPECT_EQ(p.raw, static_cast<uint8_t*>(p.header) + 1064);
        // Byte 41 is the second byte of the colour table, which is 1 * 7 = 7 when colours were
        // given.
        EXPECT_EQ(static_cast<uint8_t*>(p.header)[41], c.expectColour1);
        // Five pixels are padded to 8 bytes a row, and the padding is filled as well.
        for (int i = 0; i < 3 * 8; i++) ASSERT_EQ(p.raw[i], c.expectPixel) << "pixel byte " << i;
        PatFreeFile(previous);  // PatAllocRaw leaves the old block to its caller
    }
    // Slots run from 0 to 2047. Numbers on either side are refused without a box.
    EXPECT_EQ(PatAllocRaw(nullptr, -1, 0), 0);
    EXPECT_EQ(PatAllocRaw(nullptr, 2048, 0), 0);
    PlatformFailAllocation(1);
    // A failed allocation must leave the slot with the block it had.
    void* kept = p.header;
    EXPECT_EQ(PatAllocRaw(nullptr, 0, 0), 0);
    EXPECT_EQ(p.header, kept);
    EXPECT_TRUE(Boxes().empty()) << "no report without memory";
}

}  // namespace

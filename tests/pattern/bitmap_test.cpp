// Patterns cut from bitmap resources, and the canvases on them, which must
// never reach the read-only resource memory.
#include <cstring>
#include "pattern_fixture.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_kernel.h"

namespace {

using BitmapTest = StoreTest;

// Each 16 x 16 cell holds its own number plus 1, cells counted row by row from the top left.
uint8_t CellNumber(int x, int y) { return static_cast<uint8_t>((y / 16) * 4 + x / 16 + 1); }

// Cell i must land in slot 1 + i and share the resource's header and pixels, while its encoded
// image is its own. Columns and rows that do not fill a whole cell are ignored: 70 x 40 still
// gives 4 x 2 cells.
TEST_F(BitmapTest, CellsAreCutRowByRowFromTheTop) {
    struct Case {
        const char* name;
        int width, height, coloursUsed;
        uint8_t (*pixel)(int, int);
        int cells;
    } cases[] = {
        {"64 x 32", 64, 32, 0, CellNumber, 8},
        {"70 x 40: the last 6 columns and 8 rows are left out", 70, 40, 0, CellNumber, 8},
        {"20 colours: the pixels start 80 bytes after the header", 64, 32, 20, CellNumber, 8},
    };
    int id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatResetStore();
        ASSERT_EQ(PatCreate(0, 2, 2, 0, -1), 0);  // the cells start at usedSlots
        std::vector<uint8_t> bitmap = PackedBitmap(c.width, c.height, c.coloursUsed, c.pixel);
        // A new id for each case keeps an earlier case's bitmap from being found instead.
        AddResource(RT_BITMAP, MAKEINTRESOURCEA(++id), bitmap);
        ASSERT_EQ(PatEntryID(MAKEINTRESOURCEA(id), 16, 16, -1), 1);
        EXPECT_EQ(patternTable.usedSlots, 1 + c.cells);
        const uint8_t* header = static_cast<const uint8_t*>(patternTable.slots[1].header);
        // Bitmap rows are padded to a multiple of four bytes, so 70 pixels take 72.
        int stride = (c.width + 3) & ~3;
        // The colour table follows the 40-byte header with 4 bytes a colour, and a count of 0
        // stands for 256. The pixels start at 40 + 1024 = 1064 for 0 colours and at 40 + 80 = 120
        // for 20.
        const uint8_t* pixels = header + 40 + 4 * (c.coloursUsed ? c.coloursUsed : 256);
        for (int i = 0; i < c.cells; i++) {
            const Pattern& p = patternTable.slots[1 + i];
            EXPECT_EQ(p.header, header) << "cell " << i << " shares the bitmap's header";
            // Rows are stored bottom up, so a cell's raw pointer is at its lowest row. In the 70 x
            // 40 bitmap cell 5 is in the second row and second column: (40 - 16 - 16) * 72 + 16 =
            // 592 bytes into the pixels.
            EXPECT_EQ(p.raw, pixels + (c.height - (i / 4) * 16 - 16) * stride + (i % 4) * 16) << "cell " << i;
            EXPECT_EQ(p.width, 16);
            EXPECT_EQ(p.height, 16);
            EXPECT_EQ(p.drawHeight, 16);
            // One 4-byte run word and 16 pixels, since without a transparent colour each row is a
            // single run.
            EXPECT_EQ(p.pitch, 20);
            EXPECT_EQ(DecodeRuns(p.image, 16, 16, p.pitch, 0), std::vector<uint8_t>(256, i + 1)) << "cell " << i;
        }
        const PatternSource& e = patternTable.sources[patternTable.slots[1].source];
        EXPECT_EQ(e.kind, Bitmap);
        EXPECT_EQ(e.refCount, c.cells);
        // All cells count on one source entry. The other entry in use is entry 0, which holds the
        // pattern created first.
        EXPECT_EQ(patternTable.usedSources, 2);
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(BitmapTest, TheWholeBitmapAsOnePatternWithItsTransparentColour) {
    std::vector<uint8_t> bitmap = PackedBitmap(5, 3, 0, [](int x, int y) -> uint8_t { return (x + y) % 2 ? 4 : 0; });
    AddResource(RT_BITMAP, "FLAKES", bitmap);
    // The resource was added as "FLAKES". Resource names are matched without regard to case.
    ASSERT_EQ(PatEntryBitmap("flakes", 0), 0);
    const Pattern& p = patternTable.slots[0];
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.height, 3);
    EXPECT_EQ(p.transparent, 0);
    // Bottom row first. Row 4 0 4 0 4 takes the most: three runs of one pixel, 24 bytes.
    EXPECT_EQ(DecodeRuns(p.image, 5, 3, p.pitch, 0),
              (std::vector<uint8_t>{0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0}));
    EXPECT_EQ(p.pitch, 24);
}

TEST_F(BitmapTest, CellsLargerThanTheBitmapRegisterNothing) {
    AddResource(RT_BITMAP, MAKEINTRESOURCEA(400), PackedBitmap(8, 8, 0, CellNumber));
    ASSERT_EQ(PatCreate(0, 2, 2, 0, -1), 0);
    // 8 / 9 gives no column in the first case and no row in the second, and the third width is
    // negative. The call still returns 1, the slot where cells would have started, and reports
    // nothing.
    for (auto [w, h] : {std::pair{9, 4}, {4, 9}, {-4, 4}}) {
        EXPECT_EQ(PatEntryID(MAKEINTRESOURCEA(400), w, h, -1), 1) << w << " x " << h;
        EXPECT_EQ(patternTable.usedSlots, 1);
        EXPECT_EQ(patternTable.usedSources, 1);
    }
    EXPECT_TRUE(Boxes().empty());
}

// Every failure must return -1 and put the slot and source counts back. The box names the bitmap
// by number or by name, depending on how it was asked for. A bitmap of the wrong depth is reported
// just like a missing one.
TEST_F(BitmapTest, FailuresReleaseEveryCellAndSayWhichBitmap) {
    const std::string tooMany = std::string("登録パターンが多すぎます") + kTellAuthor;
    AddResource(RT_BITMAP, MAKEINTRESOURCEA(500), PackedBitmap(64, 32, 0, CellNumber));
    AddResource(RT_BITMAP, "FOURBIT", [] {
        std::vector<uint8_t> b = PackedBitmap(8, 2, 16, CellNumber);
        // Byte 14 is the low byte of biBitCount in a BITMAPINFOHEADER.
        b[14] = 4;  // 4 bits per pixel
        return b;
    }());
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}});
    struct Case {
        const char* name;
        const char* bitmap;
        // One archive pattern in slot usedSlotsBefore - 1 is enough to raise usedSlots that far,
        // so the table need not really be filled. With 2044, four of the eight cells would still
        // have a slot.
        int usedSlotsBefore;  // the archive's pattern sits just below
        int failAllocation;
        std::vector<std::string> boxes;
    } cases[] = {
        {"no such bitmap",
         MAKEINTRESOURCEA(501),
         0,
         0,
         {LumenBox(std::string("PatEntryID(#501): ﾘｿｰｽが見つかりません") + kTellAuthor)}},
        {"no such name",
         "NOSUCH",
         0,
         0,
         {LumenBox(std::string("PatEntryName('NOSUCH'): ﾘｿｰｽが見つかりません") + kTellAuthor)}},
        {"not 8 bits per pixel",
         "FOURBIT",
         0,
         0,
         {LumenBox(std::string("PatEntryName('FOURBIT'): ﾘｿｰｽが見つかりません") + kTellAuthor)}},
        {"the table already full", MAKEINTRESOURCEA(500), 2048, 0, {LumenBox("PatEntryID(#500): " + tooMany)}},
        {"a cell would need slot 2048", MAKEINTRESOURCEA(500), 2044, 0, {LumenBox("PatEntryID(#500): " + tooMany)}},
        {"no memory for the third cell",
         MAKEINTRESOURCEA(500),
         10,
         3,
         {LumenBox("PatBuildDAR: メモリ不足です"), LumenBox("PatEntryID(#500): メモリ不足です")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatResetStore();
        PlatformClearMessageBoxes();
        if (c.usedSlotsBefore) {
            ASSERT_EQ(PatEntryDARMemory(c.usedSlotsBefore - 1, 1, ArchiveResource, archive.data()), 1);
        }
        // Armed only after the archive is registered, so the count starts with the allocations of
        // PatEntryID. A value of 0 lets them all succeed.
        PlatformFailAllocation(c.failAllocation);
        EXPECT_EQ(PatEntryID(c.bitmap, 16, 16, -1), -1);
        PlatformFailAllocation(0);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(patternTable.usedSlots, c.usedSlotsBefore) << "no cell left behind";
        EXPECT_EQ(patternTable.usedSources, c.usedSlotsBefore ? 2 : 1);
        // Entry 0 is for patterns in own memory and entry 1 may belong to the archive, so a leaked
        // bitmap entry would show from 2 on.
        for (int j = 2; j < PATTERN_SOURCES; j++) EXPECT_EQ(patternTable.sources[j].refCount, 0) << "entry " << j;
    }
}

TEST_F(BitmapTest, NoSourceEntryFreeIsTooManyPatterns) {
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}});
    // Each registration takes a source entry of its own, even for the same archive bytes. With
    // entry 0 reserved, 31 of them use up the entries while nearly all slots are still free.
    for (int n = 0; n < 31; n++) ASSERT_EQ(PatEntryDARMemory(n, 1, ArchiveResource, archive.data()), 1);
    AddResource(RT_BITMAP, MAKEINTRESOURCEA(600), PackedBitmap(16, 16, 0, CellNumber));
    EXPECT_EQ(PatEntryID(MAKEINTRESOURCEA(600), 0, 0, -1), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           LumenBox(std::string("PatEntryID(#600): 登録パターンが多すぎます") + kTellAuthor)});
    EXPECT_EQ(patternTable.usedSlots, 31);
}

// Bitmap cells lie in read-only memory: locking one takes it into own memory
// first, with a canvas of the cell's size. A write into the resource would
// crash the test.
TEST_F(BitmapTest, LockingACellCopiesItOutOfTheResource) {
    for (int transparent : {-1, 0}) {
        SCOPED_TRACE(transparent == -1 ? "no transparent colour" : "transparent 0");
        PatResetStore();
        AddResource(RT_BITMAP, MAKEINTRESOURCEA(700), PackedBitmap(64, 32, 0, CellNumber));
        ASSERT_EQ(PatEntryID(MAKEINTRESOURCEA(700), 16, 16, transparent), 0);
        // Remembered before the lock, because locking moves the pattern to entry 0.
        int entry = patternTable.slots[5].source;
        PatternCanvas canvas;
        ASSERT_EQ(PatLock(&canvas, 5), 1);
        const Pattern& p = patternTable.slots[5];
        EXPECT_EQ(p.source, 0);
        // Eight cells shared the bitmap, and the locked one has let go of it.
        EXPECT_EQ(patternTable.sources[entry].refCount, 7);
        EXPECT_EQ(canvas.width, 16);
        EXPECT_EQ(canvas.height, 16);
        // Changes column 3 in all 16 rows, so the check below does not depend on which way the
        // rows run.
        for (int y = 0; y < 16; y++) canvas.bits[canvas.origin + y * canvas.pitch + 3] = 99;
        ASSERT_EQ(PatUnlock(&canvas, 5), 1);
        // Unlocking has encoded the canvas into a new image. p refers to the slot itself and so
        // sees that image.
        std::vector<uint8_t> shown = DecodeRuns(p.image, 16, 16, p.pitch, 0);
        for (int r = 0; r < 16; r++) {
            EXPECT_EQ(shown[r * 16 + 3], 99) << "row " << r;
            // Column 4 was not drawn on and must still hold the 6 copied from the resource.
            EXPECT_EQ(shown[r * 16 + 4], 6) << "row " << r;
        }
        std::vector<uint8_t> neighbour = DecodeRuns(patternTable.slots[4].image, 16, 16, patternTable.slots[4].pitch,
                                                    0);
        EXPECT_EQ(neighbour, std::vector<uint8_t>(256, 5)) << "the cell beside it is untouched";
        EXPECT_EQ(patternTable.slots[4].raw[3], 5) << "and so is the bitmap";
    }
}

// A pattern made without a colour table borrows the table of the highest
// pattern: from a bitmap cell only the colours its bitmap holds (the bytes
// after them are pixels, or past the resource); the rest are black.
TEST_F(BitmapTest, ANewPatternBorrowsOnlyTheColoursABitmapHolds) {
    struct Case {
        int coloursUsed, held;
    } cases[] = {{16, 16}, {2, 2}, {0, 256}};
    int id = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coloursUsed);
        PatResetStore();
        // Pixels of 0xEE give away a read past the colour table. With 2 colours, entries 2 to 65
        // would come out as 0xEE bytes instead of black.
        std::vector<uint8_t> bitmap = PackedBitmap(16, 16, c.coloursUsed, [](int, int) { return (uint8_t)0xEE; });
        AddResource(RT_BITMAP, MAKEINTRESOURCEA(++id), bitmap);
        ASSERT_EQ(PatEntryID(MAKEINTRESOURCEA(id), 16, 16, -1), 0);  // the cell takes slot 0
        int n = PatCreate(-1, 4, 4, 0, -1);
        ASSERT_EQ(n, 1);
        const uint8_t* header = static_cast<const uint8_t*>(patternTable.slots[n].header);
        uint32_t distance;
        // The first four bytes of a header give the distance from its start to the colour table.
        std::memcpy(&distance, header, 4);
        const uint8_t* table = header + distance;
        for (int i = 0; i < 256; i++) {
            std::vector<int> got = {table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]};
            // Colour i of the bitmap has blue i and zeros elsewhere, so a borrowed entry can be
            // told by its index.
            std::vector<int> want = {i < c.held ? i : 0, 0, 0, 0};
            ASSERT_EQ(got, want) << "colour " << i;
        }
    }
}

}  // namespace

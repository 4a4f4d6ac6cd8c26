// Canvases on patterns, blank patterns, and the rectangle primitives.
#include <cstring>
#include "pattern_fixture.h"
#include "platform/desktop/platform_knobs.h"

namespace {

using CanvasTest = StoreTest;

// The cast wraps: column 250 of row 1 gives 260, stored as 4. Column 10 of row 0 holds 10, so the
// 7 written there later is a real change.
uint8_t ByColumn(int x, int r) { return static_cast<uint8_t>(x + 10 * r); }

TEST_F(CanvasTest, APatternWithoutTransparencyIsEditedInItsDARImage) {
    RecordSpec background;
    // 644 is the 4 bytes that head a row's single run plus its 640 pixels.
    background.width = 640, background.height = 480, background.pitch = 644;
    background.rows = SingleRunRows(640, 480, 644, ByColumn);
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}, background});
    ASSERT_EQ(PatEntryDARMemorySized(0, 4, ArchiveFile, GlobalCopy(archive), archive.size()), 2);
    // Counted after the archive's own block exists, so the comparison at the end measures the lock
    // and unlock alone.
    int blocks = PlatformLiveGlobalBlocks();

    PatternCanvas canvas;
    ASSERT_EQ(PatLock(&canvas, 1), 1);
    const Pattern& p = patternTable.slots[1];
    EXPECT_EQ(canvas.bits, p.image);
    // The origin steps over the 4 bytes that head the run, so pixel x of row r lies at 4 + r * 644
    // + x. Row 0, column 10 is therefore byte 14 of the image.
    EXPECT_EQ(canvas.origin, 4);
    EXPECT_EQ(canvas.pitch, 644);
    EXPECT_EQ(canvas.width, 640);
    EXPECT_EQ(canvas.height, 480);
    EXPECT_EQ(canvas.clipRight, 640);
    EXPECT_EQ(canvas.clipBottom, 480);
    canvas.bits[canvas.origin + 0 * canvas.pitch + 10] = 7;
    EXPECT_EQ(p.image[14], 7) << "canvas row 0 is the bottom stored row";
    // Taken before the unlock, because the unlock gets a pointer to the canvas and could change
    // it.
    PatternCanvas copy = canvas;
    EXPECT_EQ(PatUnlock(&canvas, 1), 1);
    EXPECT_EQ(std::memcmp(&copy, &canvas, sizeof canvas), 0) << "the canvas record is left as it was";
    EXPECT_EQ(PlatformLiveGlobalBlocks(), blocks) << "nothing allocated";
    EXPECT_EQ(p.raw, nullptr);
}

// Only slot 0 is filled. Slot 1 is inside the table but empty, 2048 is the first index past its
// end, and -1 and 5000 lie well outside.
TEST_F(CanvasTest, LockAndUnlockRefuseWhatIsNotThere) {
    ASSERT_EQ(PatCreate(0, 4, 4, 1, -1), 0);
    PatternCanvas canvas = {};
    for (int n : {-1, 1, 2048, 5000}) {
        EXPECT_EQ(PatLock(&canvas, n), 0) << n;
        EXPECT_EQ(PatUnlock(&canvas, n), 0) << n;
    }
    // A canvas on neither of the pattern's images.
    uint8_t elsewhere[64];
    // The unlock tells which image was edited from this pointer, so one that matches neither must
    // give 0 and leave every byte of the slot alone.
    canvas.bits = elsewhere;
    Pattern before = patternTable.slots[0];
    EXPECT_EQ(PatUnlock(&canvas, 0), 0);
    EXPECT_EQ(std::memcmp(&before, &patternTable.slots[0], sizeof before), 0);
}

// Each refused case changes one property of the accepted 8-bit, uncompressed 5 x 3 picture: the
// depth, the compression, the sign of the height (a top-down picture) or the width.
TEST_F(CanvasTest, CanvasFromDibTakesOnlyBottomUpEightBitPictures) {
    struct Case {
        int bits, compression, width, height;
        bool accepted;
    } cases[] = {
        {8, 0, 5, 3, true}, {4, 0, 5, 3, false}, {8, 1, 5, 3, false}, {8, 0, 5, -3, false}, {8, 0, 0, 3, false},
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER header = {};
        header.biSize = 40;
        header.biWidth = c.width;
        header.biHeight = c.height;
        header.biBitCount = static_cast<WORD>(c.bits);
        header.biCompression = static_cast<DWORD>(c.compression);
        uint8_t pixels[8];
        PatternCanvas canvas = {};
        // A marker value, so that a refusal which had already started filling in the canvas would
        // show.
        canvas.width = 99;
        EXPECT_EQ(CanvasFromDib(&canvas, &header, pixels), c.accepted ? 1 : 0)
            << c.bits << " bits, compression " << c.compression << ", " << c.width << " x " << c.height;
        if (c.accepted) {
            EXPECT_EQ(canvas.bits, pixels);
            // Five pixels are padded to 8 bytes a row. The top row is stored last, at 2 * 8 = 16,
            // and a pitch of -8 walks from there down the picture.
            EXPECT_EQ(canvas.origin, 16);
            EXPECT_EQ(canvas.pitch, -8);
            EXPECT_EQ(canvas.clipRight, 5);
            EXPECT_EQ(canvas.clipBottom, 3);
        } else {
            EXPECT_EQ(canvas.width, 99) << "a refused canvas is untouched";
        }
    }
}

TEST_F(CanvasTest, CreatedPatternsTakeTheHighestColourTable) {
    for (int n = 0; n < 5; n++) ASSERT_EQ(PatCreate(n, 4, 4, 1, -1), n);
    // The colour table follows the 40-byte bitmap header and takes 256 * 4 = 1024 bytes. Only slot
    // 4 gets the marked table, so a match later shows which slot lent it.
    uint8_t* table4 = static_cast<uint8_t*>(patternTable.slots[4].header) + 40;
    for (int i = 0; i < 1024; i++) table4[i] = static_cast<uint8_t>(i ^ 0x5A);

    // Slot -1 leaves the choice to the store, which ends up at 5 because 0 to 4 are taken.
    ASSERT_EQ(PatCreate(-1, 16, 16, 3, -1), 5);
    const Pattern& p = patternTable.slots[5];
    EXPECT_EQ(patternTable.usedSlots, 6);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(p.header) + 40, table4, 1024), 0);
    EXPECT_EQ(p.pitch, 20) << "one run per row";
    EXPECT_EQ(DecodeRuns(p.image, 16, 16, p.pitch, 0), std::vector<uint8_t>(256, 3));
    EXPECT_EQ(p.source, 0);
    // Created patterns all share source entry 0, which counts one reference for each of the six.
    EXPECT_EQ(patternTable.sources[0].refCount, 6);
    EXPECT_EQ(patternTable.sources[0].kind, OwnMemory);

    // Over the very slot that lends the table: it is copied before the slot goes.
    ASSERT_EQ(PatCreate(5, 2, 2, 0, -1), 5);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(patternTable.slots[5].header) + 40, table4, 1024), 0);
    // Replacing slot 5 gives up one reference and takes another, so the count stays at 6.
    EXPECT_EQ(patternTable.sources[0].refCount, 6);
}

// Creating in slot 10 lifts usedSlots from 4 to 11, which brings slots 4 to 9 into the used range.
// Stale headers there would then pass for patterns, so they must be cleared.
TEST_F(CanvasTest, CreatingAboveTheTopClearsTheSlotsBetween) {
    for (int n = 0; n < 4; n++) ASSERT_EQ(PatCreate(n, 4, 4, 1, -1), n);
    static uint8_t stale[64];
    for (int n = 4; n < 10; n++) patternTable.slots[n].header = stale;  // what lies above usedSlots is not a pattern
    PatternCanvas canvas;
    ASSERT_EQ(PatCreateLocked(&canvas, 10, 5, 3, nullptr, -1, 0), 10);
    EXPECT_EQ(patternTable.usedSlots, 11);
    for (int n = 4; n < 10; n++) EXPECT_EQ(patternTable.slots[n].header, nullptr) << "slot " << n;
    const Pattern& p = patternTable.slots[10];
    EXPECT_EQ(p.image, nullptr) << "no DAR image while the canvas is open";
    EXPECT_EQ(canvas.bits, p.raw);
    // This canvas lies on the raw image, whose rows of 5 pixels are padded to 8 bytes: three rows
    // make 24 bytes, and the top one starts at byte 16.
    EXPECT_EQ(canvas.origin, 16);
    EXPECT_EQ(canvas.pitch, -8);
    for (int i = 0; i < 24; i++) EXPECT_EQ(p.raw[i], 0) << "fill -1 leaves zero pixels, byte " << i;
    // 16 + 2 * -8 + 1 = 1, the second byte of the raw image. The next write lands at 16 + 4 = 20,
    // in the top row.
    canvas.bits[canvas.origin + 2 * canvas.pitch + 1] = 8;  // row 2 from the top: the bottom row
    canvas.bits[canvas.origin + 0 * canvas.pitch + 4] = 6;
    // The unlock builds the DAR image from the raw one. The reference p still names the slot, so
    // it sees the new pointer.
    EXPECT_EQ(PatUnlock(&canvas, 10), 1);
    ASSERT_NE(p.image, nullptr);
    std::vector<uint8_t> shown = DecodeRuns(p.image, 5, 3, p.pitch, 0);
    // Decoded rows are packed 5 bytes apart with the bottom row first, so the bottom edit is at 1
    // and the top one at 2 * 5 + 4 = 14.
    EXPECT_EQ(shown[1], 8);
    EXPECT_EQ(shown[2 * 5 + 4], 6);
}

TEST_F(CanvasTest, CreateRefusesWhatCannotBeAPattern) {
    ASSERT_EQ(PatCreate(0, 4, 4, 1, -1), 0);
    PatternCanvas canvas;
    struct Case {
        int n, width, height;
    } cases[] = {{2048, 4, 4}, {0, 0, 4}, {0, 4, -1}, {1, 40000, 1}};
    for (const Case& c : cases) {
        // Slot 2048 is past the end of the table and cannot be read, so slot 0 is watched in its
        // place.
        Pattern before = patternTable.slots[c.n < 2048 ? c.n : 0];
        EXPECT_EQ(PatCreateLocked(&canvas, c.n, c.width, c.height, nullptr, 0, -1), -1)
            << "slot " << c.n << ", " << c.width << " x " << c.height;
        EXPECT_EQ(std::memcmp(&before, &patternTable.slots[c.n < 2048 ? c.n : 0], sizeof before), 0);
    }
    EXPECT_EQ(PatCreate(2048, 4, 4, 0, -1), -1);
    // Makes the next allocation fail. The create must then leave usedSlots and the reference count
    // at 1, as if it had never begun.
    PlatformFailAllocation(1);
    EXPECT_EQ(PatCreate(-1, 4, 4, 0, -1), -1);
    EXPECT_EQ(patternTable.usedSlots, 1);
    EXPECT_EQ(patternTable.sources[0].refCount, 1);
    EXPECT_TRUE(Boxes().empty());
}

// A created pattern holds both a raw and a DAR image, and the lock hands out the DAR one. The
// unlock has to carry the edit over to the raw image, or the next rebuild would lose it.
TEST_F(CanvasTest, AnOwnPatternsRawImageFollowsEditsToItsDARImage) {
    ASSERT_EQ(PatCreate(0, 4, 2, 5, -1), 0);
    PatternCanvas canvas;
    ASSERT_EQ(PatLock(&canvas, 0), 1);
    ASSERT_EQ(canvas.bits, patternTable.slots[0].image);
    canvas.bits[canvas.origin + 1 * canvas.pitch + 2] = 77;  // stored row 1, the top row
    ASSERT_EQ(PatUnlock(&canvas, 0), 1);
    // Raw rows here are 4 bytes with no padding, so row 1, column 2 is byte 6.
    EXPECT_EQ(patternTable.slots[0].raw[4 + 2], 77) << "raw row 1 holds the edit";
    PatRebuildDAR(0);  // and a rebuild from the raw image keeps it
    EXPECT_EQ(DecodeRuns(patternTable.slots[0].image, 4, 2, patternTable.slots[0].pitch, 0)[4 + 2], 77);
}

TEST_F(CanvasTest, DropRawOnlyForArchivePatternsWithARawImage) {
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}});
    ASSERT_EQ(PatEntryDARMemory(0, 1, ArchiveResource, archive.data()), 1);
    ASSERT_EQ(PatCreate(1, 4, 4, 1, -1), 1);
    EXPECT_EQ(PatDropRaw(0), 0) << "no raw image";
    EXPECT_EQ(PatDropRaw(1), 0) << "own memory";
    EXPECT_EQ(PatDropRaw(2), 0) << "empty";
    // Gives slot 0 a raw image, the one thing it lacked for PatDropRaw to accept it.
    ASSERT_EQ(PatAllocRaw(archive.data() + 12, 0, 0), 1);
    EXPECT_EQ(PatDropRaw(0), 1);
    // Dropping the raw image points the header back into the archive, 8 bytes from its start,
    // where registration puts it.
    EXPECT_EQ(patternTable.slots[0].header, archive.data() + 8);
    EXPECT_EQ(patternTable.slots[0].raw, nullptr);
}

TEST_F(CanvasTest, BlockFillAndCopyWalkRowsByTheirPitch) {
    uint8_t memory[32];
    std::memset(memory, 0xAA, sizeof memory);
    // With a pitch of -8 the three rows start at bytes 20, 12 and 4, so the fill stays inside the
    // 32 bytes.
    uint8_t* dst = memory + 20;
    // Only the low byte of the colour counts: 0x1234 fills with 0x34.
    BlockFill(dst, -8, 6, 3, 0x1234);
    // Runs over all 32 bytes, so the 2-byte gaps between the rows and both ends are checked for
    // stray writes.
    for (int i = -20; i < 12; i++) {
        bool inside = (i >= 0 && i < 6) || (i >= -8 && i < -2) || (i >= -16 && i < -10);
        EXPECT_EQ(dst[i], inside ? 0x34 : 0xAA) << "byte " << i << " from the destination";
    }

    uint8_t src[3][7];
    for (int r = 0; r < 3; r++)
        for (int x = 0; x < 7; x++) src[r][x] = static_cast<uint8_t>(10 * r + x);
    // Two bytes wider than the source: columns 0 and 8 stay zero unless the copy strays sideways.
    uint8_t out[3][9];
    std::memset(out, 0, sizeof out);
    // Starting at the last row with pitch -9 puts source row 0 in row 2 and source row 2 in row 0.
    BlockCopy(&out[2][1], -9, &src[0][0], 7, 7, 3);  // rows turned upside down
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(out[r][0], 0);
        EXPECT_EQ(out[r][8], 0);
        for (int x = 0; x < 7; x++) EXPECT_EQ(out[r][x + 1], src[2 - r][x]) << "row " << r << ", column " << x;
    }
}

}  // namespace

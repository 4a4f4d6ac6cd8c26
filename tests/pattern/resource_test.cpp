// Archives held as program resources, and decoding DAR images into raw
// images for editing: resource memory is never written.
#include <cstring>
#include "pattern_fixture.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_kernel.h"

namespace {

using ResourceTest = StoreTest;

// A 5 x 3 flake with transparent colour 0, rows bottom first.
RecordSpec Flake() {
    RecordSpec r;
    r.width = 5, r.height = 3, r.pitch = 12, r.transparent = 0, r.hotX = 2, r.hotY = 1;
    // Each row's runs must add up to the width, so a row ending in transparent pixels closes with
    // a run that only skips: 1 + 2 + 2 = 5. The middle row fills its pitch exactly, with 4 bytes
    // of run word, 5 pixels and 3 of padding.
    r.rows = Concat(
        {RunRow(12, {{1, {4, 4}}, {2}}), RunRow(12, {{0, {3, 3, 3, 3, 3}}}), RunRow(12, {{2, {6}}, {2}})});
    return r;
}
const std::vector<uint8_t> kFlakeShown = {0, 4, 4, 0, 0, 3, 3, 3, 3, 3, 0, 0, 6, 0, 0};

TEST_F(ResourceTest, AnArchiveResourceRegistersWithItsHandle) {
    HMODULE program = GetModuleHandleA(nullptr);
    AddResource(RT_RCDATA, "SNOW", MakeArchive(1, {RecordSpec{}, Flake()}));
    HGLOBAL handle = reinterpret_cast<HGLOBAL>(1);
    // Four slots are offered but the archive has two records, so the result is 2. The lower-case
    // name also shows that the lookup ignores case.
    ASSERT_EQ(PatEntryDAR(0, 4, program, "snow", RT_RCDATA, &handle), 2);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(patternTable.storeModule, program);
    const PatternSource& e = patternTable.sources[patternTable.slots[0].source];
    EXPECT_EQ(e.kind, ArchiveResource);
    EXPECT_EQ(e.resource, handle);
    EXPECT_EQ(patternTable.slots[1].hotX, 2);

    // Resources that are not there: the name, or "#" and the number.
    struct Case {
        const char* name;
        std::string box;
    } cases[] = {
        {"RAIN", LumenBox(std::string("RAIN: ﾘｿｰｽが見つかりません") + kTellAuthor)},
        {MAKEINTRESOURCEA(12), LumenBox(std::string("#12: ﾘｿｰｽが見つかりません") + kTellAuthor)},
    };
    for (const Case& c : cases) {
        PlatformClearMessageBoxes();
        // A value other than null, so that the check below proves the failed call cleared the
        // handle.
        handle = reinterpret_cast<HGLOBAL>(1);
        EXPECT_EQ(PatEntryDAR(5, 1, program, c.name, RT_RCDATA, &handle), 0);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    }
    PlatformClearMessageBoxes();
    // Slot 2047 takes the first record and no slot is left for the second: one pattern stays
    // registered, and the box reports the rest. A null handle pointer is accepted.
    EXPECT_EQ(PatEntryDAR(2047, 2, program, "SNOW", RT_RCDATA, nullptr), 1);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{LumenBox(std::string("PatEntryDAR: 登録パターンが多すぎます") + kTellAuthor)});
}

TEST_F(ResourceTest, AResourceIsHeldToItsOwnSize) {
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}, Flake()});
    // The last row keeps 8 of its 12 bytes, so the second record no longer fits in the resource
    // and registration ends after the first.
    archive.resize(archive.size() - 4);  // the flake's top row cut short
    AddResource(RT_RCDATA, "CUT", archive);
    EXPECT_EQ(PatEntryDAR(0, 4, GetModuleHandleA(nullptr), "CUT", RT_RCDATA, nullptr), 1);
    EXPECT_EQ(patternTable.usedSlots, 1);
}

TEST_F(ResourceTest, MakeRawDecodesTheDrawnRowsIntoTheTopRows) {
    RecordSpec partly = Flake();
    partly.drawHeight = 2;  // the top two stored rows are drawn
    std::vector<uint8_t> archive = MakeArchive(1, {Flake(), partly});
    ASSERT_EQ(PatEntryDARMemory(0, 2, ArchiveResource, archive.data()), 2);
    for (int n : {0, 1}) {
        SCOPED_TRACE(n == 0 ? "all rows drawn" : "two rows drawn");
        ASSERT_EQ(PatMakeRaw(n), 1);
        const Pattern& p = patternTable.slots[n];
        ASSERT_NE(p.raw, nullptr);
        // The raw image's colour table follows its 40-byte header, and the archive's palette
        // starts at byte 12. Both hold 256 entries of 4 bytes.
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(p.header) + 40, archive.data() + 12, 1024), 0)
            << "the archive's colours";
        std::vector<uint8_t> raw;
        // Raw rows of 5 pixels are 8 bytes apart, so the three padding bytes of each are left out
        // of the comparison.
        for (int r = 0; r < 3; r++) raw.insert(raw.end(), p.raw + r * 8, p.raw + r * 8 + 5);
        std::vector<uint8_t> expect = kFlakeShown;
        if (n == 1) {  // stored rows 1 and 2 land in the top rows; the bottom row keeps the transparent index
            expect = {0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 0, 0, 6, 0, 0};
        }
        EXPECT_EQ(raw, expect);
        EXPECT_EQ(p.image, archive.data() + RowsOffset(1, {Flake(), partly}, n))
            << "the DAR image stays in the archive";
        EXPECT_EQ(PatMakeRaw(n), 1) << "a second call keeps the raw image";
    }
    // Slot 2 was never filled and -1 is outside the table; both give 0.
    EXPECT_EQ(PatMakeRaw(2), 0);
    EXPECT_EQ(PatMakeRaw(-1), 0);
}

TEST_F(ResourceTest, ATransparentPatternIsEditedInARawImageAndReencoded) {
    AddResource(RT_RCDATA, "FLAKE", MakeArchive(1, {Flake()}));
    ASSERT_EQ(PatEntryDAR(0, 1, GetModuleHandleA(nullptr), "FLAKE", RT_RCDATA, nullptr), 1);
    const uint8_t* resourceImage = patternTable.slots[0].image;
    PatternCanvas canvas;
    ASSERT_EQ(PatLock(&canvas, 0), 1);
    const Pattern& p = patternTable.slots[0];
    EXPECT_EQ(canvas.bits, p.raw);
    // The canvas counts y from the top while raw rows run bottom first. The top row of three
    // starts at 2 * 8 = 16, and a pitch of -8 steps down the picture.
    EXPECT_EQ(canvas.origin, 16);
    EXPECT_EQ(canvas.pitch, -8);
    canvas.bits[canvas.origin + 0 * canvas.pitch + 0] = 9;  // top left
    ASSERT_EQ(PatUnlock(&canvas, 0), 1);
    EXPECT_EQ(p.source, 0) << "into own memory";
    EXPECT_NE(p.image, resourceImage);
    std::vector<uint8_t> expect = kFlakeShown;
    // Row 2 is the top one in bottom-first order, so its first pixel is at 2 * 5 + 0 = 10.
    expect[10] = 9;
    EXPECT_EQ(DecodeRuns(p.image, 5, 3, p.pitch, 0), expect);
}

TEST_F(ResourceTest, AnOpaqueResourcePatternIsCopiedBeforeItsCanvasOpens) {
    AddResource(RT_RCDATA, "SKY", MakeArchive(1, {RecordSpec{}}));
    ASSERT_EQ(PatEntryDAR(0, 1, GetModuleHandleA(nullptr), "SKY", RT_RCDATA, nullptr), 1);
    const uint8_t* resourceImage = patternTable.slots[0].image;
    PatternCanvas canvas;
    ASSERT_EQ(PatLock(&canvas, 0), 1);
    const Pattern& p = patternTable.slots[0];
    // Source 0 marks a pattern in its own memory. The image had to leave the resource before a
    // writable canvas could be handed out.
    EXPECT_EQ(p.source, 0);
    EXPECT_EQ(canvas.bits, p.image);
    EXPECT_NE(canvas.bits, resourceImage);
    canvas.bits[canvas.origin + 1 * canvas.pitch + 3] = 1;  // would crash inside the resource
    ASSERT_EQ(PatUnlock(&canvas, 0), 1);
    EXPECT_EQ(DecodeRuns(p.image, 4, 2, p.pitch, 0), (std::vector<uint8_t>{7, 7, 7, 7, 7, 7, 7, 1}));
    // The same pixel in the resource: 8 for one row, 4 for the run word and x = 3. It still reads
    // 7, so the edit went to the copy.
    EXPECT_EQ(resourceImage[4 + 8 + 3], 7);

    // Without memory for the copy the lock is refused and the pattern stays.
    AddResource(RT_RCDATA, "SKY2", MakeArchive(1, {RecordSpec{}}));
    ASSERT_EQ(PatEntryDAR(1, 1, GetModuleHandleA(nullptr), "SKY2", RT_RCDATA, nullptr), 1);
    PlatformFailAllocation(1);
    EXPECT_EQ(PatLock(&canvas, 1), 0);
    // A source other than 0 means that the slot still points into its archive, so the failed copy
    // left it as it was.
    EXPECT_NE(patternTable.slots[1].source, 0);
}

TEST_F(ResourceTest, UnlockingAnEditedArchiveImageRefreshesItsRawImage) {
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}});
    // The store takes over this block, unlike the resource cases, and may write to it. That is why
    // the canvas below opens on the archive image itself.
    ASSERT_EQ(PatEntryDARMemorySized(0, 1, ArchiveFile, GlobalCopy(archive), archive.size()), 1);
    ASSERT_EQ(PatMakeRaw(0), 1);
    PatternCanvas canvas;
    ASSERT_EQ(PatLock(&canvas, 0), 1);
    // The canvas opens on the DAR image although a raw one exists, so the raw copy is out of date
    // after the edit until PatUnlock decodes it again.
    ASSERT_EQ(canvas.bits, patternTable.slots[0].image);
    canvas.bits[canvas.origin + 2] = 42;  // stored row 0
    ASSERT_EQ(PatUnlock(&canvas, 0), 1);
    const Pattern& p = patternTable.slots[0];
    ASSERT_NE(p.raw, nullptr);
    EXPECT_EQ(p.raw[2], 42) << "raw row 0 (the bottom row) decoded again";
    EXPECT_EQ(p.source, 1) << "still the archive's";
}

}  // namespace

// Registering DAR archives: what each slot receives, the limits, refusals
// that leave the table as it was, and archives that lie about their length
// or their runs.
#include <cstring>
#include <memory>
#include "pattern_fixture.h"
#include "platform/desktop/platform_knobs.h"
#include "support/saver_fixture.h"

namespace {

// These texts are compared as part of whole message boxes, so they must match the program's
// wording byte for byte.
const std::string kTooMany = "登録パターンが多すぎます";
const std::string kNoMemory = "メモリ不足です";
const std::string kOpenFailed = "ファイルのオープンに失敗しました";
const std::string kUnknownVersion = "DARが未知のバージョンです。新しいLumenを入手してください";

using DarTest = StoreTest;

// A copy of the whole table, to show that a refusal changed nothing.
std::unique_ptr<PatternTable> Snapshot() {
    // The bytes are copied with memcpy, padding included, because Unchanged compares with memcmp
    // and a memberwise copy need not keep the padding.
    auto copy = std::make_unique<PatternTable>();
    std::memcpy(copy.get(), &patternTable, sizeof patternTable);
    return copy;
}
// Pointers are compared by address only, so a change inside a block that a slot points to does not
// show here.
bool Unchanged(const PatternTable& before) { return std::memcmp(&before, &patternTable, sizeof before) == 0; }

// The version and the header length L decide which fields a record carries. Where it has no hot
// spot or drawn height, the slot falls back to hot spot 0, 0 and the full height.
TEST_F(DarTest, EachSlotTakesItsRecordsFields) {
    struct Case {
        const char* name;
        int version;
        int headerLength;
        // Stored as 16 bits and read as signed: 0xFFFF becomes -1, no transparent colour, while
        // 0x00FF stays 255.
        int transparentStored;
        int expectTransparent;
        // Also decides the drawn height: 1 when the field is read, otherwise the full height of 3.
        bool readsHotSpot;
    } cases[] = {
        {"version 0", 0, 0, 0xFFFF, -1, false},
        {"L = 10: two bytes skipped, no hot spot", 1, 10, 0xFFFF, -1, false},
        {"L = 14", 1, 14, 0x00FF, 255, true},
        {"L = 18: four more bytes skipped", 1, 18, 0x00FF, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatResetStore();
        RecordSpec first;  // 4 x 3 with one drawn row: the next record still lies 3 rows on
        first.width = 4, first.height = 3, first.pitch = 8, first.hotX = 3, first.hotY = -2, first.drawHeight = 1;
        first.transparent = c.transparentStored;
        first.headerLength = c.headerLength;
        RecordSpec second;
        second.width = 6, second.height = 2, second.pitch = 12, second.headerLength = c.headerLength;
        std::vector<RecordSpec> records = {first, second};
        std::vector<uint8_t> archive = MakeArchive(c.version, records);

        // Four slots are offered from slot 7 on, but the archive holds two records, so 7 and 8 are
        // filled.
        ASSERT_EQ(PatEntryDARMemorySized(7, 4, ArchiveResource, archive.data(), archive.size()), 2);
        const Pattern& p = patternTable.slots[7];
        EXPECT_EQ(p.header, archive.data() + 8);
        EXPECT_EQ(p.image, archive.data() + RowsOffset(c.version, records, 0));
        EXPECT_EQ(p.raw, nullptr);
        EXPECT_EQ(p.width, 4);
        EXPECT_EQ(p.height, 3);
        EXPECT_EQ(p.drawHeight, c.readsHotSpot ? 1 : 3);
        EXPECT_EQ(p.drawTop, 0);
        EXPECT_EQ(p.hotX, c.readsHotSpot ? 3 : 0);
        EXPECT_EQ(p.hotY, c.readsHotSpot ? -2 : 0);
        EXPECT_EQ(p.pitch, 8);
        EXPECT_EQ(p.transparent, c.expectTransparent);
        EXPECT_EQ(p.surface, nullptr);
        EXPECT_EQ(p.reserved, 0);
        const Pattern& q = patternTable.slots[8];
        // The second record is found by the first one's full height, 3 rows of 8 bytes. Stepping
        // by its single drawn row would land 16 bytes too early.
        EXPECT_EQ(q.image, archive.data() + RowsOffset(c.version, records, 1));
        EXPECT_EQ(q.width, 6);
        EXPECT_EQ(q.pitch, 12);
        EXPECT_EQ(p.source, q.source);
        const PatternSource& e = patternTable.sources[p.source];
        // One entry serves the whole archive and counts its two slots.
        EXPECT_EQ(e.refCount, 2);
        EXPECT_EQ(e.kind, ArchiveResource);
        EXPECT_EQ(e.base, archive.data());
        // usedSlots is one past the highest filled slot, 8 + 1, even though slots 0 to 6 are
        // empty.
        EXPECT_EQ(patternTable.usedSlots, 9);
        for (int n = 0; n < 7; n++) EXPECT_EQ(patternTable.slots[n].header, nullptr) << "slot " << n;
        // The slots point into the archive vector, which goes at the end of this pass, so the
        // table is emptied first.
        PatResetStore();
    }
}

// The call covers slots 0 to 3 but has records for 0 and 1 only. Slots 2 and 3 must survive, so
// the release has to follow the records found and not the count asked for.
TEST_F(DarTest, AnArchiveWithFewerRecordsLeavesTheRestOfTheRangeAlone) {
    ASSERT_EQ(PatCreate(2, 4, 4, 1, -1), 2);
    ASSERT_EQ(PatCreate(3, 4, 4, 1, -1), 3);
    void* keep2 = patternTable.slots[2].header;
    std::vector<uint8_t> archive = MakeArchive(1, std::vector<RecordSpec>(2));
    EXPECT_EQ(PatEntryDARMemory(0, 4, ArchiveResource, archive.data()), 2);
    EXPECT_EQ(patternTable.slots[2].header, keep2);
    EXPECT_EQ(patternTable.usedSlots, 4);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DarTest, TheSlotLimitCutsTheCountOnce) {
    TemporaryFolder folder;
    std::string path = folder.file("four.dar");
    WriteFixtureFile(path, MakeArchive(1, std::vector<RecordSpec>(4)));

    // 2046 + 4 would reach 2050, so the count is cut to the 2 slots left. The user sees one box,
    // not one for each record dropped.
    EXPECT_EQ(PatEntryDARFile(2046, 4, path.c_str()), 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{LumenBox("PatEntryDARFile: " + kTooMany + kTellAuthor)});
    EXPECT_EQ(patternTable.usedSlots, 2048);
    EXPECT_NE(patternTable.slots[2047].header, nullptr);
    // The reference count follows the two patterns registered, not the four in the file.
    EXPECT_EQ(patternTable.sources[patternTable.slots[2047].source].refCount, 2);

    PlatformClearMessageBoxes();
    // At 2048 no slot is left at all: the same report appears, and nothing is registered.
    EXPECT_EQ(PatEntryDARFile(2048, 1, path.c_str()), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{LumenBox("PatEntryDARFile: " + kTooMany + kTellAuthor)});

    // Memory archives are held to the table too, without a report of their own.
    PatResetStore();
    PlatformClearMessageBoxes();
    std::vector<uint8_t> archive = MakeArchive(1, std::vector<RecordSpec>(4));
    // From slot 2047 on there is room for one record. The next two calls start outside the table
    // and register nothing.
    EXPECT_EQ(PatEntryDARMemory(2047, 4, ArchiveResource, archive.data()), 1);
    EXPECT_EQ(PatEntryDARMemory(2048, 4, ArchiveResource, archive.data()), 0);
    EXPECT_EQ(PatEntryDARMemory(-1, 4, ArchiveResource, archive.data()), 0);
    EXPECT_EQ(patternTable.usedSlots, 2048);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DarTest, ASecondArchiveReleasesThePatternsOfTheFirst) {
    std::vector<uint8_t> two = MakeArchive(1, std::vector<RecordSpec>(2));
    std::vector<uint8_t> one = MakeArchive(0, {RecordSpec{}});
    // An archive of kind ArchiveFile is a global block that the store frees with its last pattern,
    // which is why each registration gets a copy of its own.
    ASSERT_EQ(PatEntryDARMemorySized(0, 2, ArchiveFile, GlobalCopy(two), two.size()), 2);
    // Takes slot 1 from the first archive, whose count drops from 2 to 1. Its block must stay,
    // because slot 0 still points into it.
    ASSERT_EQ(PatEntryDARMemorySized(1, 1, ArchiveFile, GlobalCopy(one), one.size()), 1);
    EXPECT_EQ(patternTable.sources[1].refCount, 1) << "the first archive keeps slot 0";
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks + 2);

    // Slot 0 was the first archive's last pattern: one block is freed and one added, so the total
    // does not move.
    ASSERT_EQ(PatEntryDARMemorySized(0, 1, ArchiveFile, GlobalCopy(one), one.size()), 1);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks + 2) << "the first archive's block goes with its last pattern";
    EXPECT_EQ(patternTable.slots[0].source, 1) << "its entry is taken again";
    EXPECT_EQ(patternTable.sources[1].refCount, 1);
    // Entry 0 for created patterns, entry 1 used again and entry 2 for the archive in slot 1.
    EXPECT_EQ(patternTable.usedSources, 3);
}

// The checks must all come before the first release. Slots 0, 1 and 3 are filled beforehand, so a
// refusal that had already let go of something would show in the snapshot.
TEST_F(DarTest, RefusalsLeaveTheTableAsItWas) {
    std::vector<uint8_t> good = MakeArchive(1, std::vector<RecordSpec>(2));
    ASSERT_EQ(PatEntryDARMemory(0, 2, ArchiveResource, good.data()), 2);
    ASSERT_EQ(PatCreate(3, 4, 4, 1, -1), 3);

    std::vector<uint8_t> badMagic = good;
    badMagic[4] = '7';
    std::vector<uint8_t> empty = MakeArchive(1, {});
    std::vector<uint8_t> version2 = good;
    // Byte 5 holds the version. 0 and 1 are known, and 2 is the one refusal in this table that the
    // user is told about.
    version2[5] = 2;
    std::vector<uint8_t> farPalette = good;  // colours would be sought 16 MB on
    // Byte 11 is the top byte of the little-endian offset at byte 8, so this adds 0x1000000 to it.
    farPalette[11] = 1;
    RecordSpec lying;
    // The bad record comes first. The sound one after it is not reached, so there is nothing to
    // register.
    lying.width = 0;
    std::vector<uint8_t> noWholeRecord = MakeArchive(1, {lying, RecordSpec{}});
    struct Case {
        const char* name;
        const std::vector<uint8_t>* archive;
        int first, count;
        std::vector<std::string> boxes;
    } cases[] = {
        {"wrong magic", &badMagic, 0, 2, {}},
        {"archive count 0", &empty, 0, 2, {}},
        {"caller count 0", &good, 0, 0, {}},
        {"negative caller count", &good, 0, -3, {}},
        {"version 2", &version2, 0, 2, {LumenBox("PatEntryDAR...: " + kUnknownVersion + kTellAuthor)}},
        {"no whole record", &noWholeRecord, 0, 2, {}},
        {"palette not right after its offset", &farPalette, 0, 2, {}},
        {"negative first slot", &good, -2, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformClearMessageBoxes();
        // Taken anew for each case, so a change is blamed on the case that made it.
        auto before = Snapshot();
        EXPECT_EQ(PatEntryDARMemorySized(c.first, c.count, ArchiveResource, c.archive->data(), c.archive->size()), 0);
        EXPECT_TRUE(Unchanged(*before));
        EXPECT_EQ(Boxes(), c.boxes);
    }
}

TEST_F(DarTest, WithNoSourceEntryFreeNothingIsReleased) {
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}});
    // Every call takes an entry of its own, even for the same archive: 31 calls and entry 0 fill
    // all 32.
    for (int n = 10; n < 41; n++) ASSERT_EQ(PatEntryDARMemory(n, 1, ArchiveResource, archive.data()), 1);
    ASSERT_EQ(patternTable.usedSources, 32);

    auto before = Snapshot();
    // Slot 0 and slot 41 are empty, so overwriting them frees no entry. The second call must also
    // leave usedSlots at 41 although it aimed just above it.
    EXPECT_EQ(PatEntryDARMemory(0, 1, ArchiveResource, archive.data()), 0);
    EXPECT_EQ(PatEntryDARMemory(41, 1, ArchiveResource, archive.data()), 0);
    EXPECT_TRUE(Unchanged(*before)) << "usedSlots " << patternTable.usedSlots;

    // Over the last pattern of an entry, the release itself frees one.
    int entry = patternTable.slots[25].source;
    // Slot 25 holds the only pattern of its entry. This call succeeds because the store allows for
    // the entry that the release will free.
    EXPECT_EQ(PatEntryDARMemory(25, 1, ArchiveResource, archive.data()), 1);
    EXPECT_EQ(patternTable.slots[25].source, entry);
    EXPECT_EQ(patternTable.usedSources, 32);
}

// Archives that lie: a record reaching past the end, or rows that are not
// sound runs, ends the registration; the whole records before it count.
TEST_F(DarTest, ARecordThatDoesNotFitEndsTheRegistration) {
    auto three = [] { return std::vector<RecordSpec>(3); };
    struct Case {
        const char* name;
        std::vector<RecordSpec> records;
        // A case uses at most one of the two cuts; records spoiled through add use neither.
        int cutBytes;   // taken off the end of the archive
        int cutToSize;  // or the archive cut to this size (0: not)
        int expect;
    };
    std::vector<Case> cases;
    // Spoils record k of three sound ones. Registration stops at the bad record, so the expected
    // count equals k, unless the change turns out to be allowed.
    auto add = [&](const char* name, int k, void (*change)(RecordSpec&), int expect) {
        std::vector<RecordSpec> records = three();
        change(records[k]);
        cases.push_back({name, records, 0, 0, expect});
    };
    std::vector<uint8_t> whole = MakeArchive(1, three());
    // Five bytes before the rows of record 1 is still within its header, so only record 0 is
    // whole.
    cases.push_back({"header of record 1 cut", three(), 0, static_cast<int>(RowsOffset(1, three(), 1)) - 5, 1});
    cases.push_back({"last row of record 2 one byte short", three(), 1, 0, 2});
    // The palette ends at byte 12 + 1024 = 1036, so at 500 bytes no record can follow.
    cases.push_back({"archive ends inside the palette", three(), 0, 500, 0});
    add(
        "pitch not a multiple of 4", 0, [](RecordSpec& r) { r.pitch = 6, r.rows = std::vector<uint8_t>(12, 0); }, 0);
    add(
        "width 0", 1, [](RecordSpec& r) { r.width = 0, r.rows = std::vector<uint8_t>(16, 0); }, 1);
    // 0x8000 is 32768, the first width too large for a signed 16-bit number.
    add(
        "width above 32767", 1, [](RecordSpec& r) { r.width = 0x8000, r.rows = std::vector<uint8_t>(16, 0); }, 1);
    // 0xFFFF read as a signed 16-bit number is -1.
    add(
        "height -1", 1,
        [](RecordSpec& r) {
            r.height = 0xFFFF, r.rows = {};
            r.rows.resize(16);
        },
        1);
    // The records are 2 rows high, so 3 is the first drawn height that is too large.
    add(
        "drawn rows above the height", 2, [](RecordSpec& r) { r.drawHeight = 3; }, 2);
    add(
        "drawn rows below 0", 2, [](RecordSpec& r) { r.drawHeight = 0xFFFF; }, 2);
    add(
        "header length below 8", 0, [](RecordSpec& r) { r.headerLength = 6; }, 0);
    // Header lengths 10, 14 and 18 are 4 apart and keep the rows aligned. 12 falls between them
    // and shifts the rows by 2 bytes.
    add(
        "rows not on a multiple of 4", 1, [](RecordSpec& r) { r.headerLength = 12; }, 1);
    // The two runs do cover the 4 pixels, 2 + 2. They are refused because a row without
    // transparency must be a single run, which lets a canvas address its pixels directly.
    add(
        "no transparent colour but two runs", 1,
        [](RecordSpec& r) {
            r.pitch = 16, r.rows = Concat({RunRow(16, {{0, {1, 2}}, {0, {3, 4}}}), RunRow(16, {{0, {1, 2, 3, 4}}})});
        },
        1);
    // The second row skips 1 pixel and copies 2, which makes 3 of the 4.
    add(
        "runs cover too little", 0,
        [](RecordSpec& r) {
            r.transparent = 0, r.rows = Concat({RunRow(8, {{0, {5, 5, 5, 5}}}), RunRow(8, {{1, {5, 5}}})});
        },
        0);
    // The first row skips 2 pixels and copies 3, which makes 5 where the width is 4.
    add(
        "runs cover too much", 0,
        [](RecordSpec& r) {
            r.transparent = 0, r.pitch = 12, r.rows = Concat({RunRow(12, {{2, {5, 5, 5}}}), RunRow(12, {{4}})});
        },
        0);
    add(
        "a run's pixels reach past the pitch", 1,
        [](RecordSpec& r) {
            r.transparent = 0, r.width = 8,
            r.rows = Concat({RunRow(8, {{4}, {4}}), RunRow(12, {{0, std::vector<uint8_t>(8, 5)}})});
            r.rows.resize(16);
        },
        1);
    // The puts stop a row at its first run that copies nothing, so only the
    // last run may: one before it would hide the pixels after it.
    add(
        "a run that copies nothing before the last", 1,
        [](RecordSpec& r) {
            r.transparent = 0, r.pitch = 12,
            r.rows = Concat({RunRow(12, {{1, {5, 5}}, {1}}), RunRow(12, {{1}, {0, {5, 5, 5}}})});
        },
        1);
    // The accepted counterpart: skip 1, copy 2, skip 1 makes 4, and a row that is one skip of 4 is
    // wholly transparent. All three records count.
    add(
        "the last run copies nothing", 1,
        [](RecordSpec& r) {
            r.transparent = 0, r.pitch = 12, r.rows = Concat({RunRow(12, {{1, {5, 5}}, {1}}), RunRow(12, {{4}})});
        },
        3);
    // Two empty runs use up the 8 bytes of the pitch without covering a pixel. The walk along a
    // row must therefore stop at the pitch and not wait for the width to be reached.
    add(
        "runs of nothing until the pitch ends", 2,
        [](RecordSpec& r) {
            r.transparent = 0, r.rows = Concat({RunRow(8, {{0}, {0}}), RunRow(8, {{4}})});
        },
        2);

    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> archive = MakeArchive(1, c.records);
        if (c.cutToSize) archive.resize(c.cutToSize);
        archive.resize(archive.size() - c.cutBytes);
        PatResetStore();
        // An exact-size copy: a read past its end is a read past the archive.
        std::vector<uint8_t> exact(archive);
        // Eight slots are offered, more than the three records, so the result depends on the
        // archive alone.
        EXPECT_EQ(PatEntryDARMemorySized(0, 8, ArchiveResource, exact.data(), exact.size()), c.expect);
        EXPECT_EQ(patternTable.usedSlots, c.expect);

        // From a file: the block stays exactly when something was registered.
        PatResetStore();
        std::string path = folder.file("lying.dar");
        WriteFixtureFile(path, archive);
        EXPECT_EQ(PatEntryDARFile(0, 8, path.c_str()), c.expect);
        // The reset above freed the block of the case before, so at most one block can be live
        // here.
        EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks + (c.expect > 0 ? 1 : 0));
        // A damaged archive ends the registration silently; the caller learns of it from the
        // count.
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(DarTest, FileFailuresAreReportedWithThePath) {
    TemporaryFolder folder;
    std::string missing = folder.file("missing.dar");
    EXPECT_EQ(PatEntryDARFile(0, 4, missing.c_str()), 0);
    // The 2 is the system error code for a file that was not found.
    EXPECT_EQ(Boxes(), std::vector<std::string>{LumenBox(missing + " -> 2: " + kOpenFailed)});

    std::string path = folder.file("good.dar");
    WriteFixtureFile(path, MakeArchive(1, std::vector<RecordSpec>(2)));
    PlatformClearMessageBoxes();
    // Armed after the file is written, so that it strikes while the archive is being loaded. This
    // report carries no error number, unlike the one for a failed open.
    PlatformFailAllocation(1);
    EXPECT_EQ(PatEntryDARFile(0, 4, path.c_str()), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{LumenBox(path + ": " + kNoMemory)});
    EXPECT_EQ(patternTable.usedSlots, 0);

    PlatformClearMessageBoxes();
    int size = 0;
    void* block = PatLoadFile(path.c_str(), &size);
    ASSERT_NE(block, nullptr);
    // 12 bytes and 1024 of colours come first, then 16 bytes of header and 2 rows of 8 for each
    // record: 1100 in all.
    EXPECT_EQ(size, 1036 + 2 * (16 + 16));
    // A block from PatLoadFile belongs to the caller until it is registered, and is given back
    // here.
    PatFreeFile(block);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DarTest, TheArchiveFileStaysUntilItsLastPatternGoes) {
    TemporaryFolder folder;
    std::string path = folder.file("LANTERNA.DAR");
    WriteFixtureFile(path, MakeArchive(1, std::vector<RecordSpec>(2)));
    ASSERT_EQ(PatEntryDARFile(0, 4, path.c_str()), 2);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks + 1);
    // The count drops from 2 to 1. The block must stay, because slot 1 still points into it.
    PatFree(0);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks + 1);
    PatFree(1);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks);
    // With the last pattern gone the entry is given up too, leaving entry 0 alone.
    EXPECT_EQ(patternTable.usedSources, 1);
}

}  // namespace

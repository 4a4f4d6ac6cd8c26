// The table's counters as patterns come and go, and the release of the
// memory behind them.
#include "pattern_fixture.h"
#include "platform/desktop/platform_knobs.h"

namespace {

// Shares StoreTest's reset and leak check, and adds a quick way to fill slots that hold no
// archive.
class TableTest : public StoreTest {
protected:
    // Occupies the given slots with blank own patterns.
    void Occupy(const std::vector<int>& slots) {
        // A successful PatCreate returns the slot number it was given. A failed assertion leaves
        // this helper but not the calling test.
        for (int n : slots) ASSERT_EQ(PatCreate(n, 4, 4, 1, -1), n);
    }
};

struct Step {
    int release;
    int usedSlotsAfter;
};

// usedSlots is one more than the highest occupied slot. In the first case, releasing 5 leaves it
// at 10 because 9 is still taken; later, releasing 6 drops it straight to 5, since slot 5 is
// already empty.
TEST_F(TableTest, UsedSlotsFollowsTheHighestOccupiedSlot) {
    struct Case {
        const char* name;
        std::vector<int> occupied;
        std::vector<Step> steps;
    } cases[] = {
        {"ten slots released from the middle and the top",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {{5, 10}, {9, 9}, {8, 8}, {7, 7}, {6, 5}, {4, 4}}},
        {"a gap below the top slot", {0, 1, 7}, {{7, 2}, {1, 1}, {0, 0}}},
        {"empty and out-of-range slots change nothing", {0, 3}, {{1, 4}, {-1, 4}, {2048, 4}, {4000, 4}, {3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each must start from an empty table.
        PatResetStore();
        Occupy(c.occupied);
        for (const Step& step : c.steps) {
            PatFree(step.release);
            EXPECT_EQ(patternTable.usedSlots, step.usedSlotsAfter) << "after releasing slot " << step.release;
            // With no slot in use, usedSlots - 1 would index before the table.
            if (patternTable.usedSlots > 0) {
                EXPECT_NE(patternTable.slots[patternTable.usedSlots - 1].header, nullptr)
                    << "slot usedSlots - 1 must be occupied";
            }
        }
    }
}

TEST_F(TableTest, UsedSourcesDropsOnlyWhenTheHighestEntryEmpties) {
    // Three one-record archives take entries 1, 2, 3; releasing them in
    // different orders lowers usedSources only from the top.
    struct Case {
        std::vector<int> releaseOrder;  // slots, one per archive
        std::vector<int> usedSourcesAfter;
    } cases[] = {
        {{2, 1, 0}, {3, 2, 1}},
        {{1, 2, 0}, {4, 2, 1}},
        {{0, 1, 2}, {4, 4, 1}},
    };
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}});
    for (const Case& c : cases) {
        PatResetStore();
        // The same bytes registered three times still take three entries. Entry 0 stands for own
        // memory, so usedSources goes from 1 to 4.
        for (int n = 0; n < 3; n++) ASSERT_EQ(PatEntryDARMemory(n, 1, ArchiveResource, archive.data()), 1);
        ASSERT_EQ(patternTable.usedSources, 4);
        // For the order 1, 2, 0: emptying entry 2 leaves the count at 4 because entry 3 is in use,
        // then emptying entry 3 passes over both and gives 2, and the last release gives 1.
        for (size_t i = 0; i < c.releaseOrder.size(); i++) {
            PatFree(c.releaseOrder[i]);
            EXPECT_EQ(patternTable.usedSources, c.usedSourcesAfter[i])
                << "releasing slot " << c.releaseOrder[i] << " as release " << i;
        }
    }
}

TEST_F(TableTest, AFreedEntryIsTakenAgainBeforeANewOne) {
    std::vector<uint8_t> archive = MakeArchive(1, {RecordSpec{}});
    for (int n = 0; n < 3; n++) ASSERT_EQ(PatEntryDARMemory(n, 1, ArchiveResource, archive.data()), 1);
    PatFree(1);  // entry 2 is free now, below the highest in use
    ASSERT_EQ(PatEntryDARMemory(5, 1, ArchiveResource, archive.data()), 1);
    EXPECT_EQ(patternTable.slots[5].source, 2);
    EXPECT_EQ(patternTable.sources[2].refCount, 1);
    // Reusing the gap leaves the count alone; a new entry would have made it 5.
    EXPECT_EQ(patternTable.usedSources, 4);
}

TEST_F(TableTest, ReleasingEverythingFreesEachArchiveBlockOnce) {
    std::vector<uint8_t> three = MakeArchive(1, std::vector<RecordSpec>(3));
    // Three slots share one entry and one block, so the block may go only with the last of them.
    // The store owns it from here on.
    ASSERT_EQ(PatEntryDARMemorySized(0, 3, ArchiveFile, GlobalCopy(three), three.size()), 3);
    std::vector<uint8_t> one = MakeArchive(0, {RecordSpec{}});
    ASSERT_EQ(PatEntryDARMemorySized(3, 1, ArchiveFile, GlobalCopy(one), one.size()), 1);
    // Slot 5 stays empty between them, so the release below also has to pass over a gap.
    Occupy({4, 6});
    ASSERT_EQ(patternTable.usedSlots, 7);
    ASSERT_GT(PlatformLiveGlobalBlocks(), liveBlocks);

    PatFreeFrom(0);
    EXPECT_EQ(patternTable.usedSlots, 0);
    // Entry 0 stays counted even in an empty store, with no references left.
    EXPECT_EQ(patternTable.usedSources, 1);
    EXPECT_EQ(patternTable.sources[0].refCount, 0);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks) << "archive blocks and own images all freed";
}

TEST_F(TableTest, FreeFromKeepsTheSlotsBelowIt) {
    Occupy({0, 1, 2, 5});
    PatFreeFrom(2);
    EXPECT_EQ(patternTable.usedSlots, 2);
    EXPECT_NE(patternTable.slots[1].header, nullptr);
    PatFreeFrom(-5);  // below 0 counts as 0
    EXPECT_EQ(patternTable.usedSlots, 0);
}

}  // namespace

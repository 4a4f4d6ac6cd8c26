// Global memory: flags, lock counts, resizing in place, the failure knob,
// stale handles.
#include <cstring>

#include "kernel_test_support.h"
#include "platform/win32/win32_kernel.h"
#include "support/reset_all.h"

namespace {

using GlobalMemory = KernelTest;

// The small sizes lie on and around the 8-byte boundary. A request for 0 bytes must still give a
// handle and an aligned address, and GlobalSize reports the size asked for, not a rounded one.
TEST_F(GlobalMemory, BlocksAreAlignedAndZeroedOnRequest) {
    for (size_t bytes : {0, 1, 3, 7, 8, 9, 1000, 307200}) {
        HGLOBAL fixed = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
        HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        ASSERT_NE(fixed, nullptr) << bytes << " bytes";
        ASSERT_NE(moveable, nullptr) << bytes << " bytes";
        for (HGLOBAL h : {fixed, moveable}) {
            auto* p = (unsigned char*)GlobalLock(h);
            EXPECT_EQ((uintptr_t)p % 8, 0u) << bytes << " bytes: address " << (void*)p;
            EXPECT_EQ(GlobalSize(h), bytes);
            for (size_t i = 0; i < bytes; i++) ASSERT_EQ(p[i], 0) << bytes << " bytes: byte " << i;
            GlobalUnlock(h);
            EXPECT_EQ(GlobalFree(h), nullptr);
        }
    }
    // Counts the blocks still allocated, so a free that only appeared to work would show here.
    EXPECT_EQ(PlatformLiveGlobalBlocks(), 0);
}

// A fixed block's handle can be used directly as a pointer. A moveable one has to go through
// GlobalLock, and GlobalHandle leads back from the address to the handle.
TEST_F(GlobalMemory, FixedHandleIsItsAddressAndMoveableIsNot) {
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 64);
    void* p = GlobalLock(fixed);
    EXPECT_EQ(p, (void*)fixed);
    EXPECT_EQ(GlobalHandle(p), fixed);

    HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 64);
    void* q = GlobalLock(moveable);
    EXPECT_NE(q, (void*)moveable);
    EXPECT_EQ(GlobalHandle(q), moveable);
    EXPECT_EQ(GlobalHandle((char*)q + 1), nullptr) << "only a block's start address has a handle";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    GlobalFree(fixed);
    GlobalFree(moveable);
}

// GlobalUnlock returns FALSE both when the last lock goes and when there was none to release. Only
// the last error tells these apart, so it is read straight after each call.
TEST_F(GlobalMemory, MoveableLocksCount) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    GlobalLock(h);
    GlobalLock(h);
    EXPECT_TRUE(GlobalUnlock(h)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "unlocked now";
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);
    GlobalFree(h);
}

TEST_F(GlobalMemory, StaleHandlesAreReportedNotTouched) {
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 32);
    HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 32);
    ASSERT_EQ(GlobalFree(fixed), nullptr);
    ASSERT_EQ(GlobalFree(moveable), nullptr);
    // The handles are used here purely as values; the layer must recognise them as freed without
    // reading the memory they stood for.
    for (HGLOBAL h : {fixed, moveable}) {
        // Cleared so that the error must come from this GlobalFree and not from the calls of the
        // previous round.
        SetLastError(0);
        EXPECT_EQ(GlobalFree(h), h) << "a second free gives the handle back";
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_EQ(GlobalSize(h), 0u);
        EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE), nullptr);
    }
    // A new moveable block never takes an old handle's value.
    HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 32);
    EXPECT_NE(next, moveable);
    GlobalFree(next);
    // Null is what a successful free returns, so freeing null counts as success.
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), 0);
}

// One resize from a block of one size to another. The in-place flag is about the address; when it
// is false the address is simply not checked.
struct ReAllocCase {
    const char* what;
    size_t from, to;
    UINT flags;
    bool succeeds;
    bool staysInPlace;
};

// Without GMEM_MOVEABLE in the flags a block may only use the room it already has. 100 bytes take
// up 104 when rounded to 8, so growing to 104 works and 4096 is refused. The rule follows the
// flags of the call and not the kind of block, so each case runs on both kinds.
TEST_F(GlobalMemory, ReAllocWithoutLeaveToMoveOnlyWhereItStands) {
    const ReAllocCase cases[] = {
        {"shrink", 100, 10, 0, true, true},
        {"same size", 100, 100, 0, true, true},
        {"grow into the block's slack", 100, 104, 0, true, true},
        {"grow past the block", 100, 4096, 0, false, true},
        {"grow past the block, moveable", 100, 4096, GMEM_MOVEABLE, true, false},
        {"shrink to nothing", 100, 0, 0, true, true},
    };
    for (const ReAllocCase& c : cases) {
        for (UINT kind : {GMEM_FIXED, GMEM_MOVEABLE}) {
            SCOPED_TRACE(std::string(c.what) + (kind == GMEM_FIXED ? " (fixed block)" : " (moveable block)"));
            HGLOBAL h = GlobalAlloc(kind, c.from);
            auto* p = (unsigned char*)GlobalLock(h);
            // Neighbouring bytes differ, so contents that were shifted or lost show up: byte 0 is
            // 1, byte 1 is 8, byte 2 is 15.
            for (size_t i = 0; i < c.from; i++) p[i] = (unsigned char)(i * 7 + 1);
            HGLOBAL r = GlobalReAlloc(h, c.to, c.flags);
            if (!c.succeeds) {
                EXPECT_EQ(r, nullptr);
                EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
                EXPECT_EQ(GlobalSize(h), c.from) << "a refused block keeps its size";
                EXPECT_EQ(GlobalLock(h), (void*)p) << "and its place";
                for (size_t i = 0; i < c.from; i++) ASSERT_EQ(p[i], (unsigned char)(i * 7 + 1)) << "byte " << i;
                GlobalFree(h);
                // The old block is still valid after a refusal and was freed just above through
                // its own handle; the checks below need the new one.
                continue;
            }
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(GlobalSize(r), c.to);
            auto* q = (unsigned char*)GlobalLock(r);
            if (c.staysInPlace) {
                EXPECT_EQ(q, p);
            }
            // Not asked of a fixed block, whose handle is its address and so changes when the
            // block moves.
            if (kind == GMEM_MOVEABLE) {
                EXPECT_EQ(r, h) << "a moveable block keeps its handle";
            }
            // Only the bytes common to both sizes are kept. Shrinking to 0 leaves none to compare,
            // but the handle is still live and has to be freed.
            for (size_t i = 0; i < std::min(c.from, c.to); i++)
                ASSERT_EQ(q[i], (unsigned char)(i * 7 + 1)) << "byte " << i;
            GlobalFree(r);
        }
    }
    EXPECT_EQ(PlatformLiveGlobalBlocks(), 0);
}

TEST_F(GlobalMemory, ReAllocZeroInitClearsTheGrownPart) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 24);
    // Fills all 24 bytes so that bytes 8 to 23 hold old data after the shrink. Without the
    // clearing they would come back as 0xAB.
    memset(GlobalLock(h), 0xAB, 24);
    ASSERT_EQ(GlobalReAlloc(h, 8, 0), h);
    ASSERT_EQ(GlobalReAlloc(h, 24, GMEM_ZEROINIT), h) << "back into its own slack";
    auto* p = (unsigned char*)GlobalLock(h);
    for (int i = 0; i < 24; i++) EXPECT_EQ(p[i], i < 8 ? 0xAB : 0) << "byte " << i;
    GlobalFree(h);
}

// The knob counts allocations from the moment it is set, of either kind, fails the one with that
// number and then lets later ones through.
TEST_F(GlobalMemory, TheNthAllocationFails) {
    PlatformFailAllocation(3);
    HGLOBAL a = GlobalAlloc(GMEM_FIXED, 8);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 8), nullptr) << "the third";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    HGLOBAL d = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_NE(d, nullptr) << "only the third";

    PlatformFailAllocation(1);
    // Shrinking 8 bytes to 4 would otherwise succeed in place, so this failure can only come from
    // the knob.
    EXPECT_EQ(GlobalReAlloc(a, 4, 0), nullptr) << "a reallocation counts as an allocation";
    EXPECT_EQ(GlobalSize(a), 8u) << "and the failed one leaves the block alone";
    // The blocks a, b and d; the refused third allocation left nothing behind.
    EXPECT_EQ(PlatformLiveGlobalBlocks(), 3);
    GlobalFree(a);
    GlobalFree(b);
    GlobalFree(d);

    PlatformFailAllocation(1);
    // The knob is armed but not yet used when the reset comes, so the next allocation would fail
    // if the reset missed it.
    ResetAll();
    HGLOBAL e = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_NE(e, nullptr) << "PlatformReset turns the knob off";
    GlobalFree(e);
}

}  // namespace

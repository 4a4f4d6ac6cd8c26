// Global memory: fixed and moveable blocks, locked to an address.
//
// A fixed block's handle is its address. A moveable block's handle is a
// token that is never an address (fixed blocks are 16-aligned, tokens end in
// 4) and is never reused, so a stale handle is recognised rather than
// mistaken for a newer block. Every live block is in `blocks`, keyed by
// handle; a handle that is not there is reported (ERROR_INVALID_HANDLE)
// instead of being touched, which is what makes a double free harmless.
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/kernel/kernel_internal.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_kernel.h"

namespace {

constexpr size_t kAlign = 16;

struct GlobalBlock {
    void* data;
    size_t size;      // what the caller asked for
    size_t capacity;  // what is really there: the block may grow in place up to this
    bool moveable;
    int lockCount;  // moveable blocks only
};

struct MemoryState {
    std::unordered_map<HGLOBAL, GlobalBlock> blocks;
    std::unordered_map<const void*, HGLOBAL> byAddress;
    uintptr_t nextToken = 0x10004;
    int failCountdown = 0;  // 0: off; n: the n-th allocation from now fails
};

MemoryState& State() {
    static MemoryState state;
    return state;
}

size_t Capacity(size_t bytes) { return bytes == 0 ? kAlign : (bytes + kAlign - 1) / kAlign * kAlign; }

// Counts one allocation against the failure knob; true when this one must fail.
bool AllocationFails() {
    MemoryState& s = State();
    if (s.failCountdown <= 0) return false;
    if (--s.failCountdown > 0) return false;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

void* RawAlloc(size_t capacity) { return ::operator new(capacity, std::align_val_t(kAlign), std::nothrow); }

void RawFree(void* data) { ::operator delete(data, std::align_val_t(kAlign)); }

GlobalBlock* Find(HGLOBAL handle) {
    auto it = State().blocks.find(handle);
    if (it == State().blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    if (AllocationFails()) return nullptr;
    size_t capacity = Capacity(bytes);
    if (capacity < bytes) {  // overflow
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* data = RawAlloc(capacity);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT) memset(data, 0, capacity);
    MemoryState& s = State();
    bool moveable = (flags & GMEM_MOVEABLE) != 0;
    HGLOBAL handle = data;
    if (moveable) {
        handle = (HGLOBAL)s.nextToken;
        s.nextToken += kAlign;
    }
    s.blocks[handle] = GlobalBlock{data, bytes, capacity, moveable, 0};
    s.byAddress[data] = handle;
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    GlobalBlock* block = Find(handle);
    if (!block) return nullptr;
    if (block->moveable) block->lockCount++;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    GlobalBlock* block = Find(handle);
    if (!block) return FALSE;
    if (!block->moveable) {
        SetLastError(ERROR_SUCCESS);  // a fixed block has no lock count
        return FALSE;
    }
    if (block->lockCount == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    block->lockCount--;
    if (block->lockCount > 0) return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

HGLOBAL GlobalHandle(const void* address) {
    auto it = State().byAddress.find(address);
    if (it == State().byAddress.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (!handle) return nullptr;
    GlobalBlock* block = Find(handle);
    if (!block) return handle;
    RawFree(block->data);
    State().byAddress.erase(block->data);
    State().blocks.erase(handle);
    return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, UINT flags) {
    GlobalBlock* block = Find(handle);
    if (!block) return nullptr;
    if (AllocationFails()) return nullptr;
    if (bytes <= block->capacity) {  // shrinking, or growing into the slack
        if ((flags & GMEM_ZEROINIT) && bytes > block->size)
            memset((char*)block->data + block->size, 0, bytes - block->size);
        block->size = bytes;
        return handle;
    }
    if (!(flags & GMEM_MOVEABLE)) {  // may not move, and cannot grow where it stands
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t capacity = Capacity(bytes);
    void* data = capacity >= bytes ? RawAlloc(capacity) : nullptr;
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(data, block->data, block->size);
    if (flags & GMEM_ZEROINIT) memset((char*)data + block->size, 0, capacity - block->size);
    MemoryState& s = State();
    GlobalBlock moved = *block;
    RawFree(moved.data);
    s.byAddress.erase(moved.data);
    s.blocks.erase(handle);
    moved.data = data;
    moved.size = bytes;
    moved.capacity = capacity;
    // A moveable block keeps its handle; a fixed one's handle is its new address.
    HGLOBAL newHandle = moved.moveable ? handle : (HGLOBAL)data;
    s.blocks[newHandle] = moved;
    s.byAddress[data] = newHandle;
    return newHandle;
}

size_t GlobalSize(HGLOBAL handle) {
    GlobalBlock* block = Find(handle);
    return block ? block->size : 0;
}

void PlatformFailAllocation(int n) { State().failCountdown = n > 0 ? n : 0; }

int PlatformLiveGlobalBlocks(void) { return (int)State().blocks.size(); }

void KernelMemoryReset(void) { State().failCountdown = 0; }

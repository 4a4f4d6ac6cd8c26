// The first frame's latch (platform_first_frame.h).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/desktop/platform_first_frame.h"
#include "platform/kernel/kernel_reset.h"

namespace {

struct Latch {
    std::mutex lock;
    std::condition_variable changed;
    bool coming = false;
};

// Never destroyed: a loader left waiting at exit must not wait on a
// destroyed condition.
Latch& TheLatch() {
    static Latch* latch = new Latch;
    return *latch;
}

}  // namespace

void PlatformFirstFrameComing(void) {
    std::lock_guard<std::mutex> hold(TheLatch().lock);
    TheLatch().coming = true;
}

void PlatformFirstFrameShown(void) {
    Latch& latch = TheLatch();
    {
        std::lock_guard<std::mutex> hold(latch.lock);
        if (!latch.coming) return;
        latch.coming = false;
    }
    latch.changed.notify_all();
}

void PlatformWaitForFirstFrame(int milliseconds) {
    Latch& latch = TheLatch();
    std::unique_lock<std::mutex> hold(latch.lock);
    latch.changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return !latch.coming; });
}

void KernelFirstFrameReset(void) { PlatformFirstFrameShown(); }

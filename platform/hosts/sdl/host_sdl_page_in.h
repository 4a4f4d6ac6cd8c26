// A new window surface's pages, asked of the kernel on a thread of its own
// while the saver starts: the first frame's conversion would otherwise take
// each of them as a page fault of its own (5 MB, some 5 ms at 1280 x 1024),
// on the start's path. Waited for before the surface is drawn on, and when
// it goes.
#pragma once
#include <cstddef>
#include <thread>

class SdlPageIn {
public:
    SdlPageIn() = default;
    SdlPageIn(SdlPageIn&& other) noexcept : thread_(std::move(other.thread_)) {}
    SdlPageIn& operator=(SdlPageIn&& other) noexcept {
        Wait();
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~SdlPageIn() { Wait(); }

    // Starts paging in the `bytes` at `pixels`, which nothing may write to
    // before Wait.
    void Start(void* pixels, size_t bytes);
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

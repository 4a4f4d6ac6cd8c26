#include "platform/hosts/sdl/host_sdl_page_in.h"

#include <unistd.h>

#include <cstdint>
#include <system_error>

void SdlPageIn::Start(void* pixels, size_t bytes) {
    Wait();
    if (!pixels || bytes == 0) return;
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    try {
        // Each page written with what it holds (a new surface's zeros), as
        // nothing else writes to the surface before Wait: a fault of its own
        // per page, but none of them on the start's thread, and none holding
        // the address space's lock the way madvise(MADV_POPULATE_WRITE) does
        // (the start's own mmap calls would wait for it).
        thread_ = std::thread([pixels, bytes, page] {
            volatile uint8_t* bytesOf = static_cast<volatile uint8_t*>(pixels);
            for (size_t at = 0; at < bytes; at += page) bytesOf[at] = bytesOf[at];
        });
    } catch (const std::system_error&) {  // no thread to be had: the first frame takes the faults
    }
}

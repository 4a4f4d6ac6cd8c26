// The clock the saver seeds its snow from, in the Windows build:
// $LANTERNA_EPOCH when it is set (so a run can be held to a recording of the
// same seed), else the real time.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/win32/win32_lanterna.h"

int64_t PlatformTimeSeconds(void) {
    if (const char* text = std::getenv("LANTERNA_EPOCH")) {
        char* end = nullptr;
        errno = 0;
        long long value = std::strtoll(text, &end, 10);
        if (*text && !*end && errno == 0) return value;
    }
    return (int64_t)std::time(nullptr);
}

// Holds standard error shut (on the system's null device) for a scope, so a
// library's own lines about something the program handles itself (ALSA's
// about a missing sound card) never reach the user's terminal. Only the
// calling thread should write meanwhile: the descriptor is the process's.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class KernelStandardErrorQuiet {
public:
    KernelStandardErrorQuiet() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~KernelStandardErrorQuiet() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    KernelStandardErrorQuiet(const KernelStandardErrorQuiet&) = delete;
    KernelStandardErrorQuiet& operator=(const KernelStandardErrorQuiet&) = delete;

private:
    int saved_ = -1;
};

// Holds the ending signals off the calling thread for a scope, while a table
// their handler reads is changed (the handler may land on this thread).
#pragma once

#include <pthread.h>

#include <csignal>

#include "platform/desktop/platform_signals.h"

class KernelSignalsHeld {
public:
    KernelSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        unsigned mask = PlatformEndingSignals();
        for (int s = 1; s < 32; s++)
            if (mask & (1u << s)) sigaddset(&ending, s);
        pthread_sigmask(SIG_BLOCK, &ending, &saved_);
    }
    ~KernelSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    KernelSignalsHeld(const KernelSignalsHeld&) = delete;
    KernelSignalsHeld& operator=(const KernelSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

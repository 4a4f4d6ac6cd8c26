// The one handler of the ending signals (platform/desktop/platform_signals.h)
// and the table of hooks it runs. The table is read inside the handler, on
// whichever thread the signal lands: its slots are lock-free atomics,
// written in an order the handler can meet half-way (the mask before the
// hook, the hook cleared first).
#include "platform/desktop/platform_signals.h"
#include "platform/kernel/kernel_signals_held.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kEnding[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ};
constexpr int kSlots = 8;

struct Slot {
    std::atomic<PlatformSignalHook> hook{nullptr};
    std::atomic<unsigned> mask{0};
    std::atomic<int> role{PlatformSignalCleanup};
};
Slot slots[kSlots];

// Per signal: whether ours is installed, and what was there before it.
bool installed[NSIG];
struct sigaction previous[NSIG];

unsigned Bit(int signal) { return 1u << signal; }

// Runs the hooks of `role` for `signal`; whether there were any.
bool Run(int signal, int role) {
    bool ran = false;
    for (Slot& slot : slots) {
        PlatformSignalHook hook = slot.hook.load();
        if (!hook || !(slot.mask.load() & Bit(signal)) || slot.role.load() != role) continue;
        hook(signal);
        ran = true;
    }
    return ran;
}

void OnEndingSignal(int signal) {
    Run(signal, PlatformSignalCleanup);
    if (Run(signal, PlatformSignalCatch)) return;
    // Nobody takes it: it does what it would have done without us.
    sigaction(signal, &previous[signal], nullptr);
    installed[signal] = false;
    raise(signal);  // delivered on return, to that disposition
}

// Installs ours where some hook wants the signal, gives the rest back.
void Settle(void) {
    unsigned wanted = 0;
    for (Slot& slot : slots)
        if (slot.hook.load()) wanted |= slot.mask.load();
    for (int signal : kEnding) {
        if ((wanted & Bit(signal)) && !installed[signal]) {
            struct sigaction current;
            sigaction(signal, nullptr, &current);
            if (current.sa_handler == SIG_IGN) continue;
            struct sigaction ours = {};
            ours.sa_handler = OnEndingSignal;
            sigemptyset(&ours.sa_mask);
            sigaction(signal, &ours, &previous[signal]);
            installed[signal] = true;
        } else if (!(wanted & Bit(signal)) && installed[signal]) {
            sigaction(signal, &previous[signal], nullptr);
            installed[signal] = false;
        }
    }
}

}  // namespace

unsigned PlatformEndingSignals(void) {
    unsigned mask = 0;
    for (int signal : kEnding) mask |= Bit(signal);
    return mask;
}

bool PlatformSignalsAdd(PlatformSignalHook hook, unsigned mask, PlatformSignalRole role) {
    KernelSignalsHeld held;
    mask &= PlatformEndingSignals();
    Slot* free = nullptr;
    for (Slot& slot : slots) {
        if (slot.hook.load() == hook) {
            free = &slot;
            break;
        }
        if (!free && !slot.hook.load()) free = &slot;
    }
    if (!free) return false;
    free->hook.store(nullptr);
    free->mask.store(mask);
    free->role.store(role);
    free->hook.store(hook);
    Settle();
    return true;
}

void PlatformSignalsRemove(PlatformSignalHook hook) {
    KernelSignalsHeld held;
    for (Slot& slot : slots)
        if (slot.hook.load() == hook) slot.hook.store(nullptr);
    Settle();
}

// The one handler of the signals that end a process. A handler installed
// anywhere else would take a signal from the parts that need it (the
// kernel's temporary files, a host that ends the run, the recorder), so
// they all register here. Hooks run inside the signal handler: only
// async-signal-safe work there (unlink, setting a sig_atomic_t flag). The
// kernel part of the layer holds it (kernel_signals.cpp).
#pragma once

using PlatformSignalHook = void (*)(int signal);

// How a hook takes its signals.
enum PlatformSignalRole {
    // Runs first on each of its signals, then the signal goes on its way:
    // to the catchers, or else it ends the process as it would have.
    PlatformSignalCleanup,
    // Takes its signals: the process no longer ends on them; the hook's own
    // part ends the run in its own time.
    PlatformSignalCatch,
};

// The signals that end a process by default and can be caught, as a mask
// of bit (1 << signal): SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
// SIGUSR1, SIGUSR2, SIGXFSZ.
unsigned PlatformEndingSignals(void);

// Registers `hook` for the signals of `mask` (a part of PlatformEndingSignals;
// registering it again changes its signals). A signal the process ignores
// when its handler is installed stays ignored, as the user (nohup) asked.
// False when the table of hooks is full.
bool PlatformSignalsAdd(PlatformSignalHook hook, unsigned mask, PlatformSignalRole role);
// Forgets `hook`; a signal no hook wants gets back what it had before.
void PlatformSignalsRemove(PlatformSignalHook hook);

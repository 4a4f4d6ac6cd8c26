// The recorder: `lanterna --record FILE.gif [--frames N]`.
//
// The saver runs exactly as with "s", on the headless host and its virtual
// clock, with the settings and files of the Windows directory. After each
// drawn frame the screen (8-bit, in full-screen mode) is taken as it was
// shown, and becomes one GIF frame with the screen's own palette. When N
// frames are in, a key press ends the run the ordinary way, so the saver's
// clean-up runs, and the GIF is put in place. No music plays while
// recording. Runs with the same files and LANTERNA_EPOCH are the same to the
// byte. The GIF itself is written by program_gif_file.cpp.
#include "program/program_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/host.h"
#include "platform/desktop/platform_signals.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_file.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"

namespace {

// The signals that stop a run. The hook only notes the signal (the layer
// removes the temporary file at once) and leaves the rest to the next
// frame, which ends the run the ordinary way.
constexpr unsigned kStopSignals = 1u << SIGINT | 1u << SIGTERM | 1u << SIGHUP | 1u << SIGXFSZ;
volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
    if (stopSignal == 0) stopSignal = signal;
}

// Caught from before the temporary file exists, so no window is left in
// which a signal kills the run with its file behind.
void CatchStopSignals(bool on) {
    if (on) {
        stopSignal = 0;
        PlatformSignalsAdd(OnStopSignal, kStopSignals, PlatformSignalCatch);
    } else {
        PlatformSignalsRemove(OnStopSignal);
    }
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGXFSZ:
        return "SIGXFSZ (the file grew past the size limit)";
    }
    return "a signal";
}

// One run of the recorder. The desktop hands the screen to the host after
// each message, so when frame k+1 is drawn the host holds what frame k left
// on the screen: each frame is taken at the next one, with its own time.
struct RecordSession {
    GifRecording gif;
    PlatformReplacement png;
    int wanted = 0;
    int taken = 0;
    bool havePrevious = false;
    DWORD previousTick = 0;
    bool failed = false;
    std::string error;
    bool progress = false;  // standard error is a terminal
    std::chrono::steady_clock::time_point shownAt;
};

void EndTheRun(void) {
    const HostEvent escape{HostEvent::KeyDown, VK_ESCAPE, 0, 0, 0};
    HostCurrent()->post(&escape);
}

// "recording NAME: frame k of N (p %)", rewritten in place a few times a second.
void ShowProgress(RecordSession* session, bool last) {
    auto now = std::chrono::steady_clock::now();
    if (!last && now - session->shownAt < std::chrono::milliseconds(200)) return;
    session->shownAt = now;
    std::fprintf(stderr, "\rrecording %s: frame %d of %d (%d %%)\033[K", session->gif.path.c_str(), session->taken,
                 session->wanted, static_cast<int>(100LL * session->taken / session->wanted));
    if (last) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void TakeFrame(void* context) {
    RecordSession* session = static_cast<RecordSession*>(context);
    DWORD now = GetTickCount();
    if (stopSignal != 0 && !session->failed) {
        session->failed = true;
        session->error = std::string("stopped by ") + SignalName(stopSignal);
    }
    if (!session->failed && session->havePrevious && session->taken < session->wanted) {
        HostScreen shown{};
        if (!HostCurrent()->lastScreen(&shown)) shown = HostScreen{};
        if (shown.bitsPerPixel != 8 || !shown.palette) {
            session->failed = true;
            session->error = "the screen is not in 8-bit mode (" + std::to_string(shown.bitsPerPixel) +
                             " bits per pixel): there is no palette to record";
        } else {
            RecordScreen screen;
            screen.width = shown.width;
            screen.height = shown.height;
            screen.pitch = shown.pitch;
            screen.pixels = shown.pixels;
            screen.palette = shown.palette;
            if (GifAddFrame(&session->gif, screen, session->previousTick, &session->error))
                session->taken++;
            else
                session->failed = true;
            if (session->progress && (session->taken & 15) == 0) ShowProgress(session, false);
        }
    }
    session->havePrevious = true;
    session->previousTick = now;
    // Until the run ends: the saver ignores input before its second frame.
    if (session->failed || session->taken >= session->wanted) EndTheRun();
}

// The end of a run that wrote nothing: the reason, and the exit status.
int Abandon(RecordSession* session) {
    GifAbandon(&session->gif);
    PlatformReplaceAbandon(&session->png);
    // A write refused for the size limit fails before its SIGXFSZ is seen.
    const std::string stopped = std::string("stopped by ") + (stopSignal ? SignalName(stopSignal) : "");
    if (stopSignal != 0 && session->error.compare(0, stopped.size(), stopped) != 0)
        session->error = stopped + ": " + session->error;
    if (session->progress) ShowProgress(session, true);
    std::fprintf(stderr, "lanterna: %s; no GIF written\n", session->error.c_str());
    int signal = stopSignal;
    CatchStopSignals(false);
    return signal != 0 ? 128 + signal : 1;
}

}  // namespace

namespace {

// Whether `path` is standard output itself (--record /dev/stdout | ...): the
// closing lines then go to standard error, or they would end up in the file.
bool IsStandardOutput(const std::string& path) {
    struct stat out, named;
    return !path.empty() && fstat(STDOUT_FILENO, &out) == 0 && stat(path.c_str(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

}  // namespace

int RecordRun(const RecordOptions& options) {
    if (!HostSelectWith(HostKeepsScreens)) {
        std::fprintf(stderr, "lanterna: this build has no host that keeps what it shows, to record from\n");
        return 1;
    }
    RecordSession session;
    session.wanted = options.frames;
    FILE* summary = IsStandardOutput(options.path) || IsStandardOutput(options.png) ? stderr : stdout;
    CatchStopSignals(true);
    // Both outputs are checked and opened before the first frame.
    if (!GifBegin(&session.gif, options.path, &session.error) ||
        (!options.png.empty() && !PngBegin(&session.png, options.png, &session.error))) {
        if (stopSignal != 0) return Abandon(&session);  // stopped while a FIFO waited for its reader
        GifAbandon(&session.gif);
        CatchStopSignals(false);
        std::fprintf(stderr, "lanterna: %s%s\n", session.error.c_str(),
                     options.png.empty() ? "" : "; no GIF written");
        return 1;
    }
    // A GIF keeps no sound, and the virtual clock runs far ahead of the
    // music's real time: the recording is made without music.
    KBGMSetPlayer(&KBGMPlayerNone);
    session.progress = isatty(STDERR_FILENO) == 1;
    SaverProgramStart();
    SaverSetFrameObserver(TakeFrame, &session);
    ScreenSaverMain("s");
    SaverSetFrameObserver(nullptr, nullptr);
    KBGMSetPlayer(nullptr);

    if (!session.failed && stopSignal != 0) {
        session.failed = true;
        session.error = std::string("stopped by ") + SignalName(stopSignal);
    }
    if (!session.failed && session.taken < session.wanted) {
        session.failed = true;
        session.error = session.taken == 0 && !session.havePrevious
                            ? "the saver did not start"
                            : "the saver stopped after " + std::to_string(session.taken) + " of " +
                                  std::to_string(session.wanted) + " frames";
    }
    if (session.failed) return Abandon(&session);
    // Both are written whole, then put in place together: a failure leaves
    // every existing output as it was.
    if (!options.png.empty() && !GifWriteLastAsPng(session.gif, &session.png, &session.error))
        return Abandon(&session);
    if (!GifFinish(&session.gif, &session.error, options.png.empty() ? nullptr : &session.png))
        return Abandon(&session);
    CatchStopSignals(false);
    if (session.progress) ShowProgress(&session, true);
    std::fprintf(summary, "%s: %d frames of %d x %d\n", options.path.c_str(), session.gif.frames, session.gif.width,
                 session.gif.height);
    if (!options.png.empty()) std::fprintf(summary, "%s: the last frame\n", options.png.c_str());
    return 0;
}

// The player over a MIDI output port (kbgm_midi_port.h).
//
// Threads: the caller's, and while a tune plays the player's own, which
// alone calls the port then. The caller starts and joins it; everything
// else it shares (the stop flag) is behind one lock, and the tune it plays
// is not touched until it is joined.
#include "platform/kbgm/kbgm_midi_port.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kbgm/kbgm_midi_file.h"
#include "platform/kbgm/kbgm_midi_record.h"
#include "platform/kbgm/kbgm_results.h"
#include "platform/kbgm/kbgm_sequence.h"

namespace {

// Events sent before the thread looks at the stop flag again: a tune whose
// thousands of events fall on one tick still stops at once.
constexpr int kBatch = 64;

using Clock = std::chrono::steady_clock;

struct PortState {
    const KBGMMidiPort* chosenPort = nullptr;  // null: the build's own
    const KBGMMidiPort* port = nullptr;        // the one open
    KBGMSequence tunes[kKBGMMostTunes];        // handle h is tunes[h - 1]
    bool used[kKBGMMostTunes] = {};
    int32_t chosen = 0;  // KBGMInit's tune
    std::thread player;
    bool sounded = false;  // a tune was started since the notes were last turned off
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;  // under `lock`
};
PortState ps;

const KBGMMidiPort* OwnPort() {
#ifdef _WIN32
    return &KBGMMidiPortWinmm;
#else
    return nullptr;
#endif
}

bool ValidHandle(int32_t handle) { return handle >= 1 && handle <= kKBGMMostTunes && ps.used[handle - 1]; }

void Send(const KBGMMidiPort* port, const KBGMSequence* tune, const KBGMSequenceEvent& e) {
    if (e.message)
        port->shortMessage(e.message);
    else
        port->systemExclusive(tune->sysex.data() + e.sysexAt, e.sysexSize);
}

// The playing thread: sends each event when it is due, sleeping in between,
// until the tune is over or it is told to stop.
void Play(const KBGMMidiPort* port, const KBGMSequence* tune, bool loop) {
    const Clock::time_point origin = Clock::now();
    auto now = [&] {
        return (int64_t)std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count();
    };
    KBGMSequencer sequencer;
    KBGMSequencerStart(&sequencer, tune, loop, 0);
    std::unique_lock<std::mutex> hold(ps.lock);
    while (!ps.stopping) {
        hold.unlock();
        const int64_t at = now();
        const int64_t next = KBGMSequencerRun(&sequencer, at, kBatch,
                                              [&](const KBGMSequenceEvent& e) { Send(port, tune, e); });
        hold.lock();
        if (next < 0) break;
        if (next > at) ps.wake.wait_until(hold, origin + std::chrono::microseconds(next), [] { return ps.stopping; });
    }
}

// Ends what plays: the thread woken and joined, then every note off.
void StopPlaying() {
    if (ps.player.joinable()) {
        {
            std::lock_guard<std::mutex> hold(ps.lock);
            ps.stopping = true;
        }
        ps.wake.notify_all();
        ps.player.join();
        ps.stopping = false;
    }
    if (!ps.sounded) return;
    ps.sounded = false;
    for (uint32_t channel = 0; channel < 16; ++channel) {
        ps.port->shortMessage(0xB0 | channel | 123 << 8);
        ps.port->shortMessage(0xB0 | channel | 120 << 8);
    }
    ps.port->reset();
}

int32_t PortClose(void);

// Also at exit, for a caller that never closed: a thread still joinable
// when the state is destroyed would end the process.
void CloseAtExit() { PortClose(); }

int32_t PortOpen(int32_t, int32_t) {
    // The two arguments (10 and -1 from the saver) ask for nothing a port
    // can vary: it takes every voice of the tune, on the system's own device.
    if (ps.port) return kKBGMAlreadyOpen;
    const KBGMMidiPort* port = ps.chosenPort ? ps.chosenPort : OwnPort();
    if (!port || !port->open()) return kKBGMNoAudioDevice;
    static bool closesAtExit = std::atexit(CloseAtExit) == 0;
    (void)closesAtExit;
    ps.port = port;
    return 0;
}

int32_t PortLoadFile(int32_t* handle, const char* path) {
    if (!ps.port) return kKBGMNotOpen;
    if (!handle || !path) return kKBGMBadHandle;
    int free = 0;
    while (free < kKBGMMostTunes && ps.used[free]) ++free;
    if (free == kKBGMMostTunes) return kKBGMBadHandle;
    std::vector<uint8_t> bytes;
    if (int32_t failed = KBGMLoadMidi(path, &bytes)) return failed;
    std::string problem;
    if (!KBGMSequenceFromMidi(bytes.data(), bytes.size(), &ps.tunes[free], &problem)) {
        KBGMNoMusic(std::string(path) + ": " + problem);
        return kKBGMNotMidi;
    }
    ps.used[free] = true;
    *handle = free + 1;
    return 0;
}

int32_t PortInit(int32_t handle) {
    if (!ps.port) return kKBGMNotOpen;
    if (!ValidHandle(handle)) return kKBGMBadHandle;
    StopPlaying();
    ps.chosen = handle;
    return 0;
}

int32_t PortPlay(int32_t handle, int32_t loop) {
    if (!ps.port) return kKBGMNotOpen;
    if (!ValidHandle(handle) || handle != ps.chosen) return kKBGMBadHandle;
    StopPlaying();
    try {
        ps.player = std::thread(Play, ps.port, &ps.tunes[handle - 1], loop != 0);
    } catch (const std::system_error&) {  // no thread to be had
        return kKBGMPlayerFailed;
    }
    ps.sounded = true;
    return 0;
}

int32_t PortStop(void) {
    if (!ps.port) return kKBGMNotOpen;
    StopPlaying();
    return 0;
}

int32_t PortFree(int32_t handle) {
    if (!ps.port) return kKBGMNotOpen;
    if (!ValidHandle(handle)) return kKBGMBadHandle;
    if (handle == ps.chosen) {
        StopPlaying();
        ps.chosen = 0;
    }
    ps.tunes[handle - 1] = KBGMSequence{};
    ps.used[handle - 1] = false;
    return 0;
}

int32_t PortClose(void) {
    if (!ps.port) return kKBGMNotOpen;
    StopPlaying();
    ps.port->close();
    ps.port = nullptr;
    for (int i = 0; i < kKBGMMostTunes; ++i) {
        ps.tunes[i] = KBGMSequence{};
        ps.used[i] = false;
    }
    ps.chosen = 0;
    return 0;
}

}  // namespace

void KBGMSetMidiPort(const KBGMMidiPort* port) { ps.chosenPort = port; }

const KBGMMidiPort* KBGMCurrentMidiPort(void) { return ps.chosenPort ? ps.chosenPort : OwnPort(); }

void KBGMMidiPortReset(void) {
    PortClose();
    KBGMSetMidiPort(nullptr);
    KBGMMidiRecordTo("");
}

const KBGMPlayer KBGMPlayerMidiPort = {
    .name = "midi-port",
    .open = PortOpen,
    .loadFile = PortLoadFile,
    .init = PortInit,
    .play = PortPlay,
    .stop = PortStop,
    .free = PortFree,
    .close = PortClose,
};

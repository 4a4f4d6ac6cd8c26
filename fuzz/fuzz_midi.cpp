// libFuzzer harness for the tune check and the players behind it: any bytes
// as a MIDI file. What the check lets through goes, as the player is given
// it, to FluidSynth's file player through the saver's own looping
// (kbgm_tune.h), rendered for three seconds into a buffer with no audio
// device; and to our own sequencer (kbgm_sequence.h), run over three seconds
// of its clock. A finding is a file the check passes that the player then
// refuses (FluidSynth logs an error while loading it) or that the sequencer
// does not take, a message the sequencer sends out of time order or that no
// device would take (a channel message whose status or data bytes are out of
// place, a system exclusive not from F0 to F7), a render or run that does
// not return (libFuzzer's -timeout), or a crash or read outside the file.
//   build-fuzz/bin/fuzz_midi fuzz/corpus/fuzz_midi -max_total_time=60 -timeout=20
#include <fluidsynth.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kbgm/kbgm_midi_file.h"
#include "platform/kbgm/kbgm_sequence.h"
#include "platform/kbgm/kbgm_tune.h"

namespace {
constexpr int kRate = 22050;
fluid_settings_t* settings = nullptr;
fluid_synth_t* synth = nullptr;
std::atomic<bool> refused{false};
char refusal[512];

void Logged(int, const char* message, void*) {
    if (!refused.exchange(true)) std::snprintf(refusal, sizeof refusal, "%s", message);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
    // The player reports every reason it refuses a file as an error.
    fluid_set_log_function(FLUID_PANIC, Logged, nullptr);
    fluid_set_log_function(FLUID_ERR, Logged, nullptr);
    settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    synth = new_fluid_synth(settings);
    return 0;
}

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "the sequencer %s\n", what);
    std::abort();
}

// Our own sequencer over three seconds, woken every 10 ms.
void Sequence(const std::vector<uint8_t>& file) {
    KBGMSequence sequence;
    if (!KBGMSequenceFromMidi(file.data(), file.size(), &sequence, nullptr)) Fail("refused a file the check passed");
    KBGMSequencer sequencer;
    KBGMSequencerStart(&sequencer, &sequence, true, 0);
    int64_t last = 0;
    for (int64_t now = 0; now <= 3000000; now += 10000) {
        KBGMSequencerRun(&sequencer, now, 1 << 20, [&](const KBGMSequenceEvent& e) {
            const int64_t planned = sequencer.passStart + e.at;
            if (planned < last || planned > now) Fail("sent a message out of time order");
            last = planned;
            if (e.message) {
                const uint32_t status = e.message & 0xFF, data = e.message >> 8;
                if (status < 0x80 || status >= 0xF0 || (data & 0xFFFF8080u) != 0) Fail("sent a malformed message");
            } else if (e.sysexSize < 2 || sequence.sysex[e.sysexAt] != 0xF0 ||
                       sequence.sysex[e.sysexAt + e.sysexSize - 1] != 0xF7) {
                Fail("sent a system exclusive that is not whole");
            }
        });
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: one byte past it is past the file.
    std::vector<uint8_t> file(data, data + size);
    if (!KBGMCheckMidi(file.data(), file.size(), nullptr)) return 0;
    Sequence(file);
    const std::vector<uint8_t> tune = KBGMMidiForPlayer(file.data(), file.size());
    refused = false;
    KBGMTune playing;
    if (!KBGMTuneStart(&playing, synth, kRate, tune.data(), tune.size(), true)) std::abort();
    static float out[2 * 1024];
    for (int block = 0; block < 3 * kRate / 1024; ++block) KBGMTuneRender(&playing, out, 1024, nullptr);
    KBGMTuneStop(&playing);
    fluid_synth_system_reset(synth);
    if (refused) {
        std::fprintf(stderr, "the check passed a file that FluidSynth's player refuses: %s\n", refusal);
        std::abort();
    }
    return 0;
}

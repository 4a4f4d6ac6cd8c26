// libFuzzer harness for the tune check and the player behind it: any bytes
// as a MIDI file. What the check lets through goes, as the player is given
// it, to FluidSynth's file player through the saver's own looping
// (kbgm_tune.h), rendered for three seconds into a buffer with no audio
// device. A finding is a file the check passes that the player then refuses
// (FluidSynth logs an error while loading it), a render that does not return
// (libFuzzer's -timeout), or a crash or read outside the file.
//   build-fuzz/bin/fuzz_midi fuzz/corpus/fuzz_midi -max_total_time=60 -timeout=20
#include <fluidsynth.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kbgm/kbgm_midi_file.h"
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: one byte past it is past the file.
    std::vector<uint8_t> file(data, data + size);
    if (!KBGMCheckMidi(file.data(), file.size(), nullptr)) return 0;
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

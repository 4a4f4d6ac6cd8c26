// libFuzzer harness for the tune check: any bytes as a MIDI file. What the
// check lets through then goes to FluidSynth's file player, which is driven
// for a moment of audio, so a file the check passes but the player cannot
// read safely shows up here as a crash or a read outside the file.
//   build-fuzz/bin/fuzz_midi fuzz/corpus/fuzz_midi -max_total_time=60
#include <fluidsynth.h>

#include <cstdint>
#include <vector>

#include "platform/kbgm/kbgm_midi_file.h"

namespace {
fluid_settings_t* settings = nullptr;
fluid_synth_t* synth = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
    settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    synth = new_fluid_synth(settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: one byte past it is past the file.
    std::vector<uint8_t> tune(data, data + size);
    if (!KBGMCheckMidi(tune.data(), tune.size(), nullptr)) return 0;
    fluid_player_t* player = new_fluid_player(synth);
    if (fluid_player_add_mem(player, tune.data(), tune.size()) == FLUID_OK && fluid_player_play(player) == FLUID_OK) {
        float left[512], right[512];
        for (int block = 0; block < 8; ++block) fluid_synth_write_float(synth, 512, left, 0, 1, right, 0, 1);
    }
    delete_fluid_player(player);
    fluid_synth_system_reset(synth);
    return 0;
}

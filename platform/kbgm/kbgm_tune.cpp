// One tune through FluidSynth's file player, looped by us (kbgm_tune.h).
#include "platform/kbgm/kbgm_tune.h"

#include <cstring>

namespace {
constexpr int kSlice = 64;  // FluidSynth's own block
// FluidSynth's default of 0.2 leaves General MIDI tunes near -33 dBFS; this
// puts the shipped tune at about -17 dBFS RMS with TimGM6mb, its peaks below
// full scale (scripts/measure-music-level).
constexpr double kGain = 1.25;

// A player that plays the tune once from its start. (A player that has
// finished does not start again when told to play.)
fluid_player_t* NewPass(KBGMTune* tune) {
    fluid_player_t* player = new_fluid_player(tune->synth);
    if (!player) return nullptr;
    if (fluid_player_set_loop(player, 1) != FLUID_OK ||
        fluid_player_add_mem(player, tune->file.data(), tune->file.size()) != FLUID_OK ||
        fluid_player_play(player) != FLUID_OK) {
        delete_fluid_player(player);
        return nullptr;
    }
    return player;
}
}  // namespace

fluid_settings_t* KBGMNewSynthSettings(int sampleRate) {
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(settings, "synth.gain", kGain);
    fluid_settings_setint(settings, "synth.polyphony", kKBGMPolyphony);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    return settings;
}

bool KBGMTuneStart(KBGMTune* tune, fluid_synth_t* synth, int sampleRate, const uint8_t* bytes, size_t size,
                   bool loop) {
    KBGMTuneStop(tune);
    tune->synth = synth;
    tune->loop = loop;
    tune->shortestPass = (long long)(sampleRate * kKBGMShortestLoop);
    tune->passFrames = 0;
    tune->lastTick = -1;
    tune->passes = 0;
    tune->file.assign(bytes, bytes + size);
    tune->player = NewPass(tune);
    if (!tune->player) return false;
    tune->passes = 1;
    return true;
}

void KBGMTuneStop(KBGMTune* tune) {
    if (tune->player) {
        fluid_player_stop(tune->player);
        delete_fluid_player(tune->player);
        tune->player = nullptr;
    }
    if (tune->synth) fluid_synth_all_sounds_off(tune->synth, -1);
}

bool KBGMTuneRender(KBGMTune* tune, float* out, int frames, const std::atomic<bool>* interrupt) {
    int done = 0;
    while (done < frames && tune->synth && !(interrupt && interrupt->load(std::memory_order_relaxed))) {
        const int n = frames - done < kSlice ? frames - done : kSlice;
        float* at = out + 2 * done;
        fluid_synth_write_float(tune->synth, n, at, 0, 2, at, 1, 2);
        done += n;
        if (!tune->player) continue;
        tune->passFrames += n;
        // The player reads the file as the first block of the pass is made;
        // two blocks in, its length is known (found by walking every event,
        // so once a pass).
        if (tune->lastTick < 0 && tune->passFrames >= 2 * kSlice)
            tune->lastTick = fluid_player_get_total_ticks(tune->player);
        const bool over = fluid_player_get_status(tune->player) == FLUID_PLAYER_DONE ||
                          (tune->lastTick >= 0 && fluid_player_get_current_tick(tune->player) >= tune->lastTick);
        if (!over) continue;
        // The pass is over. At most one new pass a slice, and none after a
        // pass too short to be heard as one: time always moves on.
        const bool again = tune->loop && tune->passFrames >= tune->shortestPass;
        delete_fluid_player(tune->player);
        tune->player = again ? NewPass(tune) : nullptr;
        tune->lastTick = -1;
        if (tune->player) {
            tune->passFrames = 0;
            ++tune->passes;
        }
    }
    if (done < frames) std::memset(out + 2 * done, 0, sizeof(float) * 2 * (size_t)(frames - done));
    return tune->player != nullptr;
}

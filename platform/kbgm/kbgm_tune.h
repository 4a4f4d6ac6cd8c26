// One tune played by FluidSynth's file player into a synthesizer, for the
// audio thread (kbgm_synth.cpp) and for fuzz_midi, which drives it with no
// audio device; and the synthesizer and device buffer the audio thread
// plays with, which bench_music_render measures.
//
// The file player is asked to play the tune once; the looping is ours: at
// the end of a pass (its last tick reached) a fresh player starts it again,
// unless the pass was shorter than kKBGMShortestLoop (a tune of no length,
// or one whose events all fall on its first tick), which is then played
// that once. FluidSynth's own looping restarts such a tune for ever inside
// one render call; and its player reports the end of a tune only two seconds
// after the last tick, a pause the tune's own rounds should not have.
//
// Rendering goes in slices of one FluidSynth block, and a caller waiting for
// the audio thread raises `interrupt` to have the rest of the buffer left
// silent, so no render holds the thread (and the device's lock) for longer
// than one slice.
#pragma once
#include <fluidsynth.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kbgm/kbgm_sequence.h"  // kKBGMShortestLoop

// The audio device's buffer, rendered whole at each wake of SDL's audio
// thread: 23 ms at 44.1 kHz. Closing the device waits for the wake under way
// and then two buffers more (SDL drains the device), and the saver's window
// stays up until then: the end after a key is the saver's promise, so the
// buffer stays small. 2048 frames saved 0.3 % of a core in wakes but kept
// the window up some 65 ms longer (scripts/measure-stop: 77 against 142 ms).
constexpr int kKBGMDeviceFrames = 1024;
// The most voices sounding at once. The shipped tune with TimGM6mb needs 57
// at its peak (its strings ring 6 s after each note); a heavier tune has its
// quietest released voices stolen first instead of costing without bound.
constexpr int kKBGMPolyphony = 64;

// The synthesizer's settings the player uses at `sampleRate` (the device's):
// its gain, polyphony and one thread, FluidSynth's reverb, chorus and
// fourth-order interpolation left as they are. Null when FluidSynth cannot
// make them; the caller deletes them.
fluid_settings_t* KBGMNewSynthSettings(int sampleRate);

struct KBGMTune {
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;  // null when nothing plays
    std::vector<uint8_t> file;         // each pass is a fresh player given these
    bool loop = false;
    long long shortestPass = 0;  // in frames
    long long passFrames = 0;    // rendered since the pass began
    int lastTick = -1;           // of the pass's tune, once the player has read it
    int passes = 0;              // begun since the start
};

// Starts the tune `bytes` (a file that passed KBGMCheckMidi, as
// KBGMMidiForPlayer gives it; copied) from its start;
// false when the player cannot be made. Whatever played before is dropped.
bool KBGMTuneStart(KBGMTune* tune, fluid_synth_t* synth, int sampleRate, const uint8_t* bytes, size_t size,
                   bool loop);
// Drops the player and silences every voice at once.
void KBGMTuneStop(KBGMTune* tune);
// Renders `frames` stereo frames of 32-bit float, left and right interleaved,
// into `out`: the synthesizer as the tune drives it. When *interrupt turns
// true the frames not yet rendered are left silent. True when the tune is
// still playing after them.
bool KBGMTuneRender(KBGMTune* tune, float* out, int frames, const std::atomic<bool>* interrupt);

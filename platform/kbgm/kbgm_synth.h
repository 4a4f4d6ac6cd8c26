// Between the program's MIDI player (kbgm_fluidsynth.cpp) and its library
// lanterna-fluidsynth.so (kbgm_synth.cpp, platform/desktop/platform_libraries.h),
// which holds FluidSynth's synthesizer and the audio device it plays into.
// FluidSynth and what it pulls in are loaded only when the music is opened:
// a run without music never maps them. The program does what needs no
// synthesizer itself (is there audio, which SoundFont, is the tune a MIDI
// file it can play) and hands the library a SoundFont and checked tunes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/kbgm/kbgm_results.h"  // the player's results other than 0

// Changed together on both sides; a library of another build is refused.
constexpr int kKBGMSynthVersion = 2;
constexpr char kKBGMSynthFile[] = "lanterna-fluidsynth.so";
constexpr char kKBGMSynthEntry[] = "LanternaFluidSynthLibrary";

struct KBGMSynth {
    int version;
    // Opens the default audio device and starts loading `soundFont` (a file
    // that passed the SoundFont check) into a synthesizer of its own, on a
    // thread that first calls `beforeLoading` (when not null): the program
    // holds the loading back there until its start is on the screen.
    int32_t (*open)(const char* soundFont, void (*beforeLoading)(void));
    // Keeps a copy of a tune as KBGMMidiForPlayer gives it; its handle in *handle.
    int32_t (*addTune)(const uint8_t* bytes, size_t size, int32_t* handle);
    // The KBGM calls of the same names.
    int32_t (*init)(int32_t handle);
    int32_t (*play)(int32_t handle, int32_t loop);
    int32_t (*stop)(void);
    int32_t (*free)(int32_t handle);
    int32_t (*close)(void);
    // KBGMWaitForSoundFont (kbgm_fluidsynth.h).
    bool (*waitForSoundFont)(int milliseconds);
};

// The library's entry: its table, or null when the program's version differs.
using KBGMSynthEntry = const KBGMSynth* (*)(int version);

// The build's own MIDI player: FluidSynth's file player rendering into an SDL
// audio device, with a General MIDI SoundFont from the system. FluidSynth is
// in a library of the program's own, loaded by the first open that can play
// (kbgm_synth.h).
//
// SoundFont: $LANTERNA_SOUNDFONT when it is set (then only that file), else
// the first of /usr/share/sounds/sf2/TimGM6mb.sf2 (small, quick to load),
// /usr/share/sounds/sf2/default-GM.sf2, /usr/share/soundfonts/default.sf2.
// Audio: SDL's own choice of driver ($SDL_AUDIODRIVER). The headless host has
// no sound card, so on it the player opens only when SDL_AUDIODRIVER names a
// driver (tests record through "disk").
#pragma once
#include <string>
#include <vector>

#include "platform/win32/win32_kbgm.h"

extern const KBGMPlayer KBGMPlayerFluidSynth;

// The SoundFont KBGMOpen would load now; empty when there is none, and then
// *problem (when not null) is the line that says so. A file counts when its
// chunks are laid out as a SoundFont 2's are (kbgm_soundfont.cpp), so that a
// damaged file is told in one line instead of going to FluidSynth.
std::string KBGMFindSoundFont(std::string* problem = nullptr);
// Starts loading FluidSynth's library ahead, on a thread, when KBGMOpen
// would load it now (audio is there and a SoundFont): a start that will play
// music calls it before the display is opened.
void KBGMLoadPlayerAhead(void);
// Why the file at `path` is not a SoundFont the player can load; empty when
// it is one.
std::string KBGMSoundFontProblem(const std::string& path);
// Replaces the default places searched after $LANTERNA_SOUNDFONT (tests); null
// puts the built-in list back.
void KBGMSetSoundFontPlaces(const std::vector<std::string>* places);

// The music's part of PlatformReset: closes the player when it is open, and
// makes the build's own player answer the KBGM calls again (KBGMSetPlayer).
void KBGMReset(void);

// Waits up to `milliseconds` for the SoundFont that KBGMOpen started loading;
// true once it is loaded and the tune is heard from then on.
bool KBGMWaitForSoundFont(int milliseconds);

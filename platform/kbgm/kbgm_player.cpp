// The KBGM calls go to the player table in force: the build's own player
// (FluidSynth, kbgm_fluidsynth.h; on Windows our sequencer on winmm's MIDI
// mapper, kbgm_midi_port.h), or one a test has registered.
#include "platform/win32/win32_kbgm.h"
#ifdef _WIN32
#include "platform/kbgm/kbgm_midi_port.h"
#define KBGMPlayerOwn KBGMPlayerMidiPort
#else
#include "platform/kbgm/kbgm_fluidsynth.h"
#define KBGMPlayerOwn KBGMPlayerFluidSynth
#endif

namespace {
const KBGMPlayer* currentPlayer = nullptr;
}

void KBGMSetPlayer(const KBGMPlayer* player) { currentPlayer = player; }

const KBGMPlayer* KBGMCurrentPlayer(void) { return currentPlayer ? currentPlayer : &KBGMPlayerOwn; }

int32_t KBGMOpen(int32_t voices, int32_t device) { return KBGMCurrentPlayer()->open(voices, device); }
int32_t KBGMLoadFile(int32_t* handle, const char* path) { return KBGMCurrentPlayer()->loadFile(handle, path); }
int32_t KBGMInit(int32_t handle) { return KBGMCurrentPlayer()->init(handle); }
int32_t KBGMPlay(int32_t handle, int32_t loop) { return KBGMCurrentPlayer()->play(handle, loop); }
int32_t KBGMStop(void) { return KBGMCurrentPlayer()->stop(); }
int32_t KBGMFree(int32_t handle) { return KBGMCurrentPlayer()->free(handle); }
int32_t KBGMClose(void) { return KBGMCurrentPlayer()->close(); }

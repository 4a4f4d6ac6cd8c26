// The MIDI player's interface: open, load a file, init, play, stop, free,
// close. All values are 32-bit; 0 means success where a result is relied on.
#pragma once
#include <cstdint>

int32_t KBGMOpen(int32_t voices, int32_t device);
int32_t KBGMLoadFile(int32_t* handle, const char* path);
int32_t KBGMInit(int32_t handle);
int32_t KBGMPlay(int32_t handle, int32_t loop);
int32_t KBGMStop(void);
int32_t KBGMFree(int32_t handle);
int32_t KBGMClose(void);

// The player behind these calls is a table, chosen at run time: the build's
// own player by default, or one a test registers to watch the calls.
struct KBGMPlayer {
    const char* name;
    int32_t (*open)(int32_t voices, int32_t device);
    int32_t (*loadFile)(int32_t* handle, const char* path);
    int32_t (*init)(int32_t handle);
    int32_t (*play)(int32_t handle, int32_t loop);
    int32_t (*stop)(void);
    int32_t (*free)(int32_t handle);
    int32_t (*close)(void);
};
// No MIDI player: KBGMOpen fails, and so does every other call. Linux only:
// the Windows build's own player fails its open by itself without a device.
extern const KBGMPlayer KBGMPlayerNone;
// Makes `player` answer the KBGM calls; null puts the build's own player back.
void KBGMSetPlayer(const KBGMPlayer* player);
const KBGMPlayer* KBGMCurrentPlayer(void);

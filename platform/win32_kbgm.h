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

// SDL's keys as the virtual keys the saver's window is sent.
#pragma once
#include <SDL_keycode.h>

// What a key with no virtual key of its own comes as: it still ends the saver.
const int kSdlOtherKey = 0xFF;

// The virtual key of an SDL key (its meaning on the keyboard's layout, not
// its place); kSdlOtherKey for those that have none.
int SdlVirtualKey(SDL_Keycode key);

// A music library that fails to open, as on a machine with no sound card,
// and whose other calls succeed: the saver must run on without music.
#pragma once

#include "platform/win32/win32_kbgm.h"

inline const KBGMPlayer kSilentPlayer = {
    .name = "silent",
    .open = [](int32_t, int32_t) { return 1; },
    .loadFile = [](int32_t*, const char*) { return 1; },
    .init = [](int32_t) { return 0; },
    .play = [](int32_t, int32_t) { return 0; },
    .stop = [] { return 0; },
    .free = [](int32_t) { return 0; },
    .close = [] { return 0; },
};

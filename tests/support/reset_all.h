// The one reset of everything a run leaves behind: the layer (each part and
// each host), the pattern store, Lumen's state and the saver's records. Every
// fixture, fuzzer and benchmark starts (and ends) its case with it, so no
// case sees another's windows, patterns, displays or settings.
#pragma once
#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "saver/saver_state.h"

inline void ResetAll(void) {
    PlatformReset();
    PatResetStore();
    LumenResetState();
    SaverReset();
}

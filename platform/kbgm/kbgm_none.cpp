// The player of a build without MIDI: it cannot be opened, and every other
// call fails too, so a caller that skips the open still learns nothing works.
// The saver takes a failed open as "no music" and runs on silently.
#include "platform/win32/win32_kbgm.h"

namespace {
constexpr int32_t kNoPlayer = -1;

int32_t NoneOpen(int32_t, int32_t) { return kNoPlayer; }
int32_t NoneLoadFile(int32_t*, const char*) { return kNoPlayer; }
int32_t NoneHandle(int32_t) { return kNoPlayer; }
int32_t NonePlay(int32_t, int32_t) { return kNoPlayer; }
int32_t NoneCall(void) { return kNoPlayer; }
}  // namespace

const KBGMPlayer KBGMPlayerNone = {
    .name = "none",
    .open = NoneOpen,
    .loadFile = NoneLoadFile,
    .init = NoneHandle,
    .play = NonePlay,
    .stop = NoneCall,
    .free = NoneHandle,
    .close = NoneCall,
};

// The music's test hooks of the Windows program (program_music_windows.h).
#include "program/program_music_windows.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/kbgm/kbgm_midi_port.h"
#include "platform/kbgm/kbgm_midi_record.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "platform/win32/win32_kbgm.h"

namespace {

// Replaces the whole file with `text`, so the caller passes everything logged so far. A path that
// cannot be resolved writes nothing, and a failed replace is ignored, so logging never changes
// what a music call returns.
void WriteWhole(const std::string& path, const std::string& text) {
    std::string onDisk;
    DWORD error = 0;
    if (PlatformPathOnDisk(path.c_str(), true, &onDisk, &error))
        PlatformReplaceFile(onDisk, text.data(), text.size(), nullptr);
}

// The call log: every call goes on to the player that was in force.
struct CallLog {
    std::string path, text;
    const KBGMPlayer* player = nullptr;
} calls;

// The player's call is an argument here, so it has finished before its line is added; a call that
// never returns leaves no line. Handle 3 answered with 0 reads "KBGMInit(3) = 0".
int32_t Logged(const std::string& call, int32_t result) {
    calls.text += call + " = " + std::to_string(result) + "\n";
    WriteWhole(calls.path, calls.text);
    return result;
}

std::string Number(int32_t n) { return std::to_string(n); }

// The lambdas capture nothing and find the real player through `calls`, so `calls.player` must be
// set before this table is installed.
const KBGMPlayer kLoggingPlayer = {
    .name = "logging",
    .open =
        [](int32_t voices, int32_t device) {
            return Logged("KBGMOpen(" + Number(voices) + ", " + Number(device) + ")",
                          calls.player->open(voices, device));
        },
    .loadFile =
        [](int32_t* handle, const char* path) {
            // Called in a statement of its own because it may fill `*handle`: the order in which
            // arguments are evaluated is not fixed, and the log must show the handle after
            // loading.
            const int32_t result = calls.player->loadFile(handle, path);
            return Logged("KBGMLoadFile(" + (handle ? Number(*handle) : "null") + ", " + (path ? path : "null") + ")",
                          result);
        },
    .init = [](int32_t handle) { return Logged("KBGMInit(" + Number(handle) + ")", calls.player->init(handle)); },
    .play =
        [](int32_t handle, int32_t loop) {
            return Logged("KBGMPlay(" + Number(handle) + ", " + Number(loop) + ")", calls.player->play(handle, loop));
        },
    .stop = [] { return Logged("KBGMStop()", calls.player->stop()); },
    .free = [](int32_t handle) { return Logged("KBGMFree(" + Number(handle) + ")", calls.player->free(handle)); },
    .close = [] { return Logged("KBGMClose()", calls.player->close()); },
};

}  // namespace

void ProgramMusicHooks(void) {
    if (const char* path = std::getenv("LANTERNA_MIDI_RECORD")) {
        KBGMMidiRecordTo(path);
        KBGMSetMidiPort(&KBGMMidiPortRecording);
    }
    if (const char* path = std::getenv("LANTERNA_KBGM_LOG")) {
        calls.path = path;
        // Taken before the logging player is installed; afterwards it could be kLoggingPlayer
        // itself, and each call would recurse without end.
        calls.player = KBGMCurrentPlayer();
        // Read after the recording port is set above, so with both variables given the first line
        // names that port.
        const KBGMMidiPort* port = KBGMCurrentMidiPort();
        calls.text = std::string("player ") + calls.player->name + ", port " + (port ? port->name : "none") + "\n";
        WriteWhole(calls.path, calls.text);
        KBGMSetPlayer(&kLoggingPlayer);
    }
}

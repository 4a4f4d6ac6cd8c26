// The build's own MIDI player (kbgm_fluidsynth.h): what needs no synthesizer
// is done here, the rest by lanterna-fluidsynth.so (kbgm_synth.h), loaded
// by the first KBGMOpen that finds audio and a SoundFont. A library that
// cannot be loaded is one more reason for no music, said in one line as a
// missing SoundFont is; the saver runs on silently.
#include "platform/kbgm/kbgm_fluidsynth.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/desktop/platform_first_frame.h"
#include "platform/desktop/platform_libraries.h"
#include "platform/kbgm/kbgm_midi_file.h"
#include "platform/kbgm/kbgm_results.h"
#include "platform/kbgm/kbgm_synth.h"

namespace {

bool open = false;

// Loaded once; a library that is not to be had is told only the first time.
const KBGMSynth* Synth() {
    static const KBGMSynth* synth = [] {
        std::string why;
        auto entry = (KBGMSynthEntry)PlatformLibraryEntry(kKBGMSynthFile, kKBGMSynthEntry, &why);
        const KBGMSynth* got = entry ? entry(kKBGMSynthVersion) : nullptr;
        if (entry && (!got || got->version != kKBGMSynthVersion)) {
            why = PlatformLibraryDirectory() + "/" + kKBGMSynthFile + " is of another build of lanterna";
            got = nullptr;
        }
        if (!got) KBGMNoMusic(why);
        return got;
    }();
    return synth;
}

// Loading the SoundFont beside the start (the shipped one is 6 MB) held its
// first frame back by some 9 ms; the music starts that much later instead.
// Half a second at most, for a screen that never shows one.
void AfterTheFirstFrame() { PlatformWaitForFirstFrame(500); }

bool AudioThere() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return (HostCurrent()->caps & HostHasAudio) || (driver && *driver);
}

}  // namespace

void KBGMLoadPlayerAhead(void) {
    if (AudioThere() && !KBGMFindSoundFont().empty()) PlatformLibraryLoadAhead(kKBGMSynthFile);
}

namespace {

int32_t FluidOpen(int32_t, int32_t) {
    // The two arguments (10 and -1 from the saver) ask for nothing this
    // player can vary: it plays every voice the tune has on the default device.
    if (open) return kKBGMAlreadyOpen;
    if (!AudioThere()) return kKBGMNoAudioDevice;
    std::string problem;
    const std::string font = KBGMFindSoundFont(&problem);
    if (font.empty()) {
        KBGMNoMusic(problem);
        return kKBGMNoSoundFont;
    }
    if (!Synth()) return kKBGMNoLibrary;
    int32_t result = Synth()->open(font.c_str(), AfterTheFirstFrame);
    open = result == 0;
    return result;
}

int32_t FluidLoadFile(int32_t* handle, const char* path) {
    if (!open) return kKBGMNotOpen;
    if (!handle || !path) return kKBGMBadHandle;
    std::vector<uint8_t> bytes;
    if (int32_t failed = KBGMLoadMidi(path, &bytes)) return failed;
    std::vector<uint8_t> tune = KBGMMidiForPlayer(bytes.data(), bytes.size());
    return Synth()->addTune(tune.data(), tune.size(), handle);
}

int32_t FluidInit(int32_t handle) { return open ? Synth()->init(handle) : kKBGMNotOpen; }
int32_t FluidPlay(int32_t handle, int32_t loop) { return open ? Synth()->play(handle, loop) : kKBGMNotOpen; }
int32_t FluidStop(void) { return open ? Synth()->stop() : kKBGMNotOpen; }
int32_t FluidFree(int32_t handle) { return open ? Synth()->free(handle) : kKBGMNotOpen; }

int32_t FluidClose(void) {
    if (!open) return kKBGMNotOpen;
    open = false;
    return Synth()->close();
}

}  // namespace

void KBGMReset(void) {
    if (open) FluidClose();
    KBGMSetPlayer(nullptr);
}

bool KBGMWaitForSoundFont(int milliseconds) { return open && Synth()->waitForSoundFont(milliseconds); }

const KBGMPlayer KBGMPlayerFluidSynth = {
    .name = "fluidsynth",
    .open = FluidOpen,
    .loadFile = FluidLoadFile,
    .init = FluidInit,
    .play = FluidPlay,
    .stop = FluidStop,
    .free = FluidFree,
    .close = FluidClose,
};

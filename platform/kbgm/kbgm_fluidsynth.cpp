// The build's own MIDI player (kbgm_fluidsynth.h). One synthesizer, opened by
// KBGMOpen and closed by KBGMClose; tunes are files checked whole and kept in
// memory, numbered from 1 by KBGMLoadFile; KBGMInit puts one in FluidSynth's
// file player and KBGMPlay starts it.
//
// Threads: the caller's; SDL's audio thread, which pulls samples from the
// synthesizer; and, between KBGMOpen and the SoundFont's arrival, a loader, so
// that opening costs the caller no more than opening the audio device. Until
// the font is in, the device plays silence and the file player stands still
// (it is driven by the samples rendered), so the tune starts from its first
// note once it can be heard. Everything the caller changes that the audio
// thread reads is changed with the device locked.
#include "platform/kbgm/kbgm_fluidsynth.h"

#include <SDL.h>
#include <fluidsynth.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/desktop/host.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/kbgm/kbgm_midi_file.h"
#include "platform/kernel/kernel_file.h"

namespace {

// Results other than 0, so a caller can tell what went wrong.
enum : int32_t {
    kAlreadyOpen = 1,
    kNoAudioDevice = 2,
    kNoSoundFont = 3,
    kNotOpen = 4,
    kBadHandle = 5,
    kNoFile = 6,
    kNotMidi = 7,
    kPlayerFailed = 8,
};

constexpr int kMostTunes = 16;
constexpr int kSampleRate = 44100;
constexpr Uint16 kDeviceFrames = 1024;  // 23 ms at 44.1 kHz

enum class Font { Loading, Ready, Failed };

struct FluidState {
    bool open = false;
    SDL_AudioDeviceID device = 0;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;  // holds `playing`, or null
    std::thread loader;
    std::atomic<Font> font{Font::Loading};
    std::vector<uint8_t> tunes[kMostTunes];  // handle h is tunes[h - 1]; empty = free
    int32_t playing = 0;                     // the tune in `player`
    bool started = false;                    // `player` has played: a new play starts afresh
};
FluidState fs;

void Render(void*, Uint8* stream, int length) {
    const int frames = length / (int)(2 * sizeof(float));
    if (fs.font.load(std::memory_order_acquire) != Font::Ready) {
        std::memset(stream, 0, (size_t)length);
        return;
    }
    float* samples = reinterpret_cast<float*>(stream);
    fluid_synth_write_float(fs.synth, frames, samples, 0, 2, samples, 1, 2);
}

// FluidSynth's own messages would reach the user's terminal; failures are
// told through the results instead.
void QuietFluidSynth() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, nullptr, nullptr);
}

bool AudioThere() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return (HostCurrent()->caps & HostHasAudio) || (driver && *driver);
}

// The device must be locked.
void DropPlayer() {
    if (!fs.player) return;
    fluid_player_stop(fs.player);
    delete_fluid_player(fs.player);
    fs.player = nullptr;
    fluid_synth_all_sounds_off(fs.synth, -1);
}

// A fresh file player holding tune `handle`; the device must be locked.
bool MakePlayer(int32_t handle) {
    DropPlayer();
    fs.player = new_fluid_player(fs.synth);
    const std::vector<uint8_t>& tune = fs.tunes[handle - 1];
    if (!fs.player || fluid_player_add_mem(fs.player, tune.data(), tune.size()) != FLUID_OK) {
        if (fs.player) delete_fluid_player(fs.player);
        fs.player = nullptr;
        fs.playing = 0;
        return false;
    }
    fs.playing = handle;
    fs.started = false;
    return true;
}

bool ValidHandle(int32_t handle) { return handle >= 1 && handle <= kMostTunes && !fs.tunes[handle - 1].empty(); }

int32_t FluidClose(void);

// ALSA's library reports a missing sound card on standard error itself (a
// dozen "ALSA lib ..." lines) before SDL can tell us; a saver without a sound
// card is meant to run silently, so standard error is held shut while the
// device is sought. Only the caller's thread runs then: the loader starts later.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// SDL's audio brings its event queue, which by default takes SIGINT and
// SIGTERM for a quit event; with no SDL host to read it, the process would no
// longer end on SIGTERM. Unless a host started the queue first, the audio
// starts it without taking the signals.
bool InitAudio() {
    QuietStandardError quiet;
    if (SDL_WasInit(SDL_INIT_EVENTS)) return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    const char* before = SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    const std::string saved = before ? before : "";
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (before) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, saved.c_str());
    else SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    return ok;
}

// Also at exit, for a caller that never closed: the loader and the audio
// thread must be gone before the state they use is destroyed.
void CloseOnReset() {
    if (fs.open) FluidClose();
}

void ReleaseAll() {
    if (fs.device) SDL_CloseAudioDevice(fs.device);  // waits for the audio thread
    fs.device = 0;
    if (fs.loader.joinable()) fs.loader.join();
    if (fs.player) delete_fluid_player(fs.player);
    if (fs.synth) delete_fluid_synth(fs.synth);
    if (fs.settings) delete_fluid_settings(fs.settings);
    fs.player = nullptr;
    fs.synth = nullptr;
    fs.settings = nullptr;
    for (std::vector<uint8_t>& tune : fs.tunes) std::vector<uint8_t>().swap(tune);
    fs.playing = 0;
    fs.started = false;
    fs.open = false;
}

int32_t FluidOpen(int32_t, int32_t) {
    // The two arguments (10 and -1 from the saver) ask for nothing this
    // player can vary: it plays every voice the tune has on the default device.
    if (fs.open) return kAlreadyOpen;
    if (!AudioThere()) return kNoAudioDevice;
    const std::string font = KBGMFindSoundFont();
    if (font.empty()) return kNoSoundFont;
    if (!InitAudio()) return kNoAudioDevice;

    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = Render;
    fs.font.store(Font::Loading);
    {
        QuietStandardError quiet;
        fs.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (fs.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kNoAudioDevice;
    }
    QuietFluidSynth();
    fs.settings = new_fluid_settings();
    if (fs.settings) {
        fluid_settings_setnum(fs.settings, "synth.sample-rate", have.freq);
        fluid_settings_setint(fs.settings, "synth.cpu-cores", 1);
        fs.synth = new_fluid_synth(fs.settings);
    }
    if (!fs.synth) {
        ReleaseAll();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kPlayerFailed;
    }
    fs.open = true;
    static bool closesAtExit = std::atexit(CloseOnReset) == 0;
    (void)closesAtExit;
    fluid_synth_t* synth = fs.synth;
    try {
        fs.loader = std::thread([synth, font] {
            bool loaded = fluid_synth_sfload(synth, font.c_str(), 1) != FLUID_FAILED;
            fs.font.store(loaded ? Font::Ready : Font::Failed, std::memory_order_release);
        });
    } catch (const std::system_error&) {  // no thread to be had
        FluidClose();
        return kPlayerFailed;
    }
    SDL_PauseAudioDevice(fs.device, 0);
    return 0;
}

int32_t FluidLoadFile(int32_t* handle, const char* path) {
    if (!fs.open) return kNotOpen;
    if (!handle || !path) return kBadHandle;
    int free = 0;
    while (free < kMostTunes && !fs.tunes[free].empty()) ++free;
    if (free == kMostTunes) return kBadHandle;
    std::string onDisk;
    DWORD error = 0;
    if (!PlatformPathOnDisk(path, false, &onDisk, &error)) return kNoFile;
    std::vector<uint8_t> bytes;
    if (!KBGMReadMidiFile(onDisk, &bytes, nullptr)) return kNoFile;
    if (!KBGMCheckMidi(bytes.data(), bytes.size(), nullptr)) return kNotMidi;
    fs.tunes[free] = std::move(bytes);
    *handle = free + 1;
    return 0;
}

int32_t FluidInit(int32_t handle) {
    if (!fs.open) return kNotOpen;
    if (!ValidHandle(handle)) return kBadHandle;
    SDL_LockAudioDevice(fs.device);
    bool made = MakePlayer(handle);
    SDL_UnlockAudioDevice(fs.device);
    return made ? 0 : kPlayerFailed;
}

int32_t FluidPlay(int32_t handle, int32_t loop) {
    if (!fs.open) return kNotOpen;
    if (!ValidHandle(handle) || handle != fs.playing) return kBadHandle;
    SDL_LockAudioDevice(fs.device);
    bool ok = !fs.started || MakePlayer(handle);
    if (ok) {
        fluid_player_set_loop(fs.player, loop ? -1 : 1);
        ok = fluid_player_play(fs.player) == FLUID_OK;
        fs.started = true;
    }
    SDL_UnlockAudioDevice(fs.device);
    return ok ? 0 : kPlayerFailed;
}

int32_t FluidStop(void) {
    if (!fs.open) return kNotOpen;
    SDL_LockAudioDevice(fs.device);
    if (fs.player) fluid_player_stop(fs.player);
    fluid_synth_all_sounds_off(fs.synth, -1);
    SDL_UnlockAudioDevice(fs.device);
    return 0;
}

int32_t FluidFree(int32_t handle) {
    if (!fs.open) return kNotOpen;
    if (!ValidHandle(handle)) return kBadHandle;
    if (handle == fs.playing) {
        SDL_LockAudioDevice(fs.device);
        DropPlayer();
        fs.playing = 0;
        SDL_UnlockAudioDevice(fs.device);
    }
    std::vector<uint8_t>().swap(fs.tunes[handle - 1]);
    return 0;
}

int32_t FluidClose(void) {
    if (!fs.open) return kNotOpen;
    ReleaseAll();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}

}  // namespace

void KBGMReset(void) {
    CloseOnReset();
    KBGMSetPlayer(nullptr);
}

bool KBGMWaitForSoundFont(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (fs.open && fs.font.load() == Font::Loading && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fs.open && fs.font.load() == Font::Ready;
}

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

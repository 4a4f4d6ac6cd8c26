// The MIDI player's library, lanterna-fluidsynth.so (kbgm_synth.h): one
// synthesizer, opened by KBGMOpen and closed by KBGMClose; tunes are files
// the program checked whole, kept in memory and numbered from 1; KBGMInit
// names the tune to play and KBGMPlay starts it (kbgm_tune.h plays it, and
// loops it).
//
// Threads: the caller's; SDL's audio thread; and a loader, which makes the
// synthesizer and loads the SoundFont into it, so that opening costs the
// caller no more than opening the audio device. FluidSynth holds the
// synthesizer's lock for the whole of a SoundFont's loading (seconds for a
// large bank), so the caller never calls into the synthesizer: it says what
// it wants (which tune, playing or not) with the device locked, and the audio
// thread does it once the font is in. Until then the device plays silence and
// the tune stands still, so it starts from its first note once it can be
// heard. A caller that needs the device's lock raises `interrupt` first, so
// the audio thread lets go within one slice of rendering; closing never
// waits for the loader: an unfinished one is left to finish on its own and
// free what it made.
#include "platform/kbgm/kbgm_synth.h"

#include <SDL.h>
#include <fluidsynth.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kbgm/kbgm_tune.h"
#include "platform/kernel/kernel_stderr_quiet.h"

namespace {

constexpr int kMostTunes = 16;
constexpr int kSampleRate = 44100;

enum class Font { Loading, Ready, Failed };

// What the loader makes; whoever is last of the loader and KBGMClose frees it.
struct Loaded {
    std::mutex lock;
    bool finished = false, abandoned = false;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
};

void FreeLoaded(Loaded* loaded) {
    if (loaded->synth) delete_fluid_synth(loaded->synth);
    if (loaded->settings) delete_fluid_settings(loaded->settings);
    loaded->synth = nullptr;
    loaded->settings = nullptr;
}

struct FluidState {
    bool open = false;
    SDL_AudioDeviceID device = 0;
    int rate = kSampleRate;
    std::shared_ptr<Loaded> loaded;
    std::thread loader;
    std::atomic<Font> font{Font::Loading};
    std::atomic<bool> interrupt{false};
    std::vector<uint8_t> tunes[kMostTunes];  // handle h is tunes[h - 1]; empty = free
    // Asked by the caller, done by the audio thread; both with the device locked.
    int32_t chosen = 0;  // KBGMInit's tune
    bool playing = false, loop = false;
    unsigned asked = 0, done = 0;  // a change is asked for while they differ
    KBGMTune tune;                 // the audio thread's
    bool audioKept = false;        // SDL's audio left started after a device that did not open
};
FluidState fs;

void Render(void*, Uint8* stream, int length) {
    const int frames = length / (int)(2 * sizeof(float));
    if (fs.font.load(std::memory_order_acquire) != Font::Ready) {
        std::memset(stream, 0, (size_t)length);
        return;
    }
    if (fs.done != fs.asked) {
        fs.done = fs.asked;
        KBGMTuneStop(&fs.tune);
        if (fs.playing && fs.chosen) {
            const std::vector<uint8_t>& file = fs.tunes[fs.chosen - 1];
            KBGMTuneStart(&fs.tune, fs.loaded->synth, fs.rate, file.data(), file.size(), fs.loop);
        }
    }
    fs.tune.synth = fs.loaded->synth;  // a tune played once dies away after its end
    KBGMTuneRender(&fs.tune, reinterpret_cast<float*>(stream), frames, &fs.interrupt);
}

// Runs `change` with the device locked, the audio thread let go of it first.
template <class Change>
void Locked(Change change) {
    fs.interrupt.store(true, std::memory_order_relaxed);
    SDL_LockAudioDevice(fs.device);
    fs.interrupt.store(false, std::memory_order_relaxed);
    change();
    ++fs.asked;
    SDL_UnlockAudioDevice(fs.device);
}

// FluidSynth's own messages would reach the user's terminal; failures are
// told in one line of our own instead.
void QuietFluidSynth() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
}

void NoMusic(const std::string& why) { std::fprintf(stderr, "lanterna: %s; playing no music\n", why.c_str()); }

bool ValidHandle(int32_t handle) { return handle >= 1 && handle <= kMostTunes && !fs.tunes[handle - 1].empty(); }

int32_t FluidClose(void);

// SDL's audio brings its event queue, which by default takes SIGINT and
// SIGTERM for a quit event; with no SDL host to read it, the process would no
// longer end on SIGTERM. Unless a host started the queue first, the audio
// starts it without taking the signals. ALSA's library reports a missing
// sound card on standard error itself (a dozen "ALSA lib ..." lines) before
// SDL can tell us; a saver without a sound card is meant to run silently, so
// standard error is held shut while the device is sought. Only the caller's
// thread runs then: the loader starts later.
bool InitAudio() {
    KernelStandardErrorQuiet quiet;
    if (fs.audioKept) {  // started afresh, in case the audio driver asked for has changed
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        fs.audioKept = false;
    }
    if (SDL_WasInit(SDL_INIT_EVENTS)) return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    const char* before = SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    const std::string saved = before ? before : "";
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (before)
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, saved.c_str());
    else
        SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    return ok;
}

// At exit, for a caller that never closed: the audio thread must be
// gone before the state it uses is destroyed.
void CloseAtExit() {
    if (fs.open) FluidClose();
}

// The audio thread first (closing the device waits for it, and it lets go
// within a slice); then what the loader made, or the loader is left to free
// it when it is still loading.
void ReleaseAll() {
    fs.interrupt.store(true);
    if (fs.device) SDL_CloseAudioDevice(fs.device);
    fs.device = 0;
    fs.interrupt.store(false);
    if (fs.loaded) {
        std::unique_lock<std::mutex> hold(fs.loaded->lock);
        if (fs.loaded->finished) {
            hold.unlock();
            if (fs.loader.joinable()) fs.loader.join();
            KBGMTuneStop(&fs.tune);
            FreeLoaded(fs.loaded.get());
        } else {
            fs.loaded->abandoned = true;
            hold.unlock();
            if (fs.loader.joinable()) fs.loader.detach();
        }
    }
    fs.tune = KBGMTune{};
    fs.loaded.reset();
    for (std::vector<uint8_t>& tune : fs.tunes) std::vector<uint8_t>().swap(tune);
    fs.chosen = 0;
    fs.playing = false;
    fs.asked = fs.done = 0;
    fs.open = false;
}

// The loader's work: the synthesizer, then the SoundFont into it.
void Load(std::shared_ptr<Loaded> loaded, std::string font, int rate, void (*beforeLoading)(void)) {
    // FluidSynth reads a SoundFont's samples in an OpenMP loop, by default on
    // a thread for each core, which then spin waiting for more: for the
    // shipped 6 MB font on 15 cores, 250 ms of CPU in 29 ms, against 29 ms
    // in 23 on this thread alone (BM_LoadSoundFont in bench_music_render).
    // A user's own OMP_NUM_THREADS still holds.
    if (!std::getenv("OMP_NUM_THREADS")) omp_set_num_threads(1);
    if (beforeLoading) beforeLoading();
    {
        std::lock_guard<std::mutex> hold(loaded->lock);
        if (loaded->abandoned) {  // closed while it waited: nothing to make
            loaded->finished = true;
            return;
        }
    }
    fluid_settings_t* settings = KBGMNewSynthSettings(rate);
    fluid_synth_t* synth = settings ? new_fluid_synth(settings) : nullptr;
    bool ok = synth && fluid_synth_sfload(synth, font.c_str(), 1) != FLUID_FAILED;
    std::lock_guard<std::mutex> hold(loaded->lock);
    loaded->settings = settings;
    loaded->synth = synth;
    loaded->finished = true;
    if (loaded->abandoned) {
        FreeLoaded(loaded.get());
        return;
    }
    if (!ok) NoMusic(font + ": FluidSynth could not load this SoundFont");
    fs.font.store(ok ? Font::Ready : Font::Failed, std::memory_order_release);
}

int32_t FluidOpen(const char* soundFont, void (*beforeLoading)(void)) {
    if (fs.open) return kKBGMAlreadyOpen;
    const std::string font = soundFont;
    if (!InitAudio()) {
        NoMusic(std::string("no audio device (") + SDL_GetError() + ")");
        return kKBGMNoAudioDevice;
    }

    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kKBGMDeviceFrames;
    want.callback = Render;
    fs.font.store(Font::Loading);
    {
        KernelStandardErrorQuiet quiet;
        fs.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (fs.device == 0) {
        NoMusic(std::string("no audio device (") + SDL_GetError() + ")");
        // Quitting SDL's audio here would wait for its ALSA hot-plug thread,
        // which sleeps 100 ms at a time: on the start's path. It stays
        // started (the SDL host's SDL_Quit or the process's end ends it); a
        // later open starts it afresh.
        fs.audioKept = true;
        return kKBGMNoAudioDevice;
    }
    fs.rate = have.freq;
    QuietFluidSynth();
    fs.open = true;
    static bool closesAtExit = std::atexit(CloseAtExit) == 0;
    (void)closesAtExit;
    fs.loaded = std::make_shared<Loaded>();
    try {
        fs.loader = std::thread(Load, fs.loaded, font, fs.rate, beforeLoading);
    } catch (const std::system_error&) {  // no thread to be had
        fs.loaded->finished = true;
        FluidClose();
        return kKBGMPlayerFailed;
    }
    SDL_PauseAudioDevice(fs.device, 0);
    return 0;
}

int32_t FluidAddTune(const uint8_t* bytes, size_t size, int32_t* handle) {
    if (!fs.open) return kKBGMNotOpen;
    if (!handle || !bytes || size == 0) return kKBGMBadHandle;
    int free = 0;
    while (free < kMostTunes && !fs.tunes[free].empty()) ++free;
    if (free == kMostTunes) return kKBGMBadHandle;
    fs.tunes[free].assign(bytes, bytes + size);
    *handle = free + 1;
    return 0;
}

int32_t FluidInit(int32_t handle) {
    if (!fs.open) return kKBGMNotOpen;
    if (!ValidHandle(handle)) return kKBGMBadHandle;
    Locked([&] {
        fs.chosen = handle;
        fs.playing = false;
    });
    return 0;
}

int32_t FluidPlay(int32_t handle, int32_t loop) {
    if (!fs.open) return kKBGMNotOpen;
    if (!ValidHandle(handle) || handle != fs.chosen) return kKBGMBadHandle;
    Locked([&] {
        fs.playing = true;
        fs.loop = loop != 0;
    });
    return 0;
}

int32_t FluidStop(void) {
    if (!fs.open) return kKBGMNotOpen;
    Locked([] { fs.playing = false; });
    return 0;
}

int32_t FluidFree(int32_t handle) {
    if (!fs.open) return kKBGMNotOpen;
    if (!ValidHandle(handle)) return kKBGMBadHandle;
    // The audio thread reads a tune only with the device locked.
    Locked([&] {
        if (handle == fs.chosen) {
            fs.chosen = 0;
            fs.playing = false;
        }
        std::vector<uint8_t>().swap(fs.tunes[handle - 1]);
    });
    return 0;
}

int32_t FluidClose(void) {
    if (!fs.open) return kKBGMNotOpen;
    ReleaseAll();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}

bool FluidWaitForSoundFont(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (fs.open && fs.font.load() == Font::Loading && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fs.open && fs.font.load() == Font::Ready;
}

const KBGMSynth kSynth = {
    .version = kKBGMSynthVersion,
    .open = FluidOpen,
    .addTune = FluidAddTune,
    .init = FluidInit,
    .play = FluidPlay,
    .stop = FluidStop,
    .free = FluidFree,
    .close = FluidClose,
    .waitForSoundFont = FluidWaitForSoundFont,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KBGMSynth* LanternaFluidSynthLibrary(int version) {
    return version == kKBGMSynthVersion ? &kSynth : nullptr;
}

// What the music costs the saver's start, on SDL's dummy audio driver (it
// paces like a sound card) with the shipped tune and the system's SoundFont:
//   - KBGMOpen alone: what the window procedure waits for during WM_CREATE;
//   - KBGMOpen until the SoundFont is in: what it would wait if the font were
//     loaded on its thread;
//   - KBGMClose while the tune plays: what the saver's clean-up waits for
//     (SDL's audio thread, which wakes once a device buffer and waits two
//     buffers more before it ends);
//   - the saver's start to its first drawn frame, music off (0) and on (1),
//     real time, on the headless host.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/desktop/host.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/kbgm/kbgm_fluidsynth.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "tests/support/reset_all.h"

namespace {

using Clock = std::chrono::steady_clock;

// A Windows directory holding the shipped files, made once for the run.
const std::string& WindowsDirectory() {
    static std::string folder = [] {
        char name[] = "/tmp/lanterna-bench-XXXXXX";
        std::string made = mkdtemp(name) ? name : "/tmp";
        for (const char* file : {"LANTERNA.DAR", "LANTERNA.BMP", "LANTERNA.MID"}) {
            std::string command = std::string("cp '") + LANTERNA_SHARE + "/" + file + "' '" + made + "/'";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "bench_music: cannot copy %s\n", file);
        }
        setenv("LANTERNA_WINDIR", made.c_str(), 1);
        setenv("LANTERNA_HOST", "headless", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (chdir(made.c_str()) != 0) std::perror(made.c_str());
        return made;
    }();
    return folder;
}

void BM_KBGMOpen(benchmark::State& state) {
    WindowsDirectory();
    for (auto _ : state) {
        auto t0 = Clock::now();
        int32_t result = KBGMOpen(10, -1);
        auto t1 = Clock::now();
        if (result != 0) {
            state.SkipWithError("KBGMOpen failed (no SoundFont or audio device)");
            break;
        }
        KBGMClose();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_KBGMOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_KBGMOpenUntilSounding(benchmark::State& state) {
    WindowsDirectory();
    for (auto _ : state) {
        auto t0 = Clock::now();
        bool sounding = KBGMOpen(10, -1) == 0 && KBGMWaitForSoundFont(10000);
        auto t1 = Clock::now();
        KBGMClose();
        if (!sounding) {
            state.SkipWithError("the SoundFont did not load");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_KBGMOpenUntilSounding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_KBGMCloseWhilePlaying(benchmark::State& state) {
    WindowsDirectory();
    for (auto _ : state) {
        int32_t handle = 0;
        if (KBGMOpen(10, -1) != 0 || KBGMLoadFile(&handle, "LANTERNA.MID") != 0 || !KBGMWaitForSoundFont(10000)) {
            KBGMClose();
            state.SkipWithError("the music did not start");
            break;
        }
        KBGMInit(handle);
        KBGMPlay(handle, 1);
        // Somewhere inside a device buffer, as an end by the user falls.
        usleep(200000 + 7919 * (unsigned)state.iterations());
        auto t0 = Clock::now();
        KBGMStop();
        KBGMFree(handle);
        KBGMClose();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}
BENCHMARK(BM_KBGMCloseWhilePlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

struct FirstFrame {
    bool seen = false;
    Clock::time_point at;
};

void BM_SaverFirstFrame(benchmark::State& state) {
    WindowsDirectory();
    const int music = static_cast<int>(state.range(0));
    int opened = 0;
    for (auto _ : state) {
        ResetAll();
        SetDefaultSettings();
        saverState.settings.playMusic = static_cast<uint8_t>(music);
        WriteSettings(nullptr);
        saverState = SaverState{};
        FirstFrame first;
        SaverSetFrameObserver(
            [](void* context) {
                FirstFrame* f = static_cast<FirstFrame*>(context);
                if (!f->seen) f->seen = true, f->at = Clock::now();
            },
            &first);
        HeadlessScript(3, HostEvent{HostEvent::KeyDown, VK_SPACE, 0, 0, 0});
        auto t0 = Clock::now();
        ScreenSaverMain("s");
        SaverSetFrameObserver(nullptr, nullptr);
        opened += saverState.musicLoaded;
        if (!first.seen) {
            state.SkipWithError("the saver drew no frame");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(first.at - t0).count());
    }
    state.counters["music_played"] = benchmark::Counter(opened, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SaverFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

// What the music costs to make, apart from any audio device: the shipped
// tune looped through the player's own synthesizer and tune (kbgm_tune.h)
// with the system's SoundFont, 42 s of it (a pass and its last note's tail)
// at 44.1 kHz on the benchmark's thread. core_percent is the thread's CPU
// time over the audio's length: the share of one core the audio thread
// spends on it. (What the device's wakes cost on top is the real program's:
// scripts/measure-music-cpu.)
//   BM_RenderBuffers/N  the player's settings rendered N frames a call;
//   BM_RenderVariant/V  the player's settings (0) beside what would be
//                       cheaper or dearer (the names are the labels), each
//                       with the RMS of its difference from the player's
//                       rendering, in dB under the player's own RMS
//                       (difference_db; -inf is the same samples), the
//                       difference's peak in dBFS, and the voices sounding.
//   BM_LoadSoundFont/T  the SoundFont's loading on T OpenMP threads (1, as
//                       the player loads it; 0, FluidSynth's own choice of
//                       one a core): the load's wall time, and cpu_ms, the
//                       whole process's CPU over it and the 100 ms after,
//                       while OpenMP's idle threads still spin.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <omp.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/kbgm/kbgm_fluidsynth.h"
#include "platform/kbgm/kbgm_midi_file.h"
#include "platform/kbgm/kbgm_tune.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 42;

struct Variant {
    const char* name;
    int polyphony;      // 0: the player's
    int interpolation;  // -1: the player's (FluidSynth's default, fourth order)
    bool effects;       // reverb and chorus
};
const Variant kVariants[] = {
    {"the player's", 0, -1, true},
    {"256 voices (FluidSynth's default)", 256, -1, true},
    {"32 voices", 32, -1, true},
    {"linear interpolation", 0, FLUID_INTERP_LINEAR, true},
    {"no interpolation", 0, FLUID_INTERP_NONE, true},
    {"seventh-order interpolation", 0, FLUID_INTERP_7THORDER, true},
    {"no reverb or chorus", 0, -1, false},
};

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

const std::vector<uint8_t>& Tune() {
    static std::vector<uint8_t> tune = [] {
        std::vector<uint8_t> bytes;
        std::string problem;
        if (!KBGMReadMidiFile(std::string(LANTERNA_SHARE) + "/LANTERNA.MID", &bytes, &problem) ||
            !KBGMCheckMidi(bytes.data(), bytes.size(), &problem)) {
            std::fprintf(stderr, "bench_music_render: %s\n", problem.c_str());
            return std::vector<uint8_t>();
        }
        return KBGMMidiForPlayer(bytes.data(), bytes.size());
    }();
    return tune;
}

struct Rendering {
    std::vector<float> samples;
    double cpuSeconds = 0, voicesMean = 0;
    int voicesPeak = 0;
};

// The tune rendered whole with `variant`, `frames` a call; false with
// *problem when there is no SoundFont or tune.
bool Render(const Variant& variant, int frames, Rendering* out, std::string* problem) {
    const std::string font = KBGMFindSoundFont(problem);
    if (font.empty() || Tune().empty()) {
        if (problem->empty()) *problem = "the shipped tune cannot be read";
        return false;
    }
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t* settings = KBGMNewSynthSettings(kRate);
    if (variant.polyphony) fluid_settings_setint(settings, "synth.polyphony", variant.polyphony);
    if (!variant.effects) {
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
    }
    fluid_synth_t* synth = new_fluid_synth(settings);
    bool ok = fluid_synth_sfload(synth, font.c_str(), 1) != FLUID_FAILED;
    if (ok && variant.interpolation >= 0) fluid_synth_set_interp_method(synth, -1, variant.interpolation);
    KBGMTune tune;
    ok = ok && KBGMTuneStart(&tune, synth, kRate, Tune().data(), Tune().size(), true);
    if (ok) {
        const long long total = (long long)(kSeconds * kRate) / frames * frames;
        out->samples.assign(2 * (size_t)total, 0.0f);
        long long voices = 0, calls = 0;
        out->voicesPeak = 0;
        const double start = ThreadSeconds();
        for (long long at = 0; at < total; at += frames) {
            KBGMTuneRender(&tune, out->samples.data() + 2 * at, frames, nullptr);
            const int sounding = fluid_synth_get_active_voice_count(synth);
            voices += sounding;
            out->voicesPeak = std::max(out->voicesPeak, sounding);
            ++calls;
        }
        out->cpuSeconds = ThreadSeconds() - start;
        out->voicesMean = (double)voices / (double)calls;
    } else {
        *problem = font + ": the synthesizer or the tune could not be made";
    }
    KBGMTuneStop(&tune);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return ok;
}

double Rms(const std::vector<float>& a, const std::vector<float>* b = nullptr) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = b ? (double)a[i] - (*b)[i] : a[i];
        sum += d * d;
    }
    return a.empty() ? 0 : std::sqrt(sum / (double)a.size());
}

double Peak(const std::vector<float>& a, const std::vector<float>& b) {
    double peak = 0;
    for (size_t i = 0; i < a.size(); ++i) peak = std::max(peak, std::fabs((double)a[i] - b[i]));
    return peak;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

void Report(benchmark::State& state, double cpuSeconds, const Rendering& last) {
    state.counters["core_percent"] = 100 * cpuSeconds / ((double)state.iterations() * kSeconds);
    state.counters["voices_mean"] = last.voicesMean;
    state.counters["voices_peak"] = last.voicesPeak;
}

void BM_RenderBuffers(benchmark::State& state) {
    const int frames = (int)state.range(0);
    double cpu = 0;
    Rendering rendering;
    for (auto _ : state) {
        std::string problem;
        if (!Render(kVariants[0], frames, &rendering, &problem)) {
            state.SkipWithError(problem.c_str());
            return;
        }
        cpu += rendering.cpuSeconds;
    }
    Report(state, cpu, rendering);
}
BENCHMARK(BM_RenderBuffers)->Arg(64)->Arg(1024)->Arg(kKBGMDeviceFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RenderVariant(benchmark::State& state) {
    const Variant& variant = kVariants[state.range(0)];
    static Rendering player;
    std::string problem;
    if (player.samples.empty() && !Render(kVariants[0], kKBGMDeviceFrames, &player, &problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    double cpu = 0;
    Rendering rendering;
    for (auto _ : state) {
        if (!Render(variant, kKBGMDeviceFrames, &rendering, &problem)) {
            state.SkipWithError(problem.c_str());
            return;
        }
        cpu += rendering.cpuSeconds;
    }
    Report(state, cpu, rendering);
    state.counters["difference_db"] = Db(Rms(rendering.samples, &player.samples) / Rms(player.samples));
    state.counters["difference_peak_dbfs"] = Db(Peak(rendering.samples, player.samples));
    state.SetLabel(variant.name);
}
BENCHMARK(BM_RenderVariant)
    ->DenseRange(0, (int)(sizeof kVariants / sizeof kVariants[0]) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

double ProcessSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

void BM_LoadSoundFont(benchmark::State& state) {
    std::string problem;
    const std::string font = KBGMFindSoundFont(&problem);
    if (font.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        double wall = 0;
        const double before = ProcessSeconds();
        // A thread of its own each time, as the player's loader is: the
        // count of OpenMP threads is the calling thread's own setting.
        std::thread([&] {
            if (state.range(0) > 0) omp_set_num_threads((int)state.range(0));
            fluid_settings_t* settings = KBGMNewSynthSettings(kRate);
            fluid_synth_t* synth = new_fluid_synth(settings);
            const auto start = std::chrono::steady_clock::now();
            fluid_synth_sfload(synth, font.c_str(), 1);
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
        }).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cpu += ProcessSeconds() - before;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_ms"] = 1000 * cpu / (double)state.iterations();
}
BENCHMARK(BM_LoadSoundFont)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

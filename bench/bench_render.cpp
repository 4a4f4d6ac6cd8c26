// The renderer's speed on the work the saver and the library's users give it
// (the scene is bench_scene.h's):
//   - the background put with PatPut, beside memcpy of its 480 rows in the
//     same run (the `ratio` counter);
//   - 420 snowflakes, one PatPut each;
//   - 100 puts of the 64 x 64 sprite, 1:1 and through PatPutCanvas with
//     Rop 2 zoomed to 512 and to 128 on both axes.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>
#include "bench_scene.h"

namespace {

using namespace bench;

// What the background put copies, done by memcpy row by row (the row length
// hidden from the compiler, so the library's memcpy runs).
void CopyBackground(Scene& scene) {
    const Pattern& p = patternTable.slots[kBackground];
    LumenDisplay& display = scene.display;
    uint8_t* top = display.pixels + display.topRowOffset;
    size_t row = kFrameW;
    benchmark::DoNotOptimize(row);
    for (int r = 0; r < kFrameH; r++)
        std::memcpy(top + (kFrameH - 1 - r) * display.pitch, p.image + r * p.pitch + 4, row);
}

void BM_BackgroundMemcpy(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        CopyBackground(scene);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFrameW * kFrameH);
}
BENCHMARK(BM_BackgroundMemcpy);

void BM_BackgroundPatPut(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        PatPut(&scene.display, 0, 0, kBackground, 256, RopCopy, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFrameW * kFrameH);
}
BENCHMARK(BM_BackgroundPatPut);

// Both in one run, alternating, so the ratio compares like with like.
void BM_BackgroundRatio(benchmark::State& state) {
    Scene scene;
    using Clock = std::chrono::steady_clock;
    Clock::duration copying{}, putting{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        CopyBackground(scene);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        PatPut(&scene.display, 0, 0, kBackground, 256, RopCopy, 0);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        copying += t1 - t0;
        putting += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["memcpy_us"] = std::chrono::duration<double, std::micro>(copying).count() / n;
    state.counters["patput_us"] = std::chrono::duration<double, std::micro>(putting).count() / n;
    state.counters["ratio"] = static_cast<double>(putting.count()) / static_cast<double>(copying.count());
}
BENCHMARK(BM_BackgroundRatio);

// One PatPut of `pattern` at each point, as the saver puts its flakes.
void PutEach(benchmark::State& state, const std::vector<POINT> Scene::*points, int pattern) {
    Scene scene;
    for (auto _ : state) {
        scene.PutEach(scene.*points, pattern);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>((scene.*points).size()));
}

void BM_Snowflakes420(benchmark::State& state) { PutEach(state, &Scene::flakes, kFlake); }
BENCHMARK(BM_Snowflakes420);

void BM_Sprite64x100(benchmark::State& state) { PutEach(state, &Scene::sprites, kSprite); }
BENCHMARK(BM_Sprite64x100);

// Rop 2 with both zooms: the 64 x 64 sprite becomes 128 x 128 or 32 x 32.
void BM_Sprite64Zoomx100(benchmark::State& state) {
    Scene scene;
    PatternCanvas canvas = scene.Canvas();
    const int zoom = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Scene::PutZoomed(canvas, scene.sprites, zoom);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Sprite64Zoomx100)->Arg(512)->Arg(128);

}  // namespace

BENCHMARK_MAIN();

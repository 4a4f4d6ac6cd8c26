// The renderer's speed on the work the saver and the library's users give it:
//   - the 640 x 480 background (single-run rows, pitch 644) put with PatPut,
//     beside memcpy of its 480 rows in the same run (the `ratio` counter);
//   - 420 snowflakes of 5 x 5 with transparent corners, one PatPut each;
//   - 100 puts of a 64 x 64 sprite, half of it transparent (8 x 8 blocks in a
//     checkerboard: four runs of 8 per row), 1:1 and through PatPutCanvas
//     with Rop 2 zoomed to 512 and to 128 on both axes.
// Every target is the 640 x 480 bottom-up frame buffer of a display, locked
// through the display layer's own lock and unlock.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>
#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "render/render.h"

namespace {

constexpr int kFrameW = 640, kFrameH = 480;
constexpr int kBackground = 1, kFlake = 0, kSprite = 2;

// The store's patterns and a display over a frame buffer of our own.
struct Scene {
    std::vector<uint8_t> frame;
    LumenDisplay display = {};
    std::vector<POINT> flakes, sprites;

    Scene() : frame(static_cast<size_t>(kFrameW) * kFrameH) {
        PatResetStore();
        std::mt19937 rng(42);
        // Background: no transparent colour, so one run per row.
        PatCreate(kBackground, kFrameW, kFrameH, 0, -1);
        Paint(kBackground, [&](int, int) { return static_cast<int>(rng() & 0xFF); });
        // Snowflake: 5 x 5, transparent corners.
        PatCreate(kFlake, 5, 5, 0, 0);
        Paint(kFlake, [](int x, int y) { return (x == 0 || x == 4) && (y == 0 || y == 4) ? 0 : 255; });
        // Sprite: 64 x 64, 8 x 8 checkerboard of transparent blocks.
        PatCreate(kSprite, 64, 64, 0, 0);
        Paint(kSprite, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0 : 1 + (x + y) % 200; });

        display.width = kFrameW;
        display.height = kFrameH;
        display.rowOrder = 1;
        display.stride = kFrameW;
        display.pitch = -kFrameW;
        display.topRowOffset = (kFrameH - 1) * kFrameW;
        display.pixels = frame.data();
        display.clipRect = {0, 0, kFrameW, kFrameH};
        for (int i = 0; i < 420; i++)
            flakes.push_back({static_cast<LONG>(rng() % kFrameW) - 2, static_cast<LONG>(rng() % kFrameH) - 2});
        for (int i = 0; i < 100; i++)
            sprites.push_back({static_cast<LONG>(rng() % (kFrameW - 64)), static_cast<LONG>(rng() % (kFrameH - 64))});
    }
    ~Scene() { PatResetStore(); }

    template <class Colour>
    static void Paint(int n, Colour colour) {
        PatternCanvas canvas;
        if (!PatLock(&canvas, n)) return;
        for (int y = 0; y < canvas.height; y++)
            for (int x = 0; x < canvas.width; x++)
                canvas.bits[canvas.origin + y * canvas.pitch + x] = static_cast<uint8_t>(colour(x, y));
        PatUnlock(&canvas, n);
    }

    PatternCanvas Canvas() {
        PatternCanvas canvas;
        CanvasFromDisplay(&canvas, &display);
        LumenUnlock(&display);
        return canvas;
    }

    // What the background put copies, done by memcpy row by row (the row
    // length hidden from the compiler, so the library's memcpy runs).
    void CopyBackground() {
        const Pattern& p = patternTable.slots[kBackground];
        uint8_t* top = display.pixels + display.topRowOffset;
        size_t row = kFrameW;
        benchmark::DoNotOptimize(row);
        for (int r = 0; r < kFrameH; r++)
            std::memcpy(top + (kFrameH - 1 - r) * display.pitch, p.image + r * p.pitch + 4, row);
    }
};

void BM_BackgroundMemcpy(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.CopyBackground();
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
        scene.CopyBackground();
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
        for (const POINT& p : scene.*points) PatPut(&scene.display, p.x, p.y, pattern, 256, RopCopy, 0);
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
    PatPutParams params = {};
    params.pattern = kSprite;
    params.flags = 2 | PUT_ZOOM_Y;
    params.zoomX = params.zoomY = static_cast<int32_t>(state.range(0));
    params.mask = 0xFFFFFFFFu;
    for (auto _ : state) {
        for (const POINT& p : scene.sprites) {
            params.x = p.x * 256 / (params.zoomX > 256 ? 512 : 256);  // keeps 128 x 128 inside the frame
            params.y = p.y * 256 / (params.zoomY > 256 ? 512 : 256);
            PatPutCanvas(&canvas, &params);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Sprite64Zoomx100)->Arg(512)->Arg(128);

}  // namespace

BENCHMARK_MAIN();

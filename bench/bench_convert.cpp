// The desktop host's screen-to-window conversion on the saver's 640 x 480
// 8-bit screen: a whole frame into a 1280 x 1024 window (2x, pixels repeated)
// and into 1920 x 1080 (2.25x, smooth), the fast pass beside the per-pixel
// reference; and one frame's worth of changed row spans as the host sends
// them (112 rows of 175 pixels, what a run of the shipped saver changes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/hosts/sdl/host_convert.h"

namespace {

struct Frame {
    std::vector<uint8_t> screen = std::vector<uint8_t>(640 * 480);
    std::vector<uint32_t> palette = std::vector<uint32_t>(256);
    std::vector<uint32_t> window;
    ConvertSource source{};
    ConvertTarget target{};
    ConvertPlace place{};
    Frame(int width, int height) : window((size_t)width * height) {
        uint32_t state = 1;
        for (uint8_t& p : screen) p = (uint8_t)((state = state * 214013u + 2531011u) >> 24);
        for (int i = 0; i < 256; ++i) palette[(size_t)i] = (uint32_t)i * 0x010203u & 0xFFFFFFu;
        source = ConvertSource{screen.data(), 640, 480, 640, 8, palette.data()};
        target = ConvertTarget{(uint8_t*)window.data(), width, height, width * 4, 16, 8, 0};
        place = ConvertFit(640, 480, width, height);
    }
};

template <void (*Convert)(const ConvertSource*, const ConvertTarget*, const ConvertPlace*, ConvertArea, ConvertArea*)>
void BM_WholeFrame(benchmark::State& state) {
    Frame f((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        Convert(&f.source, &f.target, &f.place, ConvertArea{0, 0, 640, 480}, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)f.place.width * f.place.height);
}
BENCHMARK_TEMPLATE(BM_WholeFrame, ConvertRect)->Args({1280, 1024})->Args({1920, 1080});
BENCHMARK_TEMPLATE(BM_WholeFrame, ConvertRectReference)->Args({1280, 1024})->Args({1920, 1080});

void BM_ChangedSpans(benchmark::State& state) {
    Frame f((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        for (int i = 0; i < 112; ++i) {
            int y = i * 4 + 10, left = (i * 97) % (640 - 175);
            ConvertRect(&f.source, &f.target, &f.place, ConvertArea{left, y, left + 175, y + 1}, nullptr);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ChangedSpans)->Args({1280, 1024})->Args({1920, 1080});

}  // namespace

BENCHMARK_MAIN();

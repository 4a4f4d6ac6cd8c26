// The desktop host's screen-to-window conversion on the saver's 640 x 480
// 8-bit screen:
//   - a whole frame into 1280 x 1024 (2x, pixels repeated), 1920 x 1080
//     (2.25x, smooth) and 3840 x 2160 (4.5x, smooth), the fast pass beside the
//     per-pixel reference;
//   - one frame's worth of changed row spans (112 rows of 175 pixels);
//   - the saver's own frames as the host presents them: 120 frames of the
//     shipped saver (default settings, from frame 600 on, when the snow has
//     reached the bottom) recorded on the headless host, then replayed through
//     ConvertChanges at each size; the counters say how many rectangles and
//     target pixels a frame sends, beside the pixels a nearest-neighbour
//     client sending only the changed spans of each row would (`spanPixels`).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/hosts/sdl/host_convert.h"
#include "platform/win32/win32_scrnsave.h"
#include "program/program_firstrun.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "tests/support/reset_all.h"

namespace {

// source and target hold raw pointers into the vectors, so these must not be resized, and a copied
// Frame would still point into the first one's buffers.
struct Frame {
    std::vector<uint8_t> screen = std::vector<uint8_t>(640 * 480);
    std::vector<uint32_t> palette = std::vector<uint32_t>(256);
    std::vector<uint32_t> window;
    ConvertSource source{};
    ConvertTarget target{};
    ConvertPlace place{};
    Frame(int width, int height) : window((size_t)width * height) {
        uint32_t state = 1;
        // A linear congruential generator with a fixed seed, so every run converts the same noise.
        // The top byte is taken: the first state is 2745024, which gives pixel 0.
        for (uint8_t& p : screen) p = (uint8_t)((state = state * 214013u + 2531011u) >> 24);
        // The multiplier is odd, so the 256 colours stay distinct after the mask: entry 1 is
        // 0x010203 and entry 255 is 0x0100FD.
        for (int i = 0; i < 256; ++i) palette[(size_t)i] = (uint32_t)i * 0x010203u & 0xFFFFFFu;
        source = ConvertSource{screen.data(), 640, 480, 640, 8, palette.data()};
        target = ConvertTarget{(uint8_t*)window.data(), width, height, width * 4, 16, 8, 0};
        place = ConvertFit(640, 480, width, height);
    }
};

// The converter is a template argument, so the fast pass and the reference go through the same
// loop on the same frame.
template <void (*Convert)(const ConvertSource*, const ConvertTarget*, const ConvertPlace*, ConvertArea, ConvertArea*)>
void BM_WholeFrame(benchmark::State& state) {
    Frame f((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        Convert(&f.source, &f.target, &f.place, ConvertArea{0, 0, 640, 480}, nullptr);
        // Makes the compiler treat the window as read, so the writes can't be dropped.
        benchmark::ClobberMemory();
    }
    // Items are the pixels of the fitted picture, not of the window around it, so rates can be
    // compared between sizes.
    state.SetItemsProcessed(state.iterations() * (int64_t)f.place.width * f.place.height);
}
BENCHMARK_TEMPLATE(BM_WholeFrame, ConvertRect)->Args({1280, 1024})->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK_TEMPLATE(BM_WholeFrame, ConvertRectReference)->Args({1280, 1024})->Args({1920, 1080})->Args({3840, 2160});

void BM_ChangedSpans(benchmark::State& state) {
    Frame f((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        for (int i = 0; i < 112; ++i) {
            // Rows run from 10 to 454 in steps of 4. The left edge moves about but stays below 465
            // (i = 5 gives 485 % 465 = 20), so a span ends at 639 at the latest.
            int y = i * 4 + 10, left = (i * 97) % (640 - 175);
            ConvertRect(&f.source, &f.target, &f.place, ConvertArea{left, y, left + 175, y + 1}, nullptr);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ChangedSpans)->Args({1280, 1024})->Args({1920, 1080})->Args({3840, 2160});

// ---- The saver's own frames ------------------------------------------------------

const int kFirstKept = 600, kKept = 120;

// Filled once by Record before the benchmarks run, and only read by them.
struct Recording {
    std::vector<std::vector<uint8_t>> screens;  // 640 x 480, rows one after another
    std::vector<uint32_t> palette = std::vector<uint32_t>(256);
    // Counts every call of the observer, including those whose screen isn't kept.
    int seen = 0;
};
Recording recording;

void Seen(void*) {
    // The host has shown the frame before this one.
    const HeadlessScreen& s = HeadlessLastScreen();
    // The first 600 calls are skipped and call 601 is the first that can be kept. The size and
    // depth are checked because the copy below assumes 640 bytes a row and 480 rows.
    if (++recording.seen > kFirstKept && s.bitsPerPixel == 8 && s.width == 640 && s.height == 480) {
        std::vector<uint8_t> rows(640 * 480);
        // The host's rows are s.pitch bytes apart; here they are packed to 640, the pitch the
        // replay passes on.
        for (int y = 0; y < 480; ++y) memcpy(rows.data() + y * 640, s.pixels.data() + (size_t)y * s.pitch, 640);
        recording.screens.push_back(std::move(rows));
        // Each kept frame overwrites the one palette, so the replay shows all screens with the
        // last one's colours.
        for (int i = 0; i < 256; ++i)
            recording.palette[(size_t)i] = (uint32_t)s.palette[(size_t)i].peRed << 16 |
                                           (uint32_t)s.palette[(size_t)i].peGreen << 8 | s.palette[(size_t)i].peBlue;
    }
    // Escape is queued again at each call until the saver ends, so a few more than kKept screens
    // may be recorded.
    if ((int)recording.screens.size() >= kKept) HeadlessQueue(HostEvent{HostEvent::KeyDown, VK_ESCAPE, 0, 0, 0});
}

bool Record(std::string* why) {
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array.
    char folder[] = "/tmp/lanterna-bench-XXXXXX";
    if (!mkdtemp(folder)) return *why = "mkdtemp failed", false;
    std::vector<std::string> problems;
    if (!SaverFirstRun(folder, SaverDataDirectories(), &problems))
        return *why = problems.empty() ? "the first run failed" : problems[0], false;
    setenv("LANTERNA_WINDIR", folder, 1);
    setenv("LANTERNA_EPOCH", "77", 1);
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(folder) != 0) return *why = "chdir failed", false;
    if (!HostSelect("headless")) return *why = "no headless host", false;
    ResetAll();
    SetDefaultSettings();
    saverState.settings.playMusic = 0;
    WriteSettings(nullptr);
    SaverProgramStart();
    ResetAll();
    HeadlessKeepScreens(true);
    // Set just before the run and taken off right after it, so Seen records this run alone. Seen's
    // Escape is what asks ScreenSaverMain to end.
    SaverSetFrameObserver(Seen, nullptr);
    ScreenSaverMain("s");
    SaverSetFrameObserver(nullptr, nullptr);
    ResetAll();
    // The process leaves the folder before deleting it, and the benchmarks then run from the
    // directory the user started in.
    bool back = chdir(here) == 0;
    std::string command = std::string("rm -rf ") + folder;
    bool removed = std::system(command.c_str()) == 0;
    // Checked after the clean-up, so a recording that is too short still has its folder removed.
    if ((int)recording.screens.size() < kKept) return *why = "the saver ended early", false;
    return back && removed;
}

// The pixels a client sending each changed row's spans (split at gaps of
// kConvertGap) at nearest-neighbour scale would send for one frame.
long SpanPixels(const uint8_t* now, const uint8_t* shown, const ConvertPlace& p) {
    long pixels = 0;
    for (int y = 0; y < 480; ++y) {
        // Target rows this source row covers, as the difference of two rounded-down edges, so that
        // the rows add up to exactly p.height. At 1080 high, row 0 covers 2 and row 3 covers 9 - 6
        // = 3.
        long rows = (long)(y + 1) * p.height / 480 - (long)y * p.height / 480;
        int x = 0;
        while (x < 640) {
            if (now[y * 640 + x] == shown[y * 640 + x]) {
                ++x;
                continue;
            }
            int left = x, right = x + 1;
            // right stays one past the last changed pixel, and x - right counts the unchanged ones
            // since. With a gap above 1, changes at 10 and 12 make one span from 10 to 13.
            for (x = right; x < 640 && x - right < kConvertGap; ++x)
                if (now[y * 640 + x] != shown[y * 640 + x]) right = x + 1;
            x = right;
            // Both edges are scaled before subtracting: at 1440 wide, the span 10 to 13 becomes 22
            // to 29, 7 pixels.
            pixels += rows * ((long)right * p.width / 640 - (long)left * p.width / 640);
        }
    }
    return pixels;
}

// Needs a filled recording, as screens[0] is read without a check. Each iteration replays all the
// recorded steps from one screen to the next.
void BM_SaverFrames(benchmark::State& state) {
    int width = (int)state.range(0), height = (int)state.range(1);
    std::vector<uint32_t> window((size_t)width * height);
    ConvertTarget target{(uint8_t*)window.data(), width, height, width * 4, 16, 8, 0};
    ConvertPlace place = ConvertFit(640, 480, width, height);
    std::vector<uint8_t> shown;
    long rectangles = 0, pixels = 0, spans = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every pass starts again from screen 0, both in shown and in the window, with the timer
        // stopped, so that the passes do equal work.
        shown = recording.screens[0];
        ConvertSource first{recording.screens[0].data(), 640, 480, 640, 8, recording.palette.data()};
        ConvertRect(&first, &target, &place, ConvertArea{0, 0, 640, 480}, nullptr);
        state.ResumeTiming();
        for (size_t i = 1; i < recording.screens.size(); ++i) {
            ConvertSource source{recording.screens[i].data(), 640, 480, 640, 8, recording.palette.data()};
            std::vector<ConvertArea> pushed;
            if (frames < kKept)
                spans += SpanPixels(recording.screens[i].data(), recording.screens[i - 1].data(), place);
            ConvertChanges(&source, shown.data(), &target, &place, 0, 480, &pushed);
            // The counters take the first kKept steps only, while frames goes on counting for the
            // rate. With 120 screens a pass has 119 steps, so the last one counted is the second
            // pass's first.
            if (frames++ < kKept) {
                rectangles += (long)pushed.size();
                for (const ConvertArea& a : pushed) pixels += (long)(a.right - a.left) * (a.bottom - a.top);
            }
        }
        benchmark::ClobberMemory();
    }
    // A run of a single short pass has fewer than kKept steps, so the averages divide by the steps
    // actually counted.
    long counted = std::min<long>(frames, kKept);
    state.counters["rectangles"] = (double)rectangles / (double)counted;
    state.counters["pixels"] = (double)pixels / (double)counted;
    state.counters["spanPixels"] = (double)spans / (double)counted;
    state.counters["frames"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaverFrames)->Args({1280, 1024})->Args({1920, 1080})->Args({3840, 2160});

}  // namespace

// The recording is made before the library starts, so its time is in no result, and a failure ends
// the program before any benchmark runs.
int main(int argc, char** argv) {
    std::string why;
    if (!Record(&why))
        return std::fprintf(stderr, "bench_convert: cannot record the saver's frames: %s\n", why.c_str()), 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The whole saver on the headless host, the way `lanterna s` and
// `lanterna --record` run it, with the shipped data and 420 flakes, no music:
//   - one saver frame (paint, background, snow, present; nothing watches, so
//     the host keeps no copy),
//     median over frames 600-1199 (the snow has reached the bottom), beside
//     two memcpy of a 640 x 480 frame in the same run;
//   - one recorded frame: the same frames, each also added to a GIF as the
//     recorder does, beside the saver's own frame (and the time inside
//     GifAddFrame alone);
//   - start-up: ScreenSaverMain("s") to the first drawn frame, median of 15;
//   - `--memory [N]`: a 20,000-frame (or N-frame) run printing its resident memory
//     (VmRSS, and the peak VmHWM) every 2,000 frames.
// Prints `name value` lines (microseconds, or kB) for scripts/bench.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_scrnsave.h"
#include "program/program_firstrun.h"
#include "program/program_record.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "tests/support/reset_all.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Run {
    int wanted = 0;
    int seen = 0;
    std::vector<Clock::time_point> at;
    GifRecording* gif = nullptr;
    std::vector<double> adding;  // the time in GifAddFrame, frame by frame
    bool memory = false;
};

void Seen(void* context) {
    Run* run = static_cast<Run*>(context);
    if (run->gif && run->seen > 0) {  // the host shows a frame at the next one, as the recorder takes it
        const HeadlessScreen& shown = HeadlessLastScreen();
        RecordScreen screen{shown.width, shown.height, shown.pitch, shown.pixels.data(), shown.palette.data()};
        std::string error;
        auto t0 = Clock::now();
        if (!GifAddFrame(run->gif, screen, GetTickCount(), &error))
            std::fprintf(stderr, "bench: %s\n", error.c_str());
        run->adding.push_back(Us(Clock::now() - t0));
    }
    if (!run->memory) run->at.push_back(Clock::now());  // (a growing record would be the growth measured)
    // Until the run ends: the saver ignores input before its second frame.
    if (++run->seen >= run->wanted) HeadlessQueue(HostEvent{HostEvent::KeyDown, VK_ESCAPE, 0, 0, 0});
    if (run->memory && run->seen % 2000 == 0) {
        std::ifstream status("/proc/self/status");
        std::string line, rss, hwm, anon, file;
        auto kb = [&](const char* name, std::string* to) {
            if (line.rfind(name, 0) == 0) *to = std::to_string(std::atol(line.c_str() + std::strlen(name)));
        };
        while (std::getline(status, line)) {
            kb("VmRSS:", &rss), kb("VmHWM:", &hwm), kb("RssAnon:", &anon), kb("RssFile:", &file);
        }
        std::printf("memory_frame_%d rss %s hwm %s anon %s file %s\n", run->seen, rss.c_str(), hwm.c_str(),
                    anon.c_str(), file.c_str());
        std::fflush(stdout);
    }
}

// Runs the saver until `run` has seen its frames; the time ScreenSaverMain began.
Clock::time_point Saver(Run* run) {
    ResetAll();
    HeadlessKeepScreens(run->gif != nullptr);  // only the recorder looks at the frames
    SaverSetFrameObserver(Seen, run);
    Clock::time_point start = Clock::now();
    ScreenSaverMain("s");
    SaverSetFrameObserver(nullptr, nullptr);
    return start;
}

std::vector<double> Intervals(const Run& run, int from, int to) {
    std::vector<double> out;
    for (int i = std::max(from, 1); i < to && i < static_cast<int>(run.at.size()); i++)
        out.push_back(Us(run.at[i] - run.at[i - 1]));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool memory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
    char folder[] = "/tmp/lanterna-bench-XXXXXX";
    if (!mkdtemp(folder)) return std::perror("mkdtemp"), 1;
    std::vector<std::string> problems;
    if (!SaverFirstRun(folder, SaverDataDirectories(), &problems)) {
        for (const std::string& p : problems) std::fprintf(stderr, "bench: %s\n", p.c_str());
        return 1;
    }
    setenv("LANTERNA_WINDIR", folder, 1);
    setenv("LANTERNA_EPOCH", "77", 1);
    if (chdir(folder) != 0) return 1;
    if (!HostSelect("headless")) return std::fprintf(stderr, "bench: no headless host\n"), 1;
    ResetAll();
    SetDefaultSettings();
    saverState.settings.playMusic = 0;
    saverState.settings.snowAmount = 100;  // 420 flakes
    saverState.settings.drawWait = 0;
    saverState.settings.showFrameRate = 0;
    WriteSettings(nullptr);
    SaverProgramStart();

    if (memory) {
        Run run;
        run.wanted = argc > 2 ? std::atoi(argv[2]) : 20000;
        run.memory = true;
        Saver(&run);
        return 0;
    }

    // Two memcpy of a frame, as the bound of a frame.
    std::vector<uint8_t> a(640 * 480, 1), b(640 * 480), c(640 * 480);
    std::vector<double> copies;
    for (int i = 0; i < 2000; i++) {
        auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), a.size());
        std::memcpy(c.data(), b.data(), b.size());
        asm volatile("" : : "r"(c.data()) : "memory");
        copies.push_back(Us(Clock::now() - t0));
    }
    std::vector<double> saver, recorded, adding, startup;
    for (int round = 0; round < 3; round++) {
        Run plain;
        plain.wanted = 1200;
        Saver(&plain);
        std::vector<double> s = Intervals(plain, 600, 1200);
        saver.insert(saver.end(), s.begin(), s.end());

        GifRecording gif;
        std::string error, path = std::string(folder) + "/bench.gif";
        if (!GifBegin(&gif, path, &error)) return std::fprintf(stderr, "bench: %s\n", error.c_str()), 1;
        Run rec;
        rec.wanted = 1200;
        rec.gif = &gif;
        Saver(&rec);
        GifAbandon(&gif);
        std::vector<double> r = Intervals(rec, 600, 1200);
        recorded.insert(recorded.end(), r.begin(), r.end());
        adding.insert(adding.end(), rec.adding.begin() + 600, rec.adding.end());
    }
    for (int i = 0; i < 15; i++) {
        Run first;
        first.wanted = 1;
        Clock::time_point start = Saver(&first);
        startup.push_back(Us(first.at[0] - start));
    }
    std::printf("memcpy2_us %.2f\n", Median(copies));
    std::printf("saver_frame_us %.2f\n", Median(saver));
    std::printf("recorded_frame_us %.2f\n", Median(recorded));
    std::printf("gif_add_us %.2f\n", Median(adding));
    std::printf("startup_us %.1f\n", Median(startup));
    std::string command = std::string("rm -rf ") + folder;
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

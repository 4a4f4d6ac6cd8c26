// bench_soak FRAMES: the saver on the headless host and its virtual clock for
// FRAMES drawn frames over a busy picture (stripes, boxes and dots that catch
// snow everywhere), with snow amount, falling speed and accumulation at 100.
// Prints resident memory after the first frame and after the last, and the
// frames per second of the whole run. Memory that grows with the frames is a
// leak or a store that never stops filling; the run itself shows that
// nothing wears out over a long night. scripts/soak builds and runs it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "tests/support/reset_all.h"

namespace {

struct Soak {
    long wanted = 0, frames = 0;
    long rssStartKb = 0, rssEndKb = 0;
    std::chrono::steady_clock::time_point start, end;
};

long ResidentKb(void) {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void OnFrame(void* context) {
    Soak* soak = static_cast<Soak*>(context);
    if (++soak->frames == 1) {
        soak->rssStartKb = ResidentKb();
        soak->start = std::chrono::steady_clock::now();
    }
    if (soak->frames == soak->wanted) {
        soak->rssEndKb = ResidentKb();
        soak->end = std::chrono::steady_clock::now();
        HeadlessQueue(HostEvent{HostEvent::KeyDown, VK_ESCAPE, 0, 0, 0});
    }
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "bench_soak: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 640 x 480, 8 bits, 4 colours: black, and three that catch snow.
std::vector<uint8_t> BusyPicture(void) {
    std::vector<uint8_t> b(54 + 16 + 640 * 480, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(&b, 2, static_cast<uint32_t>(b.size()));
    Put32(&b, 10, 54 + 16);
    Put32(&b, 14, 40);
    Put32(&b, 18, 640);
    Put32(&b, 22, 480);
    b[26] = 1, b[28] = 8;
    Put32(&b, 46, 4);
    Put32(&b, 54 + 4, 0xFFFFFF);
    Put32(&b, 54 + 8, 0x8080FF);
    Put32(&b, 54 + 12, 0x40C040);
    uint8_t* pixels = b.data() + 54 + 16;
    for (int f = 0; f < 480; f++) {
        int y = 479 - f;
        for (int x = 0; x < 640; x++) {
            bool ledge = y % 37 == 0 && (x / 23) % 3 != 0;           // short ledges
            bool box = (x / 80) % 2 == (y / 60) % 2 && y % 60 > 40;  // a checkerboard of blocks
            bool dot = (x * 7 + y * 13) % 97 == 0;                   // scattered points
            pixels[static_cast<size_t>(f) * 640 + x] = ledge ? 1 : box ? 2 : dot ? 3 : 0;
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    long frames = argc > 1 ? std::atol(argv[1]) : 100000;
    const char* data = argc > 2 ? argv[2] : nullptr;  // the shipped data folder (for LANTERNA.DAR)
    if (frames < 2 || !data) {
        std::fprintf(stderr, "usage: bench_soak FRAMES SHARE_DIR (FRAMES at least 2)\n");
        return 2;
    }
    char folder[] = "/tmp/lanterna-soak-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("LANTERNA_WINDIR", folder, 1);
    setenv("LANTERNA_HOST", "headless", 1);
    std::string archive = std::string(data) + "/LANTERNA.DAR";
    FILE* in = std::fopen(archive.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "bench_soak: no %s\n", archive.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
    Put(std::string(folder) + "/LANTERNA.DAR", bytes);
    Put(std::string(folder) + "/LANTERNA.BMP", BusyPicture());

    SetDefaultSettings();
    saverState.settings.snowAmount = 100;
    saverState.settings.fallSpeed = 100;
    saverState.settings.accumulation = 100;
    saverState.settings.playMusic = 0;
    if (!WriteSettings(nullptr)) return 1;
    ResetAll();

    Soak soak;
    soak.wanted = frames;
    SaverProgramStart();
    SaverSetFrameObserver(OnFrame, &soak);
    ScreenSaverMain("s");
    SaverSetFrameObserver(nullptr, nullptr);
    std::string rm = std::string("rm -rf '") + folder + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "bench_soak: %s left behind\n", folder);
    if (soak.frames < frames) {
        std::fprintf(stderr, "bench_soak: the saver stopped after %ld of %ld frames\n", soak.frames, frames);
        return 1;
    }
    double seconds = std::chrono::duration<double>(soak.end - soak.start).count();
    std::printf(
        "frames %ld\nresident at the first frame %ld kB\nresident at the last frame %ld kB\n"
        "frames per second %.0f (%.1f s)\n",
        frames, soak.rssStartKb, soak.rssEndKb, (frames - 1) / seconds, seconds);
    return 0;
}

// The Windows build (lanterna.scr, scripts/build-windows) under wine, held to
// the Linux build: run full screen on a 640 x 480 Xvfb with the seed's clock
// fixed, it dumps Lumen's screen after chosen frames (program_windows.cpp),
// and each dump must equal the Linux recorder's frame of the same number
// byte for byte (the recorder's --png, as RGB). Also: a key ends it with
// status 0, /c shows the settings dialog (a screenshot is kept beside the
// build for a person to look at), and /p runs inside a window of another
// program (tests/program_windows/windows/preview_host.cpp) and ends with it.
// The layer's file calls hold on real files of wine's disk
// (tests/program_windows/windows/file_layer_check.cpp). The music: with no
// MIDI device (wine has none here) the saver's one KBGM call fails and it
// runs on; with the recording port in winmm's place the saver's calls come
// in their order and a tune of two tracks and a tempo change goes out at its
// milliseconds, pass after pass, until the end turns every note off. Each
// for both builds, x86-64 and i686 (wine's 32-bit side, wine32).
//
// Slow (wine's start, then 1000 frames for each case): it runs only with
// LANTERNA_WINE=1, which scripts/test passes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform_kbgm/midi_fixture.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "support/program_run.h"
#include "support/saver_fixture.h"
#include "support/xvfb_server.h"

#include "platform/desktop/platform_knobs.h"

namespace {

const char kEpoch[] = "1000";

// A program of the Windows build for `arch` (x86_64 or i686).
std::string WindowsProgram(const std::string& arch, const std::string& name) {
    return std::string(LANTERNA_SOURCE_DIR) + "/build-windows/" + arch + "/bin/" + name;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool WaitFor(const std::string& path, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!Exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A Linux path as wine's programs name it: through drive Z:.
std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& ch : windows)
        if (ch == '/') ch = '\\';
    return windows;
}

// One wine prefix and one X server for the whole suite: wineboot takes seconds.
struct Wine {
    XvfbServer x{"640x480x24"};
    TemporaryFolder prefix, work;
    std::string windows;  // the prefix's C:\windows on the Linux disk
    bool ready = false;

    std::vector<std::string> Environment(const std::vector<std::string>& more) const {
        std::vector<std::string> env = {"WINEPREFIX=" + prefix.path(), "WINEDEBUG=-all", "DISPLAY=" + x.display(),
                                        "HOME=" + work.path(), "PATH=/usr/bin:/bin",
                                        std::string("LANTERNA_EPOCH=") + kEpoch,
                                        // A Japanese Windows: CP932 is the code page of the saver's texts.
                                        "LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    int Wait(const std::vector<std::string>& argv, double seconds) const {
        SpawnedProgram p(argv, Environment({}), work.file("wine.log"));
        return p.wait(seconds);
    }
    Wine() {
        if (!x.ok() || Wait({"/usr/bin/wine", "wineboot", "-i"}, 180) != 0) return;
        windows = prefix.path() + "/drive_c/windows";
        for (const char* name : {"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}) {
            std::ofstream(windows + "/" + name, std::ios::binary)
                << ReadAll(std::string(LANTERNA_BINARY_DIR) + "/share/lanterna/" + name);
        }
        ready = true;
    }
};

Wine* TheWine() {
    static std::unique_ptr<Wine> wine;
    if (!wine) wine = std::make_unique<Wine>();
    return wine.get();
}

class WineRun : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* on = std::getenv("LANTERNA_WINE");
        if (!on || std::strcmp(on, "1") != 0) GTEST_SKIP() << "LANTERNA_WINE=1 runs the Windows build under wine";
        ASSERT_TRUE(Exists(Scr())) << Scr() << " is not built (scripts/build-windows)";
        if (std::string(GetParam()) == "i686") {
            ASSERT_TRUE(Exists("/usr/lib/wine/wine")) << "wine has no 32-bit side (wine32, scripts/install-deps)";
        }
        wine = TheWine();
        ASSERT_TRUE(wine->ready) << "no wine prefix on a 640 x 480 Xvfb; see " << wine->work.file("wine.log");
    }
    std::string Scr(void) const { return WindowsProgram(GetParam(), "lanterna.scr"); }
    Wine* wine = nullptr;
};

// The settings file the Windows build reads, written by the saver's own code:
// the defaults with these values, the data files in C:\windows.
void WriteSettingsFile(const std::string& windows, int snow, int speed, int accumulation,
                       const char* midi = "C:\\windows\\LANTERNA.MID") {
    PlatformReset();
    setenv("LANTERNA_WINDIR", windows.c_str(), 1);
    SetDefaultSettings();
    SaverSettings& s = saverState.settings;
    std::strcpy(s.midiPath, midi);
    std::strcpy(s.picturePath, "C:\\windows\\LANTERNA.BMP");
    s.snowAmount = snow;
    s.fallSpeed = speed;
    s.accumulation = accumulation;
    ASSERT_TRUE(WriteSettings(nullptr));
    unsetenv("LANTERNA_WINDIR");
    PlatformReset();
}

// The Linux recorder's frame `frames` as RGB bytes.
std::string RecorderFrame(const TemporaryFolder& folder, int frames, const std::vector<std::string>& settings) {
    std::string gif = folder.file("run.gif"), png = folder.file("last.png"), rgb = folder.file("last.rgb");
    std::vector<std::string> arguments = {"--record", gif, "--frames", std::to_string(frames), "--png", png};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    ProgramRun run = RunProgram(BuiltProgram("lanterna"), arguments,
                                {{"LANTERNA_HOST", "headless"},
                                 {"LANTERNA_EPOCH", kEpoch},
                                 {"LANTERNA_WINDIR", folder.path()},
                                 {"HOME", folder.path()},
                                 {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.status, 0) << run.err;
    ProgramRun convert = RunProgram("/usr/bin/convert", {png, "-depth", "8", "rgb:" + rgb},
                                    {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(convert.status, 0) << convert.err;
    return ReadAll(rgb);
}

size_t PixelsApart(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 3;
    size_t apart = 0;
    for (size_t i = 0; i < a.size(); i += 3) apart += a.compare(i, 3, b, i, 3) != 0;
    return apart;
}

TEST_P(WineRun, FramesEqualTheLinuxRecordersAndAKeyEndsTheRun) {
    struct Case {
        const char* what;
        int snow, speed, accumulation;
    } cases[] = {
        {"default settings", 50, 50, 75},
        {"snow, speed and accumulation 100", 100, 100, 100},
    };
    const int frames[] = {1, 100, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettingsFile(wine->windows, c.snow, c.speed, c.accumulation);
        TemporaryFolder dump;
        std::string dumpDir = WindowsPath(dump.path());
        SpawnedProgram scr({"/usr/bin/wine", Scr(), "/s"},
                           wine->Environment({"LANTERNA_DUMP_FRAMES=1,100,1000", "LANTERNA_DUMP_DIR=" + dumpDir}),
                           wine->work.file("scr.log"));
        ASSERT_TRUE(WaitFor(dump.file("frame-1000.done"), 300))
            << "no frame 1000 dumped; see " << wine->work.file("scr.log");
        EXPECT_EQ(wine->x.run("xdotool key space"), 0);
        EXPECT_EQ(scr.wait(30), 0) << "a key ends the run with status 0";
        std::vector<std::string> settings = {"--snow",         std::to_string(c.snow),
                                             "--speed",        std::to_string(c.speed),
                                             "--accumulation", std::to_string(c.accumulation),
                                             "--no-music"};
        for (int n : frames) {
            TemporaryFolder recorder;
            std::string expected = RecorderFrame(recorder, n, settings);
            std::string got = ReadAll(dump.file("frame-" + std::to_string(n) + ".rgb"));
            ASSERT_EQ(expected.size(), 640u * 480u * 3u) << "frame " << n;
            EXPECT_EQ(PixelsApart(expected, got), 0u) << "frame " << n << ": pixels that differ of 307200";
        }
    }
}

// Runs `scr /s` with `more` in its environment until it has drawn frame
// `frames`, then `seconds` more, and ends it with a key: true when it ended
// with status 0.
bool RunUntilAKey(const Wine* wine, const std::string& scr, const std::vector<std::string>& more, int frames,
                  double seconds) {
    TemporaryFolder dump;
    std::vector<std::string> env = {"LANTERNA_DUMP_FRAMES=" + std::to_string(frames),
                                    "LANTERNA_DUMP_DIR=" + WindowsPath(dump.path())};
    env.insert(env.end(), more.begin(), more.end());
    SpawnedProgram run({"/usr/bin/wine", scr, "/s"}, wine->Environment(env), wine->work.file("music.log"));
    const bool drawn = WaitFor(dump.file("frame-" + std::to_string(frames) + ".done"), 120);
    EXPECT_TRUE(drawn) << "no frame " << frames << "; see " << wine->work.file("music.log");
    if (drawn) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    EXPECT_EQ(wine->x.run("xdotool key space"), 0);
    return run.wait(30) == 0;
}

TEST_P(WineRun, WithoutAMidiDeviceTheSaverRunsOnSilently) {
    WriteSettingsFile(wine->windows, 50, 50, 75);
    TemporaryFolder out;
    EXPECT_TRUE(RunUntilAKey(wine, Scr(), {"LANTERNA_KBGM_LOG=" + WindowsPath(out.file("kbgm.log"))}, 30, 0.0));
    const std::string log = ReadAll(out.file("kbgm.log"));
    EXPECT_EQ(log.substr(0, log.find('\n') + 1), "player midi-port, port winmm\n");
    EXPECT_EQ(log.find("KBGMOpen(10, -1) = 0"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "the open alone:\n" << log;
}

// Division 100. The conductor: 2.5 ms a tick (a quarter of 250,000 us) from
// the start, 5 ms (500,000) from tick 100, where it also sets channel 2's
// volume. The other track: General MIDI on and a note on tick 0, its end on
// tick 40 (100 ms), a note on tick 100 (250 ms) ended on tick 140 (450 ms),
// and its own end on tick 160: a pass of 550 ms.
std::vector<uint8_t> TwoTracksAndATempoChange() {
    return MidiFixture(1, 100,
                       {{0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // tick 0: 250,000 us
                         0x64, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tick 100: 500,000 us
                         0x00, 0xB1, 0x07, 0x50,                    // tick 100
                         0x00, 0xFF, 0x2F, 0x00},
                        {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // tick 0
                         0x00, 0x90, 0x3C, 0x64,                          // tick 0
                         0x28, 0x3C, 0x00,                                // tick 40, running status
                         0x3C, 0x40, 0x64,                                // tick 100
                         0x28, 0x40, 0x00,                                // tick 140
                         0x14, 0xFF, 0x2F, 0x00}});                       // tick 160
}

TEST_P(WineRun, TheTuneGoesOutThroughTheMidiPortInTheSaversOrderAndInTime) {
    struct Out {
        double ms;
        const char* bytes;
    } const pass[] = {{0, "F0 7E 7F 09 01 F7"}, {0, "90 3C 64"},   {100, "90 3C 00"},
                      {250, "B1 07 50"},        {250, "90 40 64"}, {450, "90 40 00"}};
    const double passMs = 550;
    const std::vector<uint8_t> tune = TwoTracksAndATempoChange();
    std::ofstream(wine->windows + "/TEST.MID", std::ios::binary).write((const char*)tune.data(), (long)tune.size());
    WriteSettingsFile(wine->windows, 50, 50, 75, "C:\\windows\\TEST.MID");
    TemporaryFolder out;
    EXPECT_TRUE(RunUntilAKey(wine, Scr(),
                             {"LANTERNA_KBGM_LOG=" + WindowsPath(out.file("kbgm.log")),
                              "LANTERNA_MIDI_RECORD=" + WindowsPath(out.file("record.txt"))},
                             2, 2.5));
    EXPECT_EQ(ReadAll(out.file("kbgm.log")),
              "player midi-port, port recording\n"
              "KBGMOpen(10, -1) = 0\n"
              "KBGMLoadFile(1, C:\\windows\\TEST.MID) = 0\n"
              "KBGMInit(1) = 0\n"
              "KBGMPlay(1, 1) = 0\n"
              "KBGMStop() = 0\n"
              "KBGMFree(1) = 0\n"
              "KBGMClose() = 0\n");

    std::vector<std::pair<double, std::string>> heard;
    std::istringstream lines(ReadAll(out.file("record.txt")));
    for (std::string line; std::getline(lines, line);)
        heard.emplace_back(std::stod(line), line.substr(line.find(' ') + 1));
    // The tune, then every note off on the 16 channels, the reset and the close.
    const size_t end = heard.size() < 34 ? 0 : heard.size() - 34;
    const size_t count = sizeof pass / sizeof pass[0];
    ASSERT_GE(end, 3 * count) << "three passes in 2.5 s, each of " << count << " messages";
    for (size_t i = 0; i < end; ++i) {
        const Out& want = pass[i % count];
        const double planned = heard[0].first + passMs * (double)(i / count) + want.ms;
        EXPECT_EQ(heard[i].second, want.bytes) << "message " << i;
        // A sequencer's lateness, not a stalled thread's, and never early.
        EXPECT_GE(heard[i].first, planned - 1.0) << "message " << i << " went out early";
        EXPECT_LE(heard[i].first, planned + 100.0) << "message " << i << " went out late";
    }
    for (int channel = 0; channel < 16; ++channel) {
        char off[16], sound[16];
        std::snprintf(off, sizeof off, "%02X 7B 00", 0xB0 + channel);
        std::snprintf(sound, sizeof sound, "%02X 78 00", 0xB0 + channel);
        EXPECT_EQ(heard[end + 2 * (size_t)channel].second, off);
        EXPECT_EQ(heard[end + 2 * (size_t)channel + 1].second, sound);
    }
    EXPECT_EQ(heard[end + 32].second, "reset");
    EXPECT_EQ(heard[end + 33].second, "close");
}

TEST_P(WineRun, ConfigureShowsTheDialog) {
    WriteSettingsFile(wine->windows, 50, 50, 75);
    SpawnedProgram scr({"/usr/bin/wine", Scr(), "/c"}, wine->Environment({}), wine->work.file("dialog.log"));
    std::string shot = std::string(LANTERNA_BINARY_DIR) + "/wine-dialog-" + GetParam() + ".png";
    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i) {
        shown = wine->x.run("xdotool search --onlyvisible --name Lanterna >/dev/null") == 0;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown) << "no window named ...Lanterna; see " << wine->work.file("dialog.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // its controls painted
    EXPECT_EQ(wine->x.run("xwd -root -silent | convert xwd:- " + shot), 0);
    // Escape is the dialog's cancel: it ends with status 0. With no window
    // manager, the dialog has the keyboard once it is given the focus.
    EXPECT_EQ(wine->x.run("xdotool search --onlyvisible --name Lanterna windowfocus --sync key Escape"), 0);
    EXPECT_EQ(scr.wait(30), 0);
}

TEST_P(WineRun, PreviewRunsInsideAWindowAndEndsWithIt) {
    SpawnedProgram host({"/usr/bin/wine", WindowsProgram(GetParam(), "lanterna-preview-host.exe"), Scr()},
                        wine->Environment({}), wine->work.file("preview.log"));
    EXPECT_EQ(host.wait(120), 0) << ReadAll(wine->work.file("preview.log"));
}

// The layer's file calls of the Windows build on real files of wine's disk
// (tests/program_windows/windows/file_layer_check.cpp).
TEST_P(WineRun, TheFileLayerHoldsOnRealFiles) {
    TemporaryFolder scratch;
    std::string log = wine->work.file(std::string("file-check-") + GetParam() + ".log");
    SpawnedProgram check({"/usr/bin/wine", WindowsProgram(GetParam(), "lanterna-file-check.exe"),
                          WindowsPath(scratch.path())},
                         wine->Environment({}), log);
    EXPECT_EQ(check.wait(120), 0) << ReadAll(log);
}

INSTANTIATE_TEST_SUITE_P(Builds, WineRun, ::testing::Values("x86_64", "i686"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

// The Windows build (lanterna.scr, scripts/build-windows) under wine, held to
// the Linux build: run full screen on a 640 x 480 Xvfb with the seed's clock
// fixed, it dumps Lumen's screen after chosen frames (program_windows.cpp),
// and each dump must equal the Linux recorder's frame of the same number
// byte for byte (the recorder's --png, as RGB). Also: a key ends it with
// status 0, /c shows the settings dialog (a screenshot is kept beside the
// build for a person to look at), and /p runs inside a window of another
// program (tests/program_windows/windows/preview_host.cpp) and ends with it.
// The layer's file calls hold on real files of wine's disk
// (tests/program_windows/windows/file_layer_check.cpp). Each for both builds,
// x86-64 and i686 (wine's 32-bit side, wine32).
//
// Slow (wine's start, then 1000 frames for each case): it runs only with
// LANTERNA_WINE=1, which scripts/test passes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
void WriteSettingsFile(const std::string& windows, int snow, int speed, int accumulation) {
    PlatformReset();
    setenv("LANTERNA_WINDIR", windows.c_str(), 1);
    SetDefaultSettings();
    SaverSettings& s = saverState.settings;
    std::strcpy(s.midiPath, "C:\\windows\\LANTERNA.MID");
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

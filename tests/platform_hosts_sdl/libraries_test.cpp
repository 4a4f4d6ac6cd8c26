// GTK, FluidSynth and gdk-pixbuf are in libraries of the program's own
// (lib/lanterna), loaded only by a run that shows a box, plays music or
// converts a picture: a start of the saver maps none it does not need (read
// from /proc/PID/maps at its first frame), and a program whose libraries are
// missing or broken still runs, silent, its box falling back to SDL's, and
// what needs a picture converted fails with a line that says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform_hosts_sdl/xvfb_fixture.h"
#include "settings/settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kBuild = LANTERNA_BINARY_DIR;
const char kGtk[] = "libgtk-3.so", kFluidSynth[] = "libfluidsynth.so", kPixbuf[] = "libgdk_pixbuf-2.0.so";

std::string Maps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Maps(pid_t pid, const char* library) { return Maps(pid).find(library) != std::string::npos; }

// A settings file with the shipped files of `windir` and the music on or off.
Bytes Settings(const TemporaryFolder& windir, bool music) {
    SaverSettings s{};
    s.playMusic = music ? 1 : 0;
    s.snowAmount = 50, s.fallSpeed = 50, s.accumulation = 75;
    std::memcpy(s.formatVersion, kSettingsFormatVersion, sizeof s.formatVersion);
    std::strncpy(s.picturePath, windir.file("LANTERNA.BMP").c_str(), sizeof s.picturePath - 1);
    std::strncpy(s.midiPath, windir.file("LANTERNA.MID").c_str(), sizeof s.midiPath - 1);
    Bytes file(kSettingsFileSize, ' ');
    std::memcpy(&file[kSettingsHeaderSize], &s, sizeof s);
    return file;
}

class LibrariesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.problem();
        for (const char* file : {"LANTERNA.DAR", "LANTERNA.BMP", "LANTERNA.MID"})
            WriteFixtureFile(windir.file(file), ReadFixtureFile(kBuild + "/share/lanterna/" + file));
    }
    std::map<std::string, std::string> Environment() const {
        std::map<std::string, std::string> environment = {{"DISPLAY", x.name()},
                                                          {"LANTERNA_WINDIR", windir.path()},
                                                          {"HOME", home.path()},
                                                          {"PATH", "/usr/bin:/bin"},
                                                          {"SDL_AUDIODRIVER", "disk"},
                                                          {"SDL_DISKAUDIOFILE", scratch.file("a.raw")},
                                                          {"NO_AT_BRIDGE", "1"},
                                                          {"GSETTINGS_BACKEND", "memory"},
                                                          {"LANTERNA_TRACE_FIRST_FRAME", "1"}};
        for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(sanitizer)) environment[sanitizer] = value;
        return environment;
    }
    static bool FirstFrame(const Lanterna& saver) {
        return WaitFor(8000, [&] { return saver.errors().find("first frame presented") != std::string::npos; });
    }
    // The box a failed start shows, GTK's or SDL's; 0 when none came.
    uint64_t WaitForBox() {
        uint64_t box = 0;
        WaitFor(8000, [&] {
            box = x.findWindow("Lanterna:Error");
            return box != 0;
        });
        return box;
    }
    // Return on the box, and the run ends.
    void Answer(uint64_t box, Lanterna& saver, const std::string& what) {
        ASSERT_TRUE(XdoTool(x.name(), {"windowfocus", "--sync", std::to_string(box)})) << what;
        ASSERT_TRUE(XdoTool(x.name(), {"key", "Return"})) << what;
        int status = saver.waitExit(5000);
        EXPECT_GE(status, 0) << what << ": still running after the answer: " << saver.errors();
        EXPECT_LT(status, 128) << what << ": ended by a signal: " << saver.errors();
    }
    Xvfb x;
    TemporaryFolder windir, home, scratch;
};

TEST_F(LibrariesTest, AStartMapsOnlyTheLibrariesItNeeds) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool musicInSettings;
        bool fluidSynth;
    } cases[] = {
        {"--no-music", {"s", "--no-music"}, true, false},
        {"music off in the settings", {"s"}, false, false},
        {"music on", {"s"}, true, true},
    };
    for (const Case& c : cases) {
        WriteFixtureFile(windir.file("Lanterna.ini"), Settings(windir, c.musicInSettings));
        Lanterna saver(c.arguments, Environment());
        ASSERT_TRUE(FirstFrame(saver)) << c.what << ": " << saver.errors();
        EXPECT_EQ(Maps(saver.pid(), kFluidSynth), c.fluidSynth) << c.what;
        EXPECT_FALSE(Maps(saver.pid(), kGtk)) << c.what;
        EXPECT_FALSE(Maps(saver.pid(), kPixbuf)) << c.what;
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(3000), 0) << c.what << ": " << saver.errors();
    }
    // A failed start's box is the one thing that brings GTK in.
    WriteFixtureFile(windir.file("LANTERNA.BMP"), {'B', 'M', 'x'});
    Lanterna failing({"s", "--no-music"}, Environment());
    uint64_t box = WaitForBox();
    ASSERT_NE(box, 0u) << failing.errors();
    EXPECT_TRUE(Maps(failing.pid(), kGtk)) << "the box is GTK's";
    Answer(box, failing, "GTK's box");
}

// A copy of the program beside a lib/lanterna of its own, where the
// libraries are missing, are not libraries, or are libraries without the
// entry: the box falls back to SDL's and the music is off, each said once.
TEST_F(LibrariesTest, WithoutItsLibrariesTheProgramRunsOnOrSaysWhy) {
    struct Case {
        const char* what;
        Bytes gtk, fluidSynth;  // empty: the file is not there
        const char* said;
    } cases[] = {
        {"missing", {}, {}, "is not there"},
        {"not libraries", Bytes(4096, 'x'), Bytes(100, 0x7F), "lanterna-"},
        {"without the entry", ReadFixtureFile("/lib/x86_64-linux-gnu/libz.so.1"),
         ReadFixtureFile("/lib/x86_64-linux-gnu/libz.so.1"), "has no entry"},
    };
    for (const Case& c : cases) {
        TemporaryFolder prefix;
        const std::string libraries = prefix.file(LANTERNA_LIBRARY_SUBDIR);
        ASSERT_EQ(mkdir(prefix.file("bin").c_str(), 0755), 0);
        ASSERT_EQ(std::system(("mkdir -p '" + libraries + "'").c_str()), 0);
        const std::string program = prefix.file("bin/lanterna");
        WriteFixtureFile(program, ReadFixtureFile(kBuild + "/bin/lanterna"));
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        if (!c.gtk.empty()) WriteFixtureFile(libraries + "/lanterna-gtk.so", c.gtk);
        if (!c.fluidSynth.empty()) WriteFixtureFile(libraries + "/lanterna-fluidsynth.so", c.fluidSynth);
        if (!c.fluidSynth.empty()) WriteFixtureFile(libraries + "/lanterna-pixbuf.so", c.fluidSynth);

        std::string what = std::string(c.what) + ", music";
        {
            Lanterna saver(program, {"s"}, Environment());
            ASSERT_TRUE(FirstFrame(saver)) << what << ": " << saver.errors();
            saver.signal(SIGTERM);
            EXPECT_EQ(saver.waitExit(3000), 0) << what << ": " << saver.errors();
            const std::string errors = saver.errors();
            const size_t line = errors.find("lanterna-fluidsynth.so");
            ASSERT_NE(line, std::string::npos) << what << ": " << errors;
            EXPECT_NE(errors.find(c.said, line), std::string::npos) << what << ": " << errors;
            EXPECT_NE(errors.find("; playing no music\n", line), std::string::npos) << what << ": " << errors;
        }
        what = std::string(c.what) + ", a box";
        WriteFixtureFile(windir.file("LANTERNA.BMP"), {'B', 'M', 'x'});
        {
            Lanterna failing(program, {"s"}, Environment());
            uint64_t box = WaitForBox();
            ASSERT_NE(box, 0u) << what << ": no box: " << failing.errors();
            EXPECT_FALSE(Maps(failing.pid(), kGtk)) << what;
            Answer(box, failing, what);
            const std::string errors = failing.errors();
            const size_t line = errors.find("lanterna: no GTK: ");
            ASSERT_NE(line, std::string::npos) << what << ": " << errors;
            EXPECT_NE(errors.find(c.said, line), std::string::npos) << what << ": " << errors;
            EXPECT_NE(errors.find("[Lanterna:Error] "), std::string::npos) << what << ": " << errors;
        }
        WriteFixtureFile(windir.file("LANTERNA.BMP"), ReadFixtureFile(kBuild + "/share/lanterna/LANTERNA.BMP"));
        what = std::string(c.what) + ", a recording with its last frame as a PNG";
        {
            Lanterna recorder(program,
                              {"--record", scratch.file("x.gif"), "--frames", "2", "--png", scratch.file("x.png")},
                              Environment());
            EXPECT_EQ(recorder.waitExit(10000), 1) << what << ": " << recorder.errors();
            EXPECT_NE(recorder.errors().find("lanterna-pixbuf.so"), std::string::npos)
                << what << ": " << recorder.errors();
            struct stat left;
            EXPECT_NE(stat(scratch.file("x.gif").c_str(), &left), 0) << what << ": a GIF without its PNG";
            EXPECT_NE(stat(scratch.file("x.png").c_str(), &left), 0) << what;
        }
        what = std::string(c.what) + ", the dialog";
        {
            Lanterna dialog(program, {"c"}, Environment());
            int status = dialog.waitExit(5000);
            EXPECT_GE(status, 0) << what << ": " << dialog.errors();
            EXPECT_LT(status, 128) << what << ": ended by a signal: " << dialog.errors();
            // One line that names the library and what to do, and no other
            // line after it from the dialog code that met no GTK.
            const std::string errors = dialog.errors();
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << what << ": " << errors;
            EXPECT_EQ(errors.rfind("lanterna: no GTK: ", 0), 0u) << what << ": " << errors;
            for (const char* part :
                 {"lanterna-gtk.so", c.said, "the settings dialog cannot be shown", "(reinstall lanterna)"})
                EXPECT_NE(errors.find(part), std::string::npos) << what << ": no \"" << part << "\" in " << errors;
        }
    }
}

}  // namespace

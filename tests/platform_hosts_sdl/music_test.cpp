// The saver full screen on a real X server with music: SDL's disk audio
// driver records what plays (44.1 kHz, 32-bit float, stereo) and sox
// measures it. Tunes that used to make the saver impossible to stop (no
// length, a lone note, a conductor track of one tick, tunes FluidSynth's
// player refuses) end on a key and on SIGTERM like any other; the tunes that
// play are heard and go round again; a huge SoundFont still loading never
// keeps the window up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform_hosts_sdl/xvfb_fixture.h"
#include "platform_kbgm/midi_fixture.h"
#include "platform_kbgm/soundfont_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kShare = std::string(LANTERNA_BINARY_DIR) + "/share/lanterna/";

// sox's RMS amplitude of a raw recording from `from` seconds on; -1 when
// there is nothing to measure.
double Rms(const std::string& raw, double from) {
    if (access(raw.c_str(), R_OK) != 0) return -1;
    const std::string command = "sox -t raw -r 44100 -e floating-point -b 32 -c 2 '" + raw + "' -n trim " +
                                std::to_string(from) + " stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double rms = -1;
    char line[256];
    while (fgets(line, sizeof line, pipe))
        if (std::string(line).rfind("RMS     amplitude", 0) == 0) rms = std::atof(std::strchr(line, ':') + 1);
    pclose(pipe);
    return rms;
}

// A quarter note of `key` on `channel` after `wait` ticks, ended by end of track.
Bytes Note(int wait, int channel, int key) {
    return {(uint8_t)wait, (uint8_t)(0x90 | channel),
            (uint8_t)key,  0x50,
            0x60,          (uint8_t)(0x80 | channel),
            (uint8_t)key,  0x00,
            0x00,          0xFF,
            0x2F,          0x00};
}

Bytes Tracks(int count) {
    std::vector<Bytes> tracks;
    for (int i = 0; i < count; ++i) tracks.push_back(Note(i % 96, i % 9, 48 + i % 24));
    return MidiFixture(1, 480, tracks);
}

Bytes WithUnknownChunk() {
    Bytes b = MidiFixture(0, 96, {MidiFixtureTrack()});
    const Bytes junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 3, 0xAA, 0xBB, 0xCC};
    b.insert(b.begin() + 14, junk.begin(), junk.end());
    return b;
}

// One bar of two voices at 240 beats a minute (a second), from abc2midi.
Bytes FromAbc(const TemporaryFolder& folder) {
    const std::string abc = folder.file("snow.abc"), mid = folder.file("snow.mid");
    WriteFixtureFile(abc, [] {
        const std::string text = "X:1\nT:Snow\nM:4/4\nL:1/8\nQ:1/4=240\nK:C\nV:1\ncegc' c'gec|\nV:2\nC,4 G,4|\n";
        return Bytes(text.begin(), text.end());
    }());
    const std::string command = "abc2midi '" + abc + "' -o '" + mid + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return ReadFixtureFile(mid);
}

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.problem();
        for (const char* file : {"LANTERNA.DAR", "LANTERNA.BMP"})
            WriteFixtureFile(windir.file(file), ReadFixtureFile(kShare + file));
    }
    std::map<std::string, std::string> Environment() const {
        std::map<std::string, std::string> environment = {
            {"DISPLAY", x.name()},     {"LANTERNA_WINDIR", windir.path()}, {"HOME", home.path()},
            {"PATH", "/usr/bin:/bin"}, {"SDL_AUDIODRIVER", "disk"},        {"SDL_DISKAUDIOFILE", raw}};
        for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(sanitizer)) environment[sanitizer] = value;
        return environment;
    }
    bool FullScreenUp() {
        std::vector<std::vector<int>> windows = x.mappedWindows();
        return std::find(windows.begin(), windows.end(), std::vector<int>{0, 0, 1280, 1024}) != windows.end();
    }
    Xvfb x;
    TemporaryFolder windir, home, scratch;
    const std::string raw = scratch.file("audio.raw");
};

TEST_F(MusicTest, EveryTuneEndsOnAKeyAndOnSigtermAndTheGoodOnesPlayRound) {
    const Bytes abc = FromAbc(scratch);
    ASSERT_FALSE(abc.empty()) << "abc2midi (package abcmidi) made no tune";
    struct Case {
        const char* name;
        Bytes tune;
        bool plays;  // heard, and still heard after it has gone round
    } cases[] = {
        {"no length", MidiFixture(0, 96, {{0x00, 0xFF, 0x2F, 0x00}}), false},
        {"a lone note-on", MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64}}), false},
        {"a tempo-only conductor",
         MidiFixture(1, 96,
                     {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00,
                       0xFF, 0x2F, 0x00}}),
         false},
        {"an F7 event",
         MidiFixture(0, 96,
                     {{0x00, 0xF7, 0x02, 0x7E, 0x7F, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F,
                       0x00}}),
         false},
        {"an unknown chunk before the track", WithUnknownChunk(), true},
        {"128 tracks", Tracks(128), false},
        {"127 tracks", Tracks(127), true},
        {"a format-1 tune from abc2midi", abc, true},
    };
    for (const Case& c : cases) {
        WriteFixtureFile(windir.file("LANTERNA.MID"), c.tune);
        for (bool byKey : {true, false}) {
            const std::string what = std::string(c.name) + (byKey ? ", a key" : ", SIGTERM");
            unlink(raw.c_str());
            Lanterna saver({"s"}, Environment());
            ASSERT_TRUE(WaitFor(5000, [&] { return FullScreenUp(); })) << what << ": " << saver.errors();
            SleepMs(3000);  // past its first two frames, and past two rounds of a tune that plays
            ASSERT_TRUE(saver.running()) << what << ": ended by itself: " << saver.errors();
            if (byKey)
                ASSERT_TRUE(XdoTool(x.name(), {"key", "space"})) << what;
            else
                saver.signal(SIGTERM);
            EXPECT_EQ(saver.waitExit(2000), 0) << what << ": " << saver.errors();
            if (c.plays) {
                EXPECT_GT(Rms(raw, 0), 0.005) << what << ": not heard";
                EXPECT_GT(Rms(raw, 2.0), 0.002) << what << ": not heard going round";
            }
        }
    }
}

TEST_F(MusicTest, AHugeSoundFontStillLoadingNeverKeepsTheWindowUp) {
    const std::string font = scratch.file("huge.sf2");
    ASSERT_TRUE(WriteSoundFontFixture(font, 1u << 30));
    WriteFixtureFile(windir.file("LANTERNA.MID"), ReadFixtureFile(kShare + "LANTERNA.MID"));
    std::map<std::string, std::string> environment = Environment();
    environment["LANTERNA_SOUNDFONT"] = font;
    Lanterna saver({"s"}, environment);
    ASSERT_TRUE(WaitFor(5000, [&] { return FullScreenUp(); })) << saver.errors();
    SleepMs(1000);  // past the two frames that ignore input
    ASSERT_TRUE(saver.running()) << saver.errors();
    ASSERT_TRUE(XdoTool(x.name(), {"key", "space"}));
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor(3000, [&] { return !FullScreenUp(); })) << saver.errors();
    const double gone = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_LT(gone, 0.5) << "the window stayed " << gone << " s after the key";
    // The process may still end after the loader's read of the gigabyte
    // (LeakSanitizer's check at exit waits for it, in a sanitizer build).
    EXPECT_EQ(saver.waitExit(10000), 0) << saver.errors();
    EXPECT_EQ(saver.errors().find("playing no music"), std::string::npos) << saver.errors();
}

}  // namespace

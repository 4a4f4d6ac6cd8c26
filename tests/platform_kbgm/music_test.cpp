// What the player really plays: SDL's disk audio driver records the samples
// (44.1 kHz, 32-bit float, stereo) to a file, and sox measures them. First the
// KBGM calls made exactly as the saver makes them, for three seconds; then the
// saver itself, run as `lanterna s` on the headless host and ended by SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform_kbgm/midi_fixture.h"
#include "platform/kbgm/kbgm_fluidsynth.h"
#include "support/program_run.h"
#include "support/saver_fixture.h"

namespace {

const std::string kShare = std::string(LANTERNA_BINARY_DIR) + "/share/lanterna/";

struct Measured {
    bool read = false;
    double seconds = 0, rms = 0;
};

// sox's statistics of a raw recording, from `from` seconds on; nothing read
// when there is no file.
Measured Measure(const std::string& raw, double from = 0) {
    Measured m;
    if (access(raw.c_str(), R_OK) != 0) return m;
    const std::string command = "sox -t raw -r 44100 -e floating-point -b 32 -c 2 '" + raw + "' -n trim " +
                                std::to_string(from) + " stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return m;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        std::string text = line;
        const size_t colon = text.find(':');
        if (colon == std::string::npos) continue;
        const double value = std::atof(text.c_str() + colon + 1);
        if (text.rfind("Length (seconds)", 0) == 0) m.seconds = value, m.read = true;
        if (text.rfind("RMS     amplitude", 0) == 0) m.rms = value;
    }
    pclose(pipe);
    return m;
}

// Waits until SDL's disk driver, which writes in real time, has recorded
// `seconds` of audio into `raw`, for at most `limitMs`; whether it got there.
bool WaitForAudio(const std::string& raw, double seconds, int limitMs = 20000) {
    constexpr double kBytesPerSecond = 44100 * 2 * 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    struct stat st;
    while (stat(raw.c_str(), &st) != 0 || st.st_size < seconds * kBytesPerSecond) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Audible: well above the dither-free silence of 0 that a stopped synthesizer gives.
constexpr double kAudible = 0.005;

TEST(Music, TheShippedTunePlaysForThreeSecondsInTheSaversOrder) {
    TemporaryFolder scratch;
    const std::string raw = scratch.file("audio.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    unsetenv("LANTERNA_SOUNDFONT");
    KBGMSetPlayer(nullptr);

    ASSERT_EQ(KBGMOpen(10, -1), 0);
    int32_t handle = 0;
    ASSERT_EQ(KBGMLoadFile(&handle, (kShare + "LANTERNA.MID").c_str()), 0);
    KBGMInit(handle);
    KBGMPlay(handle, 1);
    EXPECT_TRUE(WaitForAudio(raw, 2.6)) << "less than 2.6 s of audio came";
    KBGMStop();
    KBGMFree(handle);
    EXPECT_EQ(KBGMClose(), 0);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    Measured m = Measure(raw);
    ASSERT_TRUE(m.read) << "nothing recorded in " << raw;
    EXPECT_GE(m.seconds, 2.5);
    EXPECT_GT(m.rms, kAudible) << m.seconds << " s recorded";
}

// A tune of a quarter of a second: a sixteenth note, then a sixteenth's rest.
// Looped it sounds on; played once it has long died away after a second.
TEST(Music, PlayLoopsTheTuneUntilStoppedAndZeroPlaysItOnce) {
    TemporaryFolder scratch;
    WriteFixtureFile(scratch.file("short.mid"),
                     MidiFixture(0, 96, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x00, 0x00,
                                          0x90, 0x48, 0x70, 0x18, 0x80, 0x48, 0x00, 0x18, 0xFF, 0x2F, 0x00}}));
    unsetenv("LANTERNA_SOUNDFONT");
    KBGMSetPlayer(nullptr);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    for (int loop : {1, 0}) {
        const std::string raw = scratch.file("loop" + std::to_string(loop) + ".raw");
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        const auto opened = std::chrono::steady_clock::now();
        ASSERT_EQ(KBGMOpen(10, -1), 0);
        int32_t handle = 0;
        ASSERT_EQ(KBGMLoadFile(&handle, scratch.file("short.mid").c_str()), 0);
        KBGMInit(handle);
        EXPECT_EQ(KBGMPlay(handle, loop), 0);
        // The tune starts once the SoundFont is in; the recording from the open.
        EXPECT_TRUE(KBGMWaitForSoundFont(10000));
        const double start = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        EXPECT_TRUE(WaitForAudio(raw, start + 2)) << "loop " << loop << ": the audio did not come";
        KBGMStop();
        KBGMFree(handle);
        KBGMClose();
        Measured whole = Measure(raw), late = Measure(raw, start + 1.2);
        EXPECT_GT(whole.rms, kAudible / 4) << "loop " << loop << ": the note was not heard";
        if (loop)
            EXPECT_GT(late.rms, kAudible / 4) << "looped, it still sounds 1.2 s after it began";
        else
            EXPECT_LT(late.rms, 1e-4) << "played once, it is over 1.2 s after it began";
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
}

// ---- The saver -------------------------------------------------------------

struct Ran {
    bool stillRunning = false;  // ended by our SIGTERM, not by itself
    std::string err;
};

// Runs `lanterna ARGUMENTS` for `milliseconds`, or until `enough` says so,
// then sends SIGTERM if it still runs.
Ran RunLanternaFor(const std::vector<std::string>& arguments, int milliseconds,
                   const std::map<std::string, std::string>& environment, const std::string& scratch,
                   const std::function<bool()>& enough = nullptr) {
    std::string program = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna";
    ExecVectors vectors(program, arguments, environment);
    const std::string errPath = scratch + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Ran ran;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, vectors.argv(), vectors.envp()) == 0) {
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            ran.stillRunning = waitpid(pid, &status, WNOHANG) == 0;
            if (ran.stillRunning) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (ran.stillRunning && std::chrono::steady_clock::now() < until && !(enough && enough()));
        if (ran.stillRunning) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    // SDL's disk driver names itself on every use; that is the test's, not the
    // saver's. The first run's note of what it copied is no message either.
    const std::vector<uint8_t> err = ReadFixtureFile(errPath);
    std::istringstream lines(std::string(err.begin(), err.end()));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("CRITICAL: ", 0) != 0 && line.rfind("lanterna: first run: ", 0) != 0) ran.err += line + "\n";
    return ran;
}

class SaverMusic : public ::testing::Test {
protected:
    std::map<std::string, std::string> Environment() const {
        return {{"LANTERNA_WINDIR", windir.path()},
                {"LANTERNA_HOST", "headless"},
                {"HOME", scratch.path()},
                {"SDL_AUDIODRIVER", "disk"},
                {"SDL_DISKAUDIOFILE", raw}};
    }
    TemporaryFolder windir, scratch;
    const std::string raw = scratch.file("audio.raw");
};

TEST_F(SaverMusic, TheSaverPlaysTheShippedTune) {
    Ran ran = RunLanternaFor({"s"}, 20000, Environment(), scratch.path(),
                             [this] { return WaitForAudio(raw, 2.6, 0); });
    EXPECT_TRUE(ran.stillRunning);
    EXPECT_EQ(ran.err, "");
    Measured m = Measure(raw);
    ASSERT_TRUE(m.read) << "nothing recorded";
    EXPECT_GE(m.seconds, 2.5);
    EXPECT_GT(m.rms, kAudible) << m.seconds << " s recorded";
}

// Each says why in one line at the start, and the saver runs on silently.
TEST_F(SaverMusic, WithoutASoundFontOrATuneTheSaverRunsSilently) {
    const std::string garbageFont = scratch.file("garbage.sf2");
    std::vector<uint8_t> garbage = {'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 's', 'f', 'b', 'k'};
    garbage.resize(0x48, 0xEE);
    WriteFixtureFile(garbageFont, garbage);
    const std::string tune = windir.file("LANTERNA.MID");
    const std::vector<uint8_t> shipped = ReadFixtureFile(kShare + "LANTERNA.MID");
    struct Case {
        const char* name;
        std::string soundFont;  // LANTERNA_SOUNDFONT, or empty
        std::vector<uint8_t> tune;
        std::string line;
        const char* driver = "disk";  // SDL_AUDIODRIVER
    } cases[] = {
        {"no audio device", "", shipped,
         "lanterna: no audio device (Audio target 'nosuchdriver' not available); playing no music\n", "nosuchdriver"},
        {"no SoundFont", "/nonexistent/none.sf2", shipped,
         "lanterna: LANTERNA_SOUNDFONT=/nonexistent/none.sf2 is missing; playing no music\n"},
        {"a garbage SoundFont", garbageFont, shipped,
         "lanterna: LANTERNA_SOUNDFONT=" + garbageFont +
             " is damaged: no INFO list where one is due; playing no music\n"},
        {"a garbage tune", "", std::vector<uint8_t>(3000, 0x4D),
         "lanterna: " + tune + ": not a MIDI file the saver can play (no MThd header at byte 0); playing no music\n"},
        {"a tune cut short", "", std::vector<uint8_t>(shipped.begin(), shipped.begin() + (long)shipped.size() / 2),
         "lanterna: " + tune + ": not a MIDI file the saver can play (a chunk longer than the file at byte "},
        {"a tune of 128 tracks", "", MidiFixture(1, 96, std::vector<std::vector<uint8_t>>(128, MidiFixtureTrack())),
         "lanterna: " + tune +
             ": not a MIDI file the saver can play (128 tracks, where FluidSynth's player takes at "
             "most 127 at byte 14); playing no music\n"},
    };
    for (const Case& c : cases) {
        WriteFixtureFile(tune, c.tune);
        unlink(raw.c_str());
        std::map<std::string, std::string> environment = Environment();
        if (!c.soundFont.empty()) environment["LANTERNA_SOUNDFONT"] = c.soundFont;
        environment["SDL_AUDIODRIVER"] = c.driver;
        Ran ran = RunLanternaFor({"s"}, 1500, environment, scratch.path());
        EXPECT_TRUE(ran.stillRunning) << c.name;
        EXPECT_EQ(ran.err.substr(0, c.line.size()), c.line) << c.name;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << c.name << ": " << ran.err;
        Measured m = Measure(raw);
        EXPECT_EQ(m.rms, 0.0) << c.name << ": " << m.seconds << " s recorded";
    }
}

// A GIF has no sound, and its clock is not the music's: recording plays none.
TEST_F(SaverMusic, RecordingPlaysNoMusic) {
    Ran ran = RunLanternaFor({"--record", scratch.file("out.gif"), "--frames", "5"}, 2000, Environment(),
                             scratch.path());
    EXPECT_FALSE(ran.stillRunning);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(access(scratch.file("out.gif").c_str(), R_OK), 0);
    EXPECT_FALSE(Measure(raw).read) << "the audio device was opened";
}

}  // namespace

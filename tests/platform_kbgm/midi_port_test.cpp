// The player that sequences a tune itself, on the real clock, sending to a
// port that writes down what reaches it: the Windows build's player, with
// this port in winmm's place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform_kbgm/midi_fixture.h"
#include "platform_kbgm/thread_count.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/kbgm/kbgm_midi_port.h"
#include "platform/kbgm/kbgm_midi_record.h"
#include "platform/win32/win32.h"
#include "support/saver_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Heard {
    double ms;  // since the port was opened
    std::string what;
};

// The record, line by line.
std::vector<Heard> HeardSoFar() {
    std::vector<Heard> heard;
    std::istringstream lines(KBGMMidiRecorded());
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        heard.push_back({std::stod(line.substr(0, space)), line.substr(space + 1)});
    }
    return heard;
}

// Waits up to `seconds` for `count` messages.
std::vector<Heard> HearAtLeast(size_t count, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (HeardSoFar().size() < count && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return HeardSoFar();
}

// Every note off on the 16 channels, then the reset.
std::vector<std::string> Silence() {
    std::vector<std::string> out;
    char line[16];
    for (int channel = 0; channel < 16; ++channel) {
        std::snprintf(line, sizeof line, "%02X 7B 00", 0xB0 + channel);
        out.push_back(line);
        std::snprintf(line, sizeof line, "%02X 78 00", 0xB0 + channel);
        out.push_back(line);
    }
    out.push_back("reset");
    return out;
}

std::vector<std::string> Tail(const std::vector<Heard>& heard, size_t n) {
    std::vector<std::string> out;
    for (size_t i = heard.size() < n ? 0 : heard.size() - n; i < heard.size(); ++i) out.push_back(heard[i].what);
    return out;
}

// General MIDI on, then a sixteenth note and a sixteenth's rest at 120 beats
// a minute: a pass of a quarter second, the note-on 125 ms before its end.
std::vector<uint8_t> QuarterSecond() {
    return MidiFixture(0, 96, {{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x90,
                                0x48, 0x70, 0x18, 0x80, 0x48, 0x00, 0x18, 0xFF, 0x2F, 0x00}});
}

// A note, then a minute's rest before the next.
std::vector<uint8_t> AMinutesRest() {
    // 60 s at 120 beats a minute and 96 ticks a quarter: 11,520 ticks (0xDA 0x00).
    return MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0xDA, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}});
}

class MidiPort : public ::testing::Test {
protected:
    void SetUp() override {
        KBGMSetPlayer(&KBGMPlayerMidiPort);
        KBGMSetMidiPort(&KBGMMidiPortRecording);
        WriteFixtureFile(folder.file("quarter.mid"), QuarterSecond());
        WriteFixtureFile(folder.file("rest.mid"), AMinutesRest());
    }
    void TearDown() override {
        KBGMMidiPortReset();
        KBGMSetPlayer(nullptr);
    }
    int32_t Load(const char* name) {
        int32_t handle = 0;
        EXPECT_EQ(KBGMLoadFile(&handle, folder.file(name).c_str()), 0) << name;
        return handle;
    }
    TemporaryFolder folder;
};

int absentCalls = 0;
const KBGMMidiPort kAbsentPort = {
    .name = "absent",
    .open = [] { return false; },
    .shortMessage = [](uint32_t) { ++absentCalls; },
    .systemExclusive = [](const uint8_t*, size_t) { ++absentCalls; },
    .reset = [] { ++absentCalls; },
    .close = [] { ++absentCalls; },
};

TEST_F(MidiPort, WithoutADeviceNothingOpensAndNothingElseWorks) {
    for (const KBGMMidiPort* port : {static_cast<const KBGMMidiPort*>(nullptr), &kAbsentPort}) {
        SCOPED_TRACE(port ? "a port that does not open" : "no port of the build's own");
        KBGMSetMidiPort(port);
        EXPECT_NE(KBGMOpen(10, -1), 0);
        int32_t handle = 12345;
        EXPECT_NE(KBGMLoadFile(&handle, folder.file("quarter.mid").c_str()), 0);
        EXPECT_EQ(handle, 12345);
        EXPECT_NE(KBGMStop(), 0);
        EXPECT_NE(KBGMClose(), 0);
    }
    EXPECT_EQ(absentCalls, 0) << "a port that did not open is not called again, not even to close";
}

// The saver's order, looped: pass after pass goes out, none of it early,
// then the stop turns every note off and nothing more comes; the close
// leaves no thread.
TEST_F(MidiPort, PlaysInTheSaversOrderAndStopsWithEveryNoteOff) {
    const int before = ThreadCount();
    KBGMMidiRecordTo(folder.file("record.txt"));
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    EXPECT_NE(KBGMOpen(10, -1), 0) << "a second open of the one port";
    const int32_t handle = Load("quarter.mid");
    ASSERT_EQ(KBGMInit(handle), 0);
    ASSERT_EQ(KBGMPlay(handle, 1), 0);
    const std::vector<Heard> played = HearAtLeast(9, 10.0);
    ASSERT_GE(played.size(), 9u) << "three passes of three messages";
    const char* const pass[] = {"F0 7E 7F 09 01 F7", "90 48 70", "80 48 00"};
    const double planned[] = {0, 0, 125};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(played[i].what, pass[i % 3]) << "message " << i;
        const double due = played[0].ms + 250.0 * (double)(i / 3) + planned[i % 3];
        EXPECT_GE(played[i].ms, due - 1.0) << "message " << i << " went out early";
    }
    EXPECT_EQ(KBGMStop(), 0);
    const std::vector<Heard> stopped = HeardSoFar();
    EXPECT_EQ(Tail(stopped, 33), Silence());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(HeardSoFar().size(), stopped.size()) << "nothing after the stop";
    EXPECT_EQ(KBGMStop(), 0) << "a second stop";
    EXPECT_EQ(HeardSoFar().size(), stopped.size()) << "turns off nothing again";
    EXPECT_EQ(KBGMFree(handle), 0);
    EXPECT_EQ(KBGMClose(), 0);
    EXPECT_EQ(HeardSoFar().size(), stopped.size() + 1);
    EXPECT_EQ(HeardSoFar().back().what, "close");
    const std::vector<uint8_t> file = ReadFixtureFile(folder.file("record.txt"));
    EXPECT_EQ(std::string(file.begin(), file.end()), KBGMMidiRecorded()) << "written whole at the close";
    EXPECT_EQ(ThreadsLeftOver(before), "");
}

// Whatever ends a tune ends it at once, though its thread sleeps in a
// minute's rest, and turns every note off: the stop, and each call that
// stops what plays first.
TEST_F(MidiPort, EveryCallThatEndsATuneWakesItsThreadAtOnce) {
    struct Case {
        const char* name;
        int32_t (*end)(int32_t handle);
    } cases[] = {
        {"KBGMStop", [](int32_t) { return KBGMStop(); }},
        {"KBGMInit", [](int32_t handle) { return KBGMInit(handle); }},
        {"KBGMFree", [](int32_t handle) { return KBGMFree(handle); }},
        {"KBGMClose", [](int32_t) { return KBGMClose(); }},
    };
    const int threads = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    for (const Case& c : cases) {  // the close last
        SCOPED_TRACE(c.name);
        const size_t before = HeardSoFar().size();
        const int32_t handle = Load("rest.mid");
        ASSERT_EQ(KBGMInit(handle), 0);
        ASSERT_EQ(KBGMPlay(handle, 1), 0);
        ASSERT_EQ(HearAtLeast(before + 1, 10.0).size(), before + 1);
        const auto start = Clock::now();
        EXPECT_EQ(c.end(handle), 0);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0) << "not a minute";
        std::vector<Heard> heard = HeardSoFar();
        if (heard.back().what == "close") heard.pop_back();
        EXPECT_EQ(heard.size(), before + 1 + 33);
        EXPECT_EQ(Tail(heard, 33), Silence());
        KBGMFree(handle);
    }
    EXPECT_EQ(ThreadsLeftOver(threads), "");
}

TEST_F(MidiPort, ATunePlayedOnceEndsItsThreadByItself) {
    const int before = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    const int32_t handle = Load("quarter.mid");
    ASSERT_EQ(KBGMInit(handle), 0);
    ASSERT_EQ(KBGMPlay(handle, 0), 0);
    ASSERT_EQ(HearAtLeast(3, 10.0).size(), 3u);
    EXPECT_EQ(ThreadsLeftOver(before), "") << "the tune is over, the port still open";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(HeardSoFar().size(), 3u) << "one pass";
    EXPECT_EQ(KBGMStop(), 0);
    EXPECT_EQ(Tail(HeardSoFar(), 33), Silence());
}

TEST_F(MidiPort, PlatformResetClosesItAndPutsTheOwnPlayerBack) {
    const int before = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    const int32_t handle = Load("quarter.mid");
    ASSERT_EQ(KBGMInit(handle), 0);
    ASSERT_EQ(KBGMPlay(handle, 1), 0);
    PlatformReset();
    EXPECT_EQ(HeardSoFar().back().what, "close");
    EXPECT_EQ(ThreadsLeftOver(before), "");
    EXPECT_STREQ(KBGMCurrentPlayer()->name, "fluidsynth");
    EXPECT_EQ(KBGMCurrentMidiPort(), nullptr);
}

// A program that ends while a tune plays: the thread is joined before the
// state it uses goes, instead of aborting the exit.
TEST_F(MidiPort, ExitingWhileATunePlaysEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string tune = folder.file("quarter.mid");
    EXPECT_EXIT(
        {
            int32_t handle = 0;
            if (KBGMOpen(10, -1) != 0 || KBGMLoadFile(&handle, tune.c_str()) != 0 || KBGMInit(handle) != 0 ||
                KBGMPlay(handle, 1) != 0)
                std::exit(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MidiPort, RefusesWhatIsNotATuneAndKeepsTheHandle) {
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    WriteFixtureFile(folder.file("garbage.mid"), std::vector<uint8_t>(4096, 0x5A));
    for (const char* name : {"garbage.mid", "missing.mid"}) {
        int32_t handle = 12345;
        EXPECT_NE(KBGMLoadFile(&handle, folder.file(name).c_str()), 0) << name;
        EXPECT_EQ(handle, 12345) << name;
    }
    EXPECT_NE(KBGMInit(1), 0) << "no tune was loaded";
    EXPECT_NE(KBGMPlay(1, 1), 0);
}

}  // namespace

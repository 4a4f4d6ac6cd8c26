// The build's own MIDI player, on SDL's dummy audio driver (the disk driver
// where what it played is measured: music_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform_kbgm/midi_fixture.h"
#include "platform_kbgm/soundfont_fixture.h"
#include "platform_kbgm/thread_count.h"
#include "platform/desktop/platform_first_frame.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/kbgm/kbgm_fluidsynth.h"
#include "platform/kbgm/kbgm_midi_file.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

// Runs the KBGM calls against real files in a temporary folder and checks their return codes,
// where 0 means success, along with the threads left over and the SoundFont chosen. A tune's path
// is open, load, init, play, stop, free, close: the load fills in a handle that the later calls
// take, and calls made out of that order must fail. The player, the SoundFont places and the
// environment variables belong to the whole process, so SetUp puts them in a known state and
// TearDown closes the player. Several tests need SoundFonts installed under /usr/share/sounds/sf2.
class Player : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // TearDown does not clear this variable, so a value left by a test that stopped early is
        // dropped here, before the next one searches for a font.
        unsetenv("LANTERNA_SOUNDFONT");
        setenv("LANTERNA_WINDIR", folder.path().c_str(), 1);
        KBGMSetPlayer(nullptr);
        KBGMSetSoundFontPlaces(nullptr);
        WriteFixtureFile(folder.file("TUNE.MID"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    }
    void TearDown() override {
        // The result is ignored because many tests have closed the player already or never opened
        // it, and closing then returns an error.
        KBGMClose();
        KBGMSetSoundFontPlaces(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("LANTERNA_WINDIR");
    }
    // As a member it exists before SetUp reads its path, and it is destroyed after TearDown has
    // closed the player that may be using its files.
    TemporaryFolder folder;
};

TEST_F(Player, TheBuildsOwnPlayerIsFluidSynth) { EXPECT_STREQ(KBGMCurrentPlayer()->name, "fluidsynth"); }

TEST_F(Player, PlaysAFileInTheSaversOrderAndLeavesNoThreadBehind) {
    const int before = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    EXPECT_GT(ThreadCount(), before) << "the audio device's thread is seen";
    // The refused open must leave the first one working, since the rest of the test goes on using
    // it.
    EXPECT_NE(KBGMOpen(10, -1), 0) << "a second open of the one synthesizer";
    int32_t handle = 0;
    ASSERT_EQ(KBGMLoadFile(&handle, (folder.path() + "/TUNE.MID").c_str()), 0);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(KBGMInit(handle), 0);
    EXPECT_EQ(KBGMPlay(handle, 1), 0);
    // Waiting comes after KBGMPlay on purpose: playing has to succeed whether or not the SoundFont
    // has finished loading.
    EXPECT_TRUE(KBGMWaitForSoundFont(10000)) << KBGMFindSoundFont();
    EXPECT_EQ(KBGMStop(), 0);
    EXPECT_EQ(KBGMPlay(handle, 0), 0) << "played again from the start";
    EXPECT_EQ(KBGMStop(), 0);
    EXPECT_EQ(KBGMFree(handle), 0);
    EXPECT_NE(KBGMFree(handle), 0) << "freed twice";
    EXPECT_NE(KBGMPlay(handle, 1), 0) << "a freed tune";
    EXPECT_EQ(KBGMClose(), 0);
    // ThreadsLeftOver polls for up to a second (100 waits of 10 ms) and returns the names of the
    // threads if the count is still above `before`, so a failure shows what stayed.
    EXPECT_EQ(ThreadsLeftOver(before), "");
    EXPECT_NE(KBGMClose(), 0) << "closed twice";
}

// Closing at once, while the SoundFont may still be loading, waits for the
// loader instead of leaving it behind.
TEST_F(Player, ClosingRightAfterOpeningLeavesNoThread) {
    const int before = ThreadCount();
    // `before` is taken once for the three rounds, so a thread left by any round shows, and the
    // second and third opens also prove that a close allows a new open.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(KBGMOpen(10, -1), 0) << "round " << round;
        EXPECT_EQ(KBGMClose(), 0);
        EXPECT_EQ(ThreadsLeftOver(before), "") << "round " << round;
    }
}

// A host whose first frame is coming holds the SoundFont's loading back until
// it is on the screen, and a frame that never comes holds it only so long.
TEST_F(Player, TheSoundFontIsLoadedAfterTheFirstFrame) {
    // With true, the reported frame releases the loader; with false nothing reports it, so the
    // second wait succeeds only if the hold runs out by itself.
    for (bool shown : {true, false}) {
        // Announced before the open, so the hold is already in place when the loader starts.
        PlatformFirstFrameComing();
        ASSERT_EQ(KBGMOpen(10, -1), 0);
        EXPECT_FALSE(KBGMWaitForSoundFont(100)) << "loaded before the first frame";
        if (shown) PlatformFirstFrameShown();
        EXPECT_TRUE(KBGMWaitForSoundFont(10000)) << (shown ? "after the frame" : "with no frame");
        EXPECT_EQ(KBGMClose(), 0);
        // In the false round the announced frame has not been reported yet; doing it here keeps
        // that announcement from reaching the next test.
        PlatformFirstFrameShown();
    }
}

TEST_F(Player, PlatformResetClosesAnOpenPlayer) {
    const int before = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    ResetAll();
    EXPECT_EQ(ThreadsLeftOver(before), "");
    // Opening an open player fails, so success here shows that the reset really closed it.
    // TearDown closes this one.
    EXPECT_EQ(KBGMOpen(10, -1), 0);
}

TEST_F(Player, OpenFailsWithoutASoundFont) {
    const std::string notAFont = folder.file("fake.sf2");
    WriteFixtureFile(notAFont, std::vector<uint8_t>(64, 'R'));
    const std::string noneFound = "no SoundFont found (install timgm6mb-soundfont or set LANTERNA_SOUNDFONT)";
    struct Case {
        const char* name;
        const char* setting;  // LANTERNA_SOUNDFONT, null for unset
        std::vector<std::string> places;
        std::string problem;
    } cases[] = {
        {"nothing in any place", nullptr, {folder.file("none.sf2"), "/nonexistent/default-GM.sf2"}, noneFound},
        {"a file that is no SoundFont", nullptr, {notAFont}, noneFound},
        {"a folder", nullptr, {folder.path()}, noneFound},
        {"the setting names a missing file: no default instead",
         "/nonexistent/x.sf2",
         {"/usr/share/sounds/sf2/TimGM6mb.sf2"},
         "LANTERNA_SOUNDFONT=/nonexistent/x.sf2 is missing"},
    };
    for (const Case& c : cases) {
        if (c.setting) setenv("LANTERNA_SOUNDFONT", c.setting, 1);
        // The vector belongs to this test's own table, which is gone once the test returns, so
        // TearDown goes back to null.
        KBGMSetSoundFontPlaces(&c.places);
        std::string problem;
        EXPECT_EQ(KBGMFindSoundFont(&problem), "") << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        EXPECT_NE(KBGMOpen(10, -1), 0) << c.name;
        int32_t handle = 0;
        // TUNE.MID is a good file, so the refusal can only come from the failed open.
        EXPECT_NE(KBGMLoadFile(&handle, folder.file("TUNE.MID").c_str()), 0) << c.name << ": not open";
        unsetenv("LANTERNA_SOUNDFONT");
    }
}

// A damaged SoundFont is told before FluidSynth sees it (its fallback loader
// would print a GLib warning of its own); a sound one of any sample size passes.
TEST_F(Player, ADamagedSoundFontIsRefusedBeforeFluidSynthLoadsIt) {
    const std::string good = folder.file("good.sf2");
    // 2000 bytes make 1000 samples of 16 bits: the fixture's sample ends at 954 and loops from 8
    // to 946.
    ASSERT_TRUE(WriteSoundFontFixture(good, 2000));
    const std::vector<uint8_t> bytes = ReadFixtureFile(good);
    // Gives the offset of the first match, or bytes.size() when there is none. An id passed on to
    // changed() must therefore occur in the fixture, or the copy would start at the end of the
    // buffer.
    auto find = [&](const char* id) {
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], id, 4) == 0) return i;
        return bytes.size();
    };
    // Overwrites in place and keeps the length, so the chunk sizes still add up and just the
    // chosen field is wrong.
    auto changed = [&](size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> b = bytes;
        std::copy(with.begin(), with.end(), b.begin() + (long)at);
        return b;
    };
    // The offsets skip an 8-byte chunk header and then go into the first record. A preset's first
    // zone is at byte 24 (name 20, preset 2, bank 2), an instrument's at byte 20. The terminal
    // record holds 1 in both, so 5 and 9 lie beyond it. The whole file is 2434 bytes with a RIFF
    // size of 2426; 0xFFFF claims 65535, and cutting 10 bytes leaves the size too large for what
    // remains.
    struct Case {
        const char* name;
        std::vector<uint8_t> font;
        const char* problem;  // part of the line
    } cases[] = {
        {"the header only", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'}, "no INFO list"},
        {"garbage after the header",
         [] {
             // The size 0x40 plus the 8 bytes before it is 0x48, the length the file is given, so
             // the size check passes and the search for the INFO list is what fails.
             std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 's', 'f', 'b', 'k'};
             b.resize(0x48, 0xEE);
             return b;
         }(),
         "no INFO list"},
        {"a RIFF size too large", changed(4, {0xFF, 0xFF, 0, 0}), "RIFF size"},
        {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 10), "RIFF size"},
        {"no preset data", changed(find("pdta"), {'p', 'd', 't', 'x'}), "no pdta list"},
        {"a chunk out of order", changed(find("pbag"), {'p', 'g', 'e', 'n'}), "no pbag chunk"},
        {"a preset's zones out of order", changed(find("phdr") + 8 + 24, {5, 0}), "presets point outside"},
        {"an instrument's zone past the end", changed(find("inst") + 8 + 20, {9, 0}), "instruments point outside"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.file("damaged.sf2");
        WriteFixtureFile(path, c.font);
        // A font named by the setting is not replaced by one from the default places, so the
        // damaged file is the one judged.
        setenv("LANTERNA_SOUNDFONT", path.c_str(), 1);
        std::string problem;
        EXPECT_EQ(KBGMFindSoundFont(&problem), "") << c.name;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        EXPECT_NE(KBGMOpen(10, -1), 0) << c.name;
    }
    // The undamaged fixture must pass, which ties the refusals above to the bytes that were
    // changed.
    for (const std::string& font : {good, std::string("/usr/share/sounds/sf2/TimGM6mb.sf2")})
        EXPECT_EQ(KBGMSoundFontProblem(font), "") << font;
    unsetenv("LANTERNA_SOUNDFONT");
}

// The tunes FluidSynth's own looping spins on or retries for ever: the
// player's calls all end, at once, whatever the audio thread is doing.
TEST_F(Player, EveryCallEndsAtOnceWhateverTheTune) {
    // One more track than the largest count accepted; the table's last two rows hold both sides of
    // that limit.
    std::vector<std::vector<uint8_t>> tracks128(128, MidiFixtureTrack());
    struct Case {
        const char* name;
        std::vector<uint8_t> tune;
        bool taken;
    } cases[] = {
        {"no length", MidiFixture(0, 96, {{0x00, 0xFF, 0x2F, 0x00}}), true},
        {"a lone note-on", MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64}}), true},
        {"a conductor on its first tick", MidiFixture(1, 96, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}), true},
        {"an unknown chunk first",
         [] {
             std::vector<uint8_t> b = MidiFixture(0, 96, {MidiFixtureTrack()});
             const std::vector<uint8_t> junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 0xAA};
             // Offset 14 is just past the MIDI header (4 bytes of id, 4 of length, 6 of data), so
             // the unknown chunk with its one data byte stands before the first track.
             b.insert(b.begin() + 14, junk.begin(), junk.end());
             return b;
         }(),
         true},
        {"an F7 event", MidiFixture(0, 96, {{0x00, 0xF7, 0x01, 0x7E, 0x00, 0xFF, 0x2F, 0x00}}), false},
        {"128 tracks", MidiFixture(1, 96, tracks128), false},
        {"127 tracks", MidiFixture(1, 96, std::vector<std::vector<uint8_t>>(127, MidiFixtureTrack())), true},
    };
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    // Waiting here keeps the loading of the SoundFont out of the times measured below.
    ASSERT_TRUE(KBGMWaitForSoundFont(10000));
    for (const Case& c : cases) {
        WriteFixtureFile(folder.file("case.mid"), c.tune);
        const auto start = std::chrono::steady_clock::now();
        int32_t handle = 0;
        const bool taken = KBGMLoadFile(&handle, folder.file("case.mid").c_str()) == 0;
        EXPECT_EQ(taken, c.taken) << c.name;
        if (!taken) continue;
        EXPECT_EQ(KBGMInit(handle), 0) << c.name;
        EXPECT_EQ(KBGMPlay(handle, 1), 0) << c.name;
        // Gives the audio thread time to start on the looping tune, so that KBGMStop meets it at
        // work. The pause counts towards the 2 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(KBGMStop(), 0) << c.name;
        EXPECT_EQ(KBGMFree(handle), 0) << c.name;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, 2.0) << c.name;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KBGMClose(), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

// A program that ends with the player open: the loader and the audio thread
// are stopped before the state they use goes, instead of aborting the exit.
TEST_F(Player, ExitingWithThePlayerOpenEndsCleanly) {
    // The threadsafe style runs the test program anew for the child instead of going on from a
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs static destructors but not TearDown, so nothing in the test closes the
    // player. Code 3 tells a failed open from a clean end, and a child killed by a signal fails
    // too.
    EXPECT_EXIT(
        {
            if (KBGMOpen(10, -1) != 0) std::exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Player, TheSoundFontIsSoughtInOrder) {
    const std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // The first place is missing and must be passed over; the second wins although the third comes
    // after it.
    std::vector<std::string> places = {folder.file("missing.sf2"), font, "/usr/share/sounds/sf2/default-GM.sf2"};
    KBGMSetSoundFontPlaces(&places);
    EXPECT_EQ(KBGMFindSoundFont(), font);
    // Names the last of the three places, so the answer changes only if the setting outranks the
    // list.
    setenv("LANTERNA_SOUNDFONT", "/usr/share/sounds/sf2/default-GM.sf2", 1);
    EXPECT_EQ(KBGMFindSoundFont(), "/usr/share/sounds/sf2/default-GM.sf2");
    unsetenv("LANTERNA_SOUNDFONT");
}

TEST_F(Player, TheHeadlessHostHasNoSoundCardUnlessADriverIsNamed) {
    // Takes back the dummy driver that SetUp named.
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_NE(KBGMOpen(10, -1), 0);
}

TEST_F(Player, RefusesWhatIsNotATuneWithoutHanging) {
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    // Nobody writes to this FIFO, so a plain blocking open for reading would never return.
    ASSERT_EQ(mkfifo(folder.file("fifo.mid").c_str(), 0600), 0);
    mkdir(folder.file("folder.mid").c_str(), 0700);
    WriteFixtureFile(folder.file("empty.mid"), {});
    WriteFixtureFile(folder.file("garbage.mid"), std::vector<uint8_t>(4096, 0x5A));
    std::vector<uint8_t> cut = MidiFixture(0, 96, {MidiFixtureTrack()});
    // The track's length field stays as it was and now counts four bytes that the file no longer
    // has.
    cut.erase(cut.end() - 4, cut.end());
    WriteFixtureFile(folder.file("cut.mid"), cut);
    std::vector<uint8_t> huge = MidiFixture(0, 96, {MidiFixtureTrack()});
    // Bytes 18 to 21 are the first track's length, after the 14-byte header and the 4-byte track
    // id. They now claim 4,294,967,295 bytes, a number that would wrap if an offset were added to
    // it in 32 bits.
    huge[18] = huge[19] = huge[20] = huge[21] = 0xFF;
    WriteFixtureFile(folder.file("huge.mid"), huge);
    // Larger than any tune (sparse: it takes no disk), and a link to the FIFO.
    WriteFixtureFile(folder.file("big.mid"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    // One byte over the limit, on a file that begins as a good tune.
    ASSERT_EQ(truncate(folder.file("big.mid").c_str(), (off_t)kKBGMMostMidiBytes + 1), 0);
    ASSERT_EQ(symlink(folder.file("fifo.mid").c_str(), folder.file("link.mid").c_str()), 0);
    // /dev/zero has no end, so reading until the end would not return. It is absolute and is used
    // as it stands, while the other names are put in the folder.
    for (const char* name : {"fifo.mid", "link.mid", "folder.mid", "empty.mid", "garbage.mid", "cut.mid", "huge.mid",
                             "big.mid", "missing.mid", "/dev/zero"}) {
        int32_t handle = 12345;
        const std::string path = name[0] == '/' ? name : folder.file(name);
        EXPECT_NE(KBGMLoadFile(&handle, path.c_str()), 0) << name;
        EXPECT_EQ(handle, 12345) << name << ": the handle was touched";
    }
    EXPECT_NE(KBGMInit(0), 0);
    EXPECT_NE(KBGMPlay(0, 1), 0);
    // The tune itself is good; what is refused is having nowhere to put the handle.
    EXPECT_NE(KBGMLoadFile(nullptr, folder.file("TUNE.MID").c_str()), 0);
}

// The path comes as the saver names it: CP932, '\' separators, any case.
TEST_F(Player, FindsTheFileByTheLayersPathRules) {
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    const std::string tune = "\x8B\xC8.mid";  // 曲.mid in CP932
    // The same character as UTF-8 bytes, so the name on disk matches the CP932 path only after
    // conversion.
    WriteFixtureFile(folder.file("\xE6\x9B\xB2.mid"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    mkdir(folder.file("Songs").c_str(), 0700);
    WriteFixtureFile(folder.file("Songs/Winter.MID"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    // The second path differs in case in both the folder and the file name. The third names no
    // folder, and the TUNE.MID it must reach lies in the folder LANTERNA_WINDIR names.
    for (const std::string& path :
         {folder.path() + "/" + tune, folder.path() + "\\songs\\WINTER.mid", std::string("tune.mid")}) {
        int32_t handle = 0;
        EXPECT_EQ(KBGMLoadFile(&handle, path.c_str()), 0) << path;
        EXPECT_EQ(KBGMFree(handle), 0) << path;
    }
}

TEST_F(Player, CallsBeforeOpenFail) {
    int32_t handle = 0;
    EXPECT_NE(KBGMLoadFile(&handle, folder.file("TUNE.MID").c_str()), 0);
    // 1 is a made-up handle, not zero, so this is a different case from the zero handle refused on
    // an open player.
    EXPECT_NE(KBGMInit(1), 0);
    EXPECT_NE(KBGMPlay(1, 1), 0);
    EXPECT_NE(KBGMStop(), 0);
    EXPECT_NE(KBGMFree(1), 0);
    EXPECT_NE(KBGMClose(), 0);
}

}  // namespace

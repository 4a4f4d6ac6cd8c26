// The build's own MIDI player, on SDL's dummy audio driver (the disk driver
// where what it played is measured: music_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kbgm/midi_fixture.h"
#include "kbgm/thread_count.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/kbgm/kbgm_fluidsynth.h"
#include "platform/kbgm/kbgm_midi_file.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

// Runs the KBGM calls against temporary files and a dummy sound driver, and checks what they
// return and which threads they leave. A tune goes through open, load, init, play, stop, free and
// close, and the handle written by the load is what the later calls take. The open player, the
// SoundFont places and the environment variables belong to the whole process, so the fixture sets
// them before a test and clears them after it. Thread tests count before the open and compare once
// the player is closed.
class Player : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("LANTERNA_SOUNDFONT");
        setenv("LANTERNA_WINDIR", folder.path().c_str(), 1);
        KBGMSetPlayer(nullptr);
        KBGMSetSoundFontPlaces(nullptr);
        WriteFixtureFile(folder.file("TUNE.MID"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    }
    void TearDown() override {
        // Ends a player that a test left open or an ASSERT cut short; after a test that already
        // closed it, the call just returns an error, ignored here.
        KBGMClose();
        KBGMSetSoundFontPlaces(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("LANTERNA_WINDIR");
    }
    TemporaryFolder folder;
};

TEST_F(Player, TheBuildsOwnPlayerIsFluidSynth) {
    EXPECT_STREQ(KBGMCurrentPlayer()->name, "fluidsynth");
}

TEST_F(Player, PlaysAFileInTheSaversOrderAndLeavesNoThreadBehind) {
    const int before = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    EXPECT_GT(ThreadCount(), before) << "the audio device's thread is seen";
    EXPECT_NE(KBGMOpen(10, -1), 0) << "a second open of the one synthesizer";
    int32_t handle = 0;
    ASSERT_EQ(KBGMLoadFile(&handle, (folder.path() + "/TUNE.MID").c_str()), 0);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(KBGMInit(handle), 0);
    EXPECT_EQ(KBGMPlay(handle, 1), 0);
    EXPECT_TRUE(KBGMWaitForSoundFont(10000)) << KBGMFindSoundFont();
    EXPECT_EQ(KBGMStop(), 0);
    // Stop keeps the tune loaded and set up: this play needs no new KBGMLoadFile or KBGMInit.
    EXPECT_EQ(KBGMPlay(handle, 0), 0) << "played again from the start";
    EXPECT_EQ(KBGMStop(), 0);
    EXPECT_EQ(KBGMFree(handle), 0);
    EXPECT_NE(KBGMFree(handle), 0) << "freed twice";
    EXPECT_NE(KBGMPlay(handle, 1), 0) << "a freed tune";
    EXPECT_EQ(KBGMClose(), 0);
    EXPECT_EQ(ThreadsLeftOver(before), "");
    EXPECT_NE(KBGMClose(), 0) << "closed twice";
}

// Closing at once, while the SoundFont may still be loading, waits for the
// loader instead of leaving it behind.
TEST_F(Player, ClosingRightAfterOpeningLeavesNoThread) {
    // One count serves all three rounds, and each reopen shows that the close before it gave the
    // synthesizer back.
    const int before = ThreadCount();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(KBGMOpen(10, -1), 0) << "round " << round;
        EXPECT_EQ(KBGMClose(), 0);
        EXPECT_EQ(ThreadsLeftOver(before), "") << "round " << round;
    }
}

TEST_F(Player, PlatformResetClosesAnOpenPlayer) {
    const int before = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    ResetAll();
    EXPECT_EQ(ThreadsLeftOver(before), "");
    // A second open is refused while one is active, so a 0 here shows that the reset closed the
    // player and did more than stop its threads.
    EXPECT_EQ(KBGMOpen(10, -1), 0);
}

TEST_F(Player, OpenFailsWithoutASoundFont) {
    const std::string notAFont = folder.file("fake.sf2");
    WriteFixtureFile(notAFont, std::vector<uint8_t>(64, 'R'));
    struct Case {
        const char* name;
        const char* setting;  // LANTERNA_SOUNDFONT, null for unset
        std::vector<std::string> places;
    } cases[] = {
        {"nothing in any place", nullptr, {folder.file("none.sf2"), "/nonexistent/default-GM.sf2"}},
        {"a file that is no SoundFont", nullptr, {notAFont}},
        {"a folder", nullptr, {folder.path()}},
        {"the setting names a missing file: no default instead", "/nonexistent/x.sf2", {"/usr/share/sounds/sf2/TimGM6mb.sf2"}},
    };
    // Taken by reference because KBGMSetSoundFontPlaces gets the address of the case's own vector.
    for (const Case& c : cases) {
        if (c.setting) setenv("LANTERNA_SOUNDFONT", c.setting, 1);
        KBGMSetSoundFontPlaces(&c.places);
        EXPECT_EQ(KBGMFindSoundFont(), "") << c.name;
        EXPECT_NE(KBGMOpen(10, -1), 0) << c.name;
        int32_t handle = 0;
        EXPECT_NE(KBGMLoadFile(&handle, folder.file("TUNE.MID").c_str()), 0) << c.name << ": not open";
        unsetenv("LANTERNA_SOUNDFONT");
    }
}

// A file that starts like a SoundFont is taken; when FluidSynth then cannot
// load it, the player stays silent and still closes cleanly.
TEST_F(Player, ASoundFontThatFailsToLoadLeavesThePlayerSilent) {
    std::vector<uint8_t> fake = {'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 's', 'f', 'b', 'k'};
    // 12 header bytes and 64 bytes of filler make 76: enough to be taken by the search, with
    // nothing in it that FluidSynth can load as a font.
    fake.resize(76, 0xEE);
    const std::vector<std::string> places = {folder.file("broken.sf2")};
    WriteFixtureFile(places[0], fake);
    KBGMSetSoundFontPlaces(&places);
    const int before = ThreadCount();
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    int32_t handle = 0;
    ASSERT_EQ(KBGMLoadFile(&handle, folder.file("TUNE.MID").c_str()), 0);
    EXPECT_EQ(KBGMInit(handle), 0);
    EXPECT_EQ(KBGMPlay(handle, 1), 0);
    // Open, load, init and play all succeed with the broken font; the failed load shows in this
    // result.
    EXPECT_FALSE(KBGMWaitForSoundFont(10000));
    EXPECT_EQ(KBGMClose(), 0);
    EXPECT_EQ(ThreadsLeftOver(before), "");
}

// A program that ends with the player open: the loader and the audio thread
// are stopped before the state they use goes, instead of aborting the exit.
TEST_F(Player, ExitingWithThePlayerOpenEndsCleanly) {
    // The threadsafe style starts the test program anew for the child rather than going on from a
    // bare fork, which would copy just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 tells a failed open from a failed exit. std::exit runs the destructors of static
    // objects and the atexit handlers, the stage at which a running thread could still use state
    // that is being torn down.
    EXPECT_EXIT(
        {
            if (KBGMOpen(10, -1) != 0) std::exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Player, TheSoundFontIsSoughtInOrder) {
    const std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // The first place does not exist and is skipped, and the second wins over the third. Both
    // fonts must be installed on the machine that runs the test.
    std::vector<std::string> places = {folder.file("missing.sf2"), font, "/usr/share/sounds/sf2/default-GM.sf2"};
    KBGMSetSoundFontPlaces(&places);
    EXPECT_EQ(KBGMFindSoundFont(), font);
    setenv("LANTERNA_SOUNDFONT", "/usr/share/sounds/sf2/default-GM.sf2", 1);
    EXPECT_EQ(KBGMFindSoundFont(), "/usr/share/sounds/sf2/default-GM.sf2");
    unsetenv("LANTERNA_SOUNDFONT");
}

TEST_F(Player, TheHeadlessHostHasNoSoundCardUnlessADriverIsNamed) {
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_NE(KBGMOpen(10, -1), 0);
}

TEST_F(Player, RefusesWhatIsNotATuneWithoutHanging) {
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    // Opening a FIFO for reading waits until a writer comes, and none does here, so a plain
    // blocking open would hang the test.
    ASSERT_EQ(mkfifo(folder.file("fifo.mid").c_str(), 0600), 0);
    mkdir(folder.file("folder.mid").c_str(), 0700);
    WriteFixtureFile(folder.file("empty.mid"), {});
    WriteFixtureFile(folder.file("garbage.mid"), std::vector<uint8_t>(4096, 0x5A));
    std::vector<uint8_t> cut = MidiFixture(0, 96, {MidiFixtureTrack()});
    cut.resize(cut.size() - 4);
    WriteFixtureFile(folder.file("cut.mid"), cut);
    std::vector<uint8_t> huge = MidiFixture(0, 96, {MidiFixtureTrack()});
    // In a Standard MIDI File the header chunk fills bytes 0 to 13 and the tag MTrk bytes 14 to
    // 17. Bytes 18 to 21 then hold the track's length, here raised to 0xFFFFFFFF, far beyond the
    // end of the file.
    huge[18] = huge[19] = huge[20] = huge[21] = 0xFF;
    WriteFixtureFile(folder.file("huge.mid"), huge);
    // Larger than any tune (sparse: it takes no disk), and a link to the FIFO.
    WriteFixtureFile(folder.file("big.mid"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    // The file starts as a good tune and is one byte over the limit, so its size is the reason to
    // refuse it.
    ASSERT_EQ(truncate(folder.file("big.mid").c_str(), (off_t)kKBGMMostMidiBytes + 1), 0);
    ASSERT_EQ(symlink(folder.file("fifo.mid").c_str(), folder.file("link.mid").c_str()), 0);
    for (const char* name : {"fifo.mid", "link.mid", "folder.mid", "empty.mid", "garbage.mid", "cut.mid",
                             "huge.mid", "big.mid", "missing.mid", "/dev/zero"}) {
        int32_t handle = 12345;
        const std::string path = name[0] == '/' ? name : folder.file(name);
        EXPECT_NE(KBGMLoadFile(&handle, path.c_str()), 0) << name;
        EXPECT_EQ(handle, 12345) << name << ": the handle was touched";
    }
    EXPECT_NE(KBGMInit(0), 0);
    EXPECT_NE(KBGMPlay(0, 1), 0);
    EXPECT_NE(KBGMLoadFile(nullptr, folder.file("TUNE.MID").c_str()), 0);
}

// The path comes as the saver names it: CP932, '\' separators, any case.
TEST_F(Player, FindsTheFileByTheLayersPathRules) {
    ASSERT_EQ(KBGMOpen(10, -1), 0);
    const std::string tune = "\x8B\xC8.mid";  // 曲.mid in CP932
    WriteFixtureFile(folder.file("\xE6\x9B\xB2.mid"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    mkdir(folder.file("Songs").c_str(), 0700);
    WriteFixtureFile(folder.file("Songs/Winter.MID"), MidiFixture(0, 96, {MidiFixtureTrack()}));
    // The last path has no folder; it must lead to the TUNE.MID that SetUp put in the folder named
    // by LANTERNA_WINDIR.
    for (const std::string& path : {folder.path() + "/" + tune, folder.path() + "\\songs\\WINTER.mid",
                                    std::string("tune.mid")}) {
        int32_t handle = 0;
        EXPECT_EQ(KBGMLoadFile(&handle, path.c_str()), 0) << path;
        EXPECT_EQ(KBGMFree(handle), 0) << path;
    }
}

TEST_F(Player, CallsBeforeOpenFail) {
    int32_t handle = 0;
    EXPECT_NE(KBGMLoadFile(&handle, folder.file("TUNE.MID").c_str()), 0);
    // 1 is a made-up handle: without an open, no tune has been loaded that it could stand for.
    EXPECT_NE(KBGMInit(1), 0);
    EXPECT_NE(KBGMPlay(1, 1), 0);
    EXPECT_NE(KBGMStop(), 0);
    EXPECT_NE(KBGMFree(1), 0);
    EXPECT_NE(KBGMClose(), 0);
}

}  // namespace

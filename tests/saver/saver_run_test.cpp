// The whole saver on the headless host and its virtual clock (1000/60 ms per
// paint): start-up, frames, the end on input, the clean-up, the failures and
// the music calls. Each test makes its own Windows directory with a small
// archive (a 2 x 2 flake of colour 20, a background of colour 3) and a picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

// Runs the saver inside the test process and watches it from three sides: an observer records each
// drawn frame, a logging player writes down the music calls, and the headless host supplies
// screens, message boxes and live memory blocks. Input is queued beforehand by paint count,
// because the saver's main function returns only once the run has ended. Saver state, music log
// and frame list are shared by all cases, so Reset comes first in each. Settings are passed
// through the real file, after the reset and before the run.
constexpr uint8_t kSky = 3, kFlake = 20;
constexpr uint8_t kBoxIndex = 1;  // picture colour 1, white: display colour 33
// The right and bottom bounds are exclusive, which makes the box 240 columns wide and 200 rows
// high.
constexpr int kBoxTop = 200, kBoxBottom = 400, kBoxLeft = 200, kBoxRight = 440;

// The music library as the saver sees it: every call is written down.
struct MusicLog {
    std::vector<std::string> calls;
    // What the logging player answers next, 0 meaning success. Reset puts both back to 0, so a
    // case sets them after it.
    int32_t openResult = 0, loadResult = 0;
} music;

// The player's entries are plain functions with no context argument, so the lambdas capture
// nothing and share the global log.
const KBGMPlayer kLoggingPlayer = {
    .name = "log",
    .open =
        [](int32_t voices, int32_t device) {
            // Logged before the result is returned, so a failed open still appears in the list.
            music.calls.push_back("open " + std::to_string(voices) + " " + std::to_string(device));
            return music.openResult;
        },
    .loadFile =
        [](int32_t* handle, const char* path) {
            music.calls.push_back(std::string("load ") + path);
            // The handle is written only on success. Finding 7 again in "init 7", "play 7 1" and
            // "free 7" shows that the saver passes on what it was given.
            if (music.loadResult == 0) *handle = 7;
            return music.loadResult;
        },
    .init =
        [](int32_t handle) {
            music.calls.push_back("init " + std::to_string(handle));
            return 0;
        },
    .play =
        [](int32_t handle, int32_t loop) {
            music.calls.push_back("play " + std::to_string(handle) + " " + std::to_string(loop));
            return 0;
        },
    .stop =
        [] {
            music.calls.push_back("stop");
            return 0;
        },
    .free =
        [](int32_t handle) {
            music.calls.push_back("free " + std::to_string(handle));
            return 0;
        },
    .close =
        [] {
            music.calls.push_back("close");
            return 0;
        },
};

std::vector<uint8_t> FlakeArchive(uint8_t version = 1) {
    DarFixtureRecord flake = DarFixtureFilled(2, 2, kFlake);
    std::vector<uint8_t> archive = DarFixtureArchive({flake, DarFixtureFilled(640, 480, kSky)});
    // Byte 5 is the version; another value yields an archive that is whole apart from being
    // refused.
    archive[5] = version;
    return archive;
}

std::vector<uint8_t> WhiteBoxPicture() {
    return BmpFixture(640, 480, {0x000000, 0xFFFFFF}, 2, [](int x, int y) {
        // The box is off centre vertically, so an upside-down picture would put it at rows 80 to
        // 279 and the snow would be looked for in the wrong place.
        return static_cast<uint8_t>(x >= kBoxLeft && x < kBoxRight && y >= kBoxTop && y < kBoxBottom ? kBoxIndex : 0);
    });
}

// What the test saw after a drawn frame.
struct FrameSeen {
    int frameCounter;
    // The host's paint count at that frame, which differs from the frame counter when a drawing
    // wait skips paints.
    int paints;
    std::string text;  // the frame-rate text
};

class SaverRun : public ::testing::Test {
public:  // the failure cases arrange through the fixture
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        savedDirectory = cwd ? cwd : "/";
        std::free(cwd);
        // Later steps and the tests rely on the temporary folder being current, so a failure here
        // has to stop the test.
        ASSERT_EQ(chdir(windir.path().c_str()), 0);
        setenv("LANTERNA_WINDIR", windir.path().c_str(), 1);
        setenv("LANTERNA_EPOCH", "1000", 1);
        // A value inherited from the shell that starts the tests must not affect the runs.
        unsetenv("LANTERNA_DESKTOP");
        WriteFixtureFile(windir.file("LANTERNA.DAR"), FlakeArchive());
        WriteFixtureFile(windir.file("LANTERNA.BMP"), WhiteBoxPicture());
        Reset();
    }
    void TearDown() override {
        SaverSetFrameObserver(nullptr, nullptr);
        KBGMSetPlayer(nullptr);
        Reset();
        unsetenv("LANTERNA_WINDIR");
        unsetenv("LANTERNA_EPOCH");
        ASSERT_EQ(chdir(savedDirectory.c_str()), 0);
    }
    // Called between the cases of a table as well as around a test, so that frames and music calls
    // of one case are not counted in the next. It leaves onFrame alone: a test that needs another
    // callback has to assign it.
    void Reset() {
        ResetAll();
        music = MusicLog{};
        frames.clear();
        KBGMSetPlayer(&kLoggingPlayer);
        // The observer takes a plain function and a pointer, so the fixture travels through the
        // pointer and is cast back.
        SaverSetFrameObserver([](void* self) { static_cast<SaverRun*>(self)->Seen(); }, this);
    }
    // The settings file the saver reads: the defaults, changed by `edit`.
    void Settings(const std::function<void(SaverSettings*)>& edit) {
        // The state is filled only to be written out, then wiped again, so the run has to get its
        // settings by reading the file. Message boxes are cleared too, and a case sees just those
        // of its own run. The assertion leaves this function only, not the test that called it.
        saverState = SaverState{};
        SetDefaultSettings();
        edit(&saverState.settings);
        ASSERT_TRUE(WriteSettings(nullptr));
        saverState = SaverState{};
        PlatformClearMessageBoxes();
    }
    // Runs "s"; a key comes after each of the given numbers of paints.
    int Run(std::vector<int> keysAfterPaints) {
        // All keys are queued before the start because nothing in the test gets control again
        // until the run is over, except through onFrame.
        for (int paints : keysAfterPaints) HeadlessScript(paints, HostEvent{HostEvent::KeyDown, VK_SPACE, 0, 0, 0});
        return ScreenSaverMain("s");
    }
    void Seen() {
        // The record is added before onFrame is called, so a callback finds the current frame at
        // the end of the list.
        frames.push_back({saverState.frameCounter, HeadlessPaintCount(), saverState.textBuffer});
        if (onFrame) onFrame();
    }

    TemporaryFolder windir;
    std::string savedDirectory;
    std::vector<FrameSeen> frames;
    std::function<void()> onFrame;
};

TEST_F(SaverRun, SnowSettlesAlongTheTopOfTheBoxAndNowhereInTheBlack) {
    Settings([](SaverSettings* s) {
        s->snowAmount = 100;
        s->fallSpeed = 100;
        s->accumulation = 100;
        s->playMusic = 0;
    });
    HeadlessScreen screen;
    // Each frame's screen is copied over the one before, leaving the last drawn frame for the
    // checks instead of whatever is shown after the window has gone.
    onFrame = [&] { screen = HeadlessLastScreen(); };
    Run({1200});
    ASSERT_GE(frames.size(), 1100u);
    ASSERT_EQ(screen.bitsPerPixel, 8) << "the saver runs in 640 x 480 x 8";
    ASSERT_EQ(screen.width, 640);
    ASSERT_EQ(screen.height, 480);
    // A fall step above one row can look past the top row into the next: stamps reach 3 below it.
    auto at = [&](int x, int y) { return screen.pixels[static_cast<size_t>(y) * screen.pitch + x]; };
    int columnsWithSnow = 0;
    for (int x = kBoxLeft; x < kBoxRight; x++) {
        bool snow = false;
        // Looks for snow, colour 255, in rows 180 to 202 and counts a column once however deep its
        // snow is.
        for (int y = kBoxTop - 20; y < kBoxTop + 3; y++) snow |= at(x, y) == 255;
        columnsWithSnow += snow;
    }
    // Nine tenths of 240 columns, so at least 216 must be covered; flakes fall at scattered places
    // and a few gaps are allowed.
    EXPECT_GE(columnsWithSnow, (kBoxRight - kBoxLeft) * 9 / 10) << "columns of the box top with snow";
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            // Snow may lie in rows 100 to 203 and columns 195 to 444, a margin of five columns for
            // flakes overhanging the box. Outside that band even one snow pixel fails. The
            // archive's flake has colour 20, so flakes still in the air do not trip this.
            bool nearTop = y >= kBoxTop - 100 && y < kBoxTop + 4 && x >= kBoxLeft - 5 && x < kBoxRight + 5;
            if (nearTop) continue;
            ASSERT_NE(at(x, y), 255) << "snow at (" << x << ", " << y << "), away from the box";
        }
    EXPECT_EQ(at(320, 300), 32 + kBoxIndex) << "the box inside, in its colour raised by 32";
}

TEST_F(SaverRun, InputBeforeTheSecondFrameIsIgnoredAndAfterItEndsTheRun) {
    const HostEvent key{HostEvent::KeyDown, VK_SPACE, 0, 0, 0};
    const HostEvent button{HostEvent::ButtonDown, 0, 0, 10, 10};
    // The first report only tells the saver where the pointer is. Coming after frame 3 it still
    // ends nothing, as the last row shows; the later move from 300 to 310 does.
    const HostEvent report{HostEvent::MouseMove, 0, 0, 300, 200};  // where the pointer is as the window appears
    const HostEvent move{HostEvent::MouseMove, 0, 0, 310, 200};
    struct Case {
        const char* what;
        std::vector<std::pair<int, HostEvent>> input;  // after so many paints
        // The frame counter of the last frame drawn. In the first row the key after paint 1 comes
        // too early, and the one after paint 10 ends the run with frame 10 as the last.
        int lastFrame;
    } cases[] = {
        {"a key after frame 1, another after frame 10", {{1, key}, {10, key}}, 10},
        {"a key after frame 2", {{2, key}}, 2},
        {"keys before and after frame 1, then after 5", {{0, key}, {1, key}, {5, key}}, 5},
        {"a button after frame 1, then after frame 4", {{1, button}, {4, button}}, 4},
        {"the pointer reported after frame 1, moved 10 pixels after frame 3", {{1, report}, {3, move}}, 3},
        {"the pointer reported after frame 3, moved after frame 6", {{3, report}, {6, move}}, 6},
    };
    for (const Case& c : cases) {
        Reset();
        // Events are queued after the reset, so each case starts with its own input.
        for (const auto& [paints, event] : c.input) HeadlessScript(paints, event);
        EXPECT_EQ(ScreenSaverMain("s"), 0) << c.what;
        ASSERT_FALSE(frames.empty()) << c.what;
        EXPECT_EQ(frames.back().frameCounter, c.lastFrame) << c.what;
        EXPECT_EQ(saverState.cleanedUp, 1) << c.what;
        int stops = 0, closes = 0;
        // Each call is compared with both names; a clean-up that ran twice would leave two of
        // either in the log.
        for (const std::string& call : music.calls) stops += call == "stop", closes += call == "close";
        EXPECT_EQ(stops, 1) << c.what << ": the clean-up runs once";
        EXPECT_EQ(closes, 1) << c.what << ": the clean-up runs once";
        EXPECT_EQ(PlatformLiveGlobalBlocks(), 0) << c.what << ": everything allocated is freed";
        // The call to front() is evaluated only when the check fails, and then the list is not
        // empty, so it does not touch an empty list.
        EXPECT_TRUE(PlatformMessageBoxes().empty()) << c.what << ": " << PlatformMessageBoxes().front();
    }
}

TEST_F(SaverRun, APreviewAllocatesLoadsAndDrawsNothing) {
    WNDCLASSA parentClass{};
    parentClass.lpfnWndProc = DefWindowProcA;
    parentClass.lpszClassName = "PreviewParent";
    ASSERT_TRUE(RegisterClassA(&parentClass));
    HWND parent = CreateWindowExA(0, "PreviewParent", "parent", WS_POPUP | WS_VISIBLE, 10, 10, 152, 112, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    std::vector<uint8_t> archive = ReadFixtureFile(windir.file("LANTERNA.DAR"));
    // Taken after the parent window exists, so that blocks its creation may hold are not blamed on
    // the preview.
    int liveBefore = PlatformLiveGlobalBlocks();
    HeadlessScript(1, HostEvent{HostEvent::Quit, 0, 0, 0, 0});
    // The preview command line is "p" followed by the parent's handle as a decimal number, under
    // which the saver makes its own window.
    ScreenSaverMain(("p " + std::to_string(reinterpret_cast<uintptr_t>(parent))).c_str());
    EXPECT_TRUE(frames.empty()) << "no frame in a preview";
    EXPECT_EQ(saverState.flakes, nullptr);
    EXPECT_EQ(saverState.snowMask, nullptr);
    EXPECT_TRUE(music.calls.empty()) << music.calls.front();
    EXPECT_EQ(ReadFixtureFile(windir.file("LANTERNA.DAR")), archive) << "the archive is not rewritten";
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBefore);
    EXPECT_TRUE(PlatformMessageBoxes().empty()) << PlatformMessageBoxes().front();
    const HeadlessScreen& screen = HeadlessLastScreen();
    // A depth of 32 shows that the preview did not switch the display to the saver's 8-bit mode,
    // and it fixes the four bytes per pixel used below.
    ASSERT_EQ(screen.bitsPerPixel, 32);
    // The pixel at (80, 60) lies well inside the parent, which covers columns 10 to 161 and rows
    // 10 to 121.
    const uint8_t* inside = &screen.pixels[static_cast<size_t>(60) * screen.pitch + 80 * 4];
    // Joining the three colour bytes with OR gives 0 only if all of them are 0; the fourth byte is
    // left out of the check.
    EXPECT_EQ(inside[0] | inside[1] | inside[2], 0) << "the preview shows the class's black background";
}

TEST_F(SaverRun, EachStartUpFailureShowsItsTextAndEndsCleanly) {
    // Allocations fail by their order in the start-up: first the flakes, then the mask, then the
    // picture's colours. The two count rows rest on 4 times the amount plus 20: 0x20000000 gives
    // 0x80000014, beyond a signed 32-bit number, and -6 gives -4, whereas -5 would give exactly 0.
    struct Case {
        const char* what;
        std::function<void(SaverRun*)> arrange;
        std::vector<std::string> boxes;  // exact, or a prefix when it ends in "*"
        bool beforePicture = false;      // ends before the picture is opened: the archive is not rewritten
    } cases[] = {
        {"flakes", [](SaverRun*) { PlatformFailAllocation(1); }, {"[Lanterna:Error] ﾒﾓﾘが確保出来ません"}, true},
        {"mask", [](SaverRun*) { PlatformFailAllocation(2); }, {"[Lanterna:Error] ﾒﾓﾘが確保出来ません"}, true},
        {"picture colours",
         [](SaverRun*) { PlatformFailAllocation(3); },
         {"[Lanterna:Error] ﾊﾟﾚｯﾄ展開領域の確保に失敗しました"},
         true},
        {"a flake count that does not fit",
         [](SaverRun* t) { t->Settings([](SaverSettings* s) { s->snowAmount = 0x20000000; }); },
         {"[Lanterna:Error] ﾒﾓﾘが確保出来ません"},
         true},
        {"a negative flake count",
         [](SaverRun* t) { t->Settings([](SaverSettings* s) { s->snowAmount = -6; }); },
         {"[Lanterna:Error] ﾒﾓﾘが確保出来ません"},
         true},
        {"no picture",
         [](SaverRun* t) { unlink(t->windir.file("LANTERNA.BMP").c_str()); },
         {"[Lanterna:Error] BMPﾌｧｲﾙがｵｰﾌﾟﾝ出来ません"}},
        {"an archive of a later version",
         [](SaverRun* t) { WriteFixtureFile(t->windir.file("LANTERNA.DAR"), FlakeArchive(2)); },
         {"[Lumen Error] PatEntryDAR...: DARが未知のバージョンです。新しいLumenを入手してください*"}},
        {"not an archive",
         [](SaverRun* t) {
             std::vector<uint8_t> bytes = FlakeArchive();
             // Spoils the first byte alone. This failure is expected to end the run without a
             // message.
             bytes[0] = 'X';
             WriteFixtureFile(t->windir.file("LANTERNA.DAR"), bytes);
         },
         {}},
    };
    for (const Case& c : cases) {
        Reset();
        WriteFixtureFile(windir.file("LANTERNA.DAR"), FlakeArchive());
        WriteFixtureFile(windir.file("LANTERNA.BMP"), WhiteBoxPicture());
        // The flake count cases write a settings file, which would make every later case fail for
        // the wrong reason.
        unlink(windir.file("Lanterna.ini").c_str());
        // Comes after the reset and the good files, so that neither undoes what the case arranged.
        c.arrange(this);
        // Read after the arrangement because some cases replace the archive themselves; the
        // comparison is with what the saver found.
        std::vector<uint8_t> archive = ReadFixtureFile(windir.file("LANTERNA.DAR"));
        EXPECT_EQ(Run({20}), 0) << c.what;  // the key ends a run that should not have started
        std::vector<std::string> boxes = PlatformMessageBoxes();
        // The sizes must agree before the loop, which indexes the expected list by the position of
        // the actual box.
        ASSERT_EQ(boxes.size(), c.boxes.size()) << c.what << ": " << (boxes.empty() ? "" : boxes[0]);
        for (size_t i = 0; i < boxes.size(); i++) {
            const std::string& want = c.boxes[i];
            // A trailing "*" asks for a prefix only: it is dropped from the wanted text, and the
            // shown text is cut to the same length.
            if (!want.empty() && want.back() == '*')
                EXPECT_EQ(boxes[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << c.what;
            else
                EXPECT_EQ(boxes[i], want) << c.what;
        }
        EXPECT_TRUE(frames.empty()) << c.what << ": no frame after a failed start-up";
        // A failed start-up leaves the counter at 100 even though no frame was drawn, so the
        // counter by itself does not tell how many frames there were.
        EXPECT_EQ(saverState.frameCounter, 100) << c.what;
        EXPECT_EQ(saverState.cleanedUp, 1) << c.what;
        EXPECT_TRUE(music.calls.empty()) << c.what << ": " << music.calls.front();
        EXPECT_EQ(PlatformLiveGlobalBlocks(), 0) << c.what << ": everything allocated is freed, once";
        // Only these cases stop early enough to promise an unchanged archive; a later failure may
        // come after the palette has been written into it.
        if (c.beforePicture) {
            EXPECT_EQ(ReadFixtureFile(windir.file("LANTERNA.DAR")), archive)
                << c.what << ": ended before the picture";
        }
    }
}

// Settings from the command line go over the file's for the run, and only
// the fields given; the file keeps its bytes.
TEST_F(SaverRun, CommandLineSettingsApplyOverTheFileAndAreNeverWritten) {
    Settings([](SaverSettings* s) {
        s->snowAmount = 10;
        s->fallSpeed = 20;
        s->showFrameRate = 1;
    });
    std::vector<uint8_t> file = ReadFixtureFile(windir.file("Lanterna.ini"));
    SettingsOverride given{};
    // The bits in fields decide what is applied, not the values, which is why a zero such as
    // showFrameRate can be given on purpose.
    given.fields = kOverrideSnowAmount | kOverrideShowFrameRate | kOverridePlayMusic;
    given.values.snowAmount = 80;
    given.values.fallSpeed = 99;  // not named in the fields: not applied
    given.values.showFrameRate = 0;
    given.values.playMusic = 0;
    // Handed over as a pointer to a local, which stays alive through the run; null takes the
    // override away before the second half.
    SaverSetSettingsOverride(&given);
    Run({5});
    SaverSetSettingsOverride(nullptr);
    EXPECT_FALSE(SaverStartUpFailed());
    // The override's 80 gives 340 flakes; the file's 10 would have given 60.
    EXPECT_EQ(saverState.flakeCount, 80 * 4 + 20);
    EXPECT_EQ(saverState.settings.fallSpeed, 20);
    EXPECT_EQ(saverState.settings.showFrameRate, 0);
    EXPECT_TRUE(music.calls.empty()) << music.calls.front();
    EXPECT_EQ(ReadFixtureFile(windir.file("Lanterna.ini")), file);

    // Without the override the file's settings are back, and a failed
    // start-up is told apart from a run.
    Reset();
    unlink(windir.file("LANTERNA.BMP").c_str());
    Run({20});
    // The settings are read before the picture is opened, so they can be checked even though this
    // start-up fails for want of a picture.
    EXPECT_EQ(saverState.settings.snowAmount, 10);
    EXPECT_TRUE(SaverStartUpFailed());
}

TEST_F(SaverRun, ADrawingWaitOf100MillisecondsDrawsOneFrameInSixPaints) {
    // At 1000/60 ms a paint, 100 ms are exactly six paints.
    Settings([](SaverSettings* s) { s->drawWait = 100; });
    Run({61});
    ASSERT_GE(frames.size(), 10u);
    for (size_t i = 1; i < frames.size(); i++) {
        EXPECT_EQ(frames[i].paints - frames[i - 1].paints, 6) << "between frames " << i << " and " << i + 1;
        // The list counts from 0 and the frame counter from 1, so entry i must hold i + 1: paints
        // are skipped, frame numbers are not.
        EXPECT_EQ(frames[i].frameCounter, static_cast<int>(i) + 1);
    }
}

TEST_F(SaverRun, TheFrameRateTextShowsOnlyWhenAskedAndCountsFramesPerSecond) {
    // The same run twice, with and without the text: the screens differ only near (4, 4).
    std::vector<HeadlessScreen> screens;
    for (uint8_t show : {0, 1}) {
        Reset();
        Settings([show](SaverSettings* s) { s->showFrameRate = show; });
        HeadlessScreen screen;
        onFrame = [&] {
            // Both runs are compared at the same frame, early in the run, so that the text is the
            // one thing that can differ.
            if (saverState.frameCounter == 8) screen = HeadlessLastScreen();
        };
        Run({70});
        screens.push_back(screen);
        if (show) {
            // Guards the lookup of entry 61 below, which is the sixty-second frame.
            ASSERT_GE(frames.size(), 62u);
            // The window opens at frame 1 (showing 0); frame 62 is the first more than 1000 ms
            // later: 61 frames in 1017 ms.
            EXPECT_EQ(frames[0].text, "0FPS");
            EXPECT_EQ(frames[60].text, "0FPS");
            // 61 x 1000 / 1017 is 59.98, and the fraction is dropped, so a steady sixty paints a
            // second reads as 59.
            EXPECT_EQ(frames[61].text, "59FPS");
        }
    }
    // One index serves both pixel arrays below, so their sizes must be equal.
    ASSERT_EQ(screens[0].pixels.size(), screens[1].pixels.size());
    ASSERT_FALSE(screens[0].pixels.empty());
    int inside = 0;
    for (int y = 0; y < screens[0].height; y++)
        for (int x = 0; x < screens[0].width; x++) {
            size_t i = static_cast<size_t>(y) * screens[0].pitch + x;
            if (screens[0].pixels[i] == screens[1].pixels[i]) continue;
            // A pixel may differ only in columns 4 to 99 and rows 4 to 39; a change elsewhere
            // means that showing the text disturbed the snow or the picture.
            ASSERT_TRUE(x >= 4 && x < 100 && y >= 4 && y < 40) << "the text changed (" << x << ", " << y << ")";
            inside++;
        }
    // Without a lower bound the test would pass even if no text were drawn at all.
    EXPECT_GT(inside, 20) << "pixels of the frame-rate text";
}

TEST_F(SaverRun, MusicCallsFollowTheirOrderAndOnlyWhatWasOpenedIsClosed) {
    struct Case {
        uint8_t playMusic;
        int32_t openResult, loadResult;
        // A failed load still needs stop and close because the device was opened, but no free, as
        // there is no handle. An open result other than 0, of either sign, leaves nothing to
        // close. A playMusic of 2 counts as off: only 1 starts music.
        std::vector<std::string> calls;  // "load" stands for "load <midiPath>"
    } cases[] = {
        {1, 0, 0, {"open 10 -1", "load", "init 7", "play 7 1", "stop", "free 7", "close"}},
        {1, 0, -1, {"open 10 -1", "load", "stop", "close"}},
        {1, 1, 0, {"open 10 -1"}},
        {1, -1, 0, {"open 10 -1"}},
        {2, 0, 0, {}},
        {0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        Reset();
        Settings([&](SaverSettings* s) { s->playMusic = c.playMusic; });
        // Set after the reset, which replaces the whole log and would wipe these results.
        music.openResult = c.openResult;
        music.loadResult = c.loadResult;
        Run({3});
        // The table is finished after the run, when the saver's state holds the path it read from
        // the settings.
        std::vector<std::string> expected = c.calls;
        for (std::string& call : expected)
            if (call == "load") call += std::string(" ") + saverState.settings.midiPath;
        EXPECT_EQ(music.calls, expected)
            << "playMusic " << int(c.playMusic) << ", open " << c.openResult << ", load " << c.loadResult;
    }
}

TEST_F(SaverRun, APlayerThatCannotOpenLeavesTheSaverWithoutMusic) {
    // The player of a build without MIDI, and the build's own on the headless
    // host, which has no sound card while no audio driver is named.
    unsetenv("SDL_AUDIODRIVER");
    // The null pointer selects the build's own player, so both ways of having no music go through
    // the same checks.
    for (const KBGMPlayer* player : {&KBGMPlayerNone, static_cast<const KBGMPlayer*>(nullptr)}) {
        Reset();
        // Must follow the reset, which installs the logging player.
        KBGMSetPlayer(player);
        SCOPED_TRACE(KBGMCurrentPlayer()->name);
        // Every call has to report failure, including the load, play and close that come after a
        // refused open, so no caller can take the player for a working one.
        EXPECT_NE(KBGMOpen(10, -1), 0);
        int32_t handle = 0;
        EXPECT_NE(KBGMLoadFile(&handle, "x.mid"), 0);
        EXPECT_NE(KBGMPlay(handle, 1), 0);
        EXPECT_NE(KBGMClose(), 0);
        Run({5});
        EXPECT_EQ(saverState.musicOpened, 0);
        // The run must draw as usual up to the key after paint 5; having no music may neither stop
        // it nor produce a message.
        EXPECT_GE(frames.size(), 5u);
        EXPECT_TRUE(PlatformMessageBoxes().empty());
    }
}

}  // namespace

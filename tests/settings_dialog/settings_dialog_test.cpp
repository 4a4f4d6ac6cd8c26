// The configuration dialog on the scripted dialog host: what it shows when it
// opens, what each command reads and fills, and what reaches the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/platform_knobs.h"
#include "platform/hosts/headless/host_headless_dialog.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "settings/settings_texts.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

// The saver's procedure returns BOOL, as the system declares it; a dialog takes an INT_PTR one.
static INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The BOOL result widens to INT_PTR with its value unchanged, so TRUE still means handled and
    // FALSE not handled.
    return ScreenSaverConfigureDialog(dialog, message, wParam, lParam);
}

namespace {

// Gives the bytes a settings record should hold for a UTF-8 text, since controls are read and
// written in UTF-8 but the record keeps CP932. A text that cannot be converted fails the test
// without stopping it, and whatever is in the output string is returned.
std::string Cp932(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(TextUtf8ToCp932(utf8, &out)) << utf8;
    return out;
}

// Each test first queues the user's actions with the HeadlessDialog calls, then starts the dialog
// with Run, which plays them and returns when the dialog has ended. Only then are the controls,
// the record in memory and the file compared. An action queued after Run would miss that dialog.
class SettingsDialog : public ::testing::Test {
protected:
    // Tests with a table of cases call this again before each one, to drop the dialog script, the
    // recorded file requests and the record in memory. The temporary folder belongs to the fixture
    // object and is not emptied, so a settings file from one case is still there for the next.
    void SetUp() override {
        ResetAll();  // in this mode the record starts all zero
        // Sends the settings file into the temporary folder, which is also where the default MIDI
        // and picture paths point.
        setenv("LANTERNA_WINDIR", windows.path().c_str(), 1);
        SettingsProgramLoad();
        // The last chosen file outlives a single dialog, so it is cleared here. Otherwise a path
        // chosen in one test would be offered in the first file request of the next.
        SettingsForgetChosenFile();
    }
    // The variable is removed so that later tests in the same process do not look for settings in
    // a folder that belonged to this fixture.
    void TearDown() override {
        unsetenv("LANTERNA_WINDIR");
        ResetAll();
    }

    // Blocks until the script closes the dialog, so every script must end with an action that
    // closes it. The result is 1 after OK and after cancel alike, and -1 when the dialog could not
    // be created; tell saving from cancelling by the file, not by this value.
    INT_PTR Run() {
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), nullptr,
                               ConfigureDialogProc, 0);
    }
    std::string ini() const { return windows.file("Lanterna.ini"); }
    std::vector<uint8_t> iniBytes() const { return ReadFixtureFile(ini()); }
    // The record of the settings file, or a zero one when the file is not 726 bytes.
    SaverSettings Saved() const {
        // Starting from zeros means that a nonzero field in the result also shows that a file of
        // full size was there.
        SaverSettings s{};
        std::vector<uint8_t> bytes = iniBytes();
        if (bytes.size() == (size_t)kSettingsFileSize) memcpy(&s, bytes.data() + kSettingsHeaderSize, sizeof s);
        return s;
    }
    // A settings file of this record, version "0801".
    void WriteRecord(const std::function<void(SaverSettings*)>& change) {
        // The program's own writer saves the record in saverState, so that record is borrowed and
        // then put back. Without the restore the dialog would open with these values already in
        // memory, and a test could not tell whether they came from the file.
        SaverSettings keep = saverState.settings;
        SetDefaultSettings();
        change(&saverState.settings);
        ASSERT_TRUE(WriteSettings(nullptr));
        saverState.settings = keep;
    }
    std::string DefaultPath(const char* name) const { return windows.path() + "\\" + name; }

    // The host keeps the controls after the dialog is destroyed, so this is called after Run. An
    // unknown id fails the test but still yields a blank control, which is static so that the
    // returned reference stays valid.
    static const HeadlessControl& Shown(int id) {
        const HeadlessControl* c = HeadlessDialogControl(id);
        EXPECT_NE(c, nullptr) << "no control " << id;
        static const HeadlessControl none{};
        return c ? *c : none;
    }

    TemporaryFolder windows;
};

// What the dialog shows of the settings.
struct View {
    bool music;
    // True only when the path edit, its browse button and the note are all enabled; one disabled
    // control is enough to make it false.
    bool musicControlsEnabled;
    std::string midi, picture;
    int amount, speed, wait, accumulation;
    bool frameRate;
};

View ShownView() {
    // Copies the control without a null check, so the dialog must have been created before this is
    // called.
    auto c = [](int id) { return *HeadlessDialogControl(id); };
    // The values are matched to the fields of View by position, so a field added or moved there
    // must be added or moved here too.
    return View{
        c(kIdPlayMusic).checked,    c(kIdMidiPath).enabled && c(kIdBrowseMidi).enabled && c(kIdMusicNote).enabled,
        c(kIdMidiPath).text,        c(kIdPicturePath).text,
        c(kIdSnowAmount).position,  c(kIdFallSpeed).position,
        c(kIdDrawWait).position,    c(kIdAccumulation).position,
        c(kIdShowFrameRate).checked};
}

// Uses EXPECT throughout, so one run reports every field that differs, each labelled with the case
// it belongs to.
void ExpectView(const View& want, const std::string& why) {
    View got = ShownView();
    EXPECT_EQ(got.music, want.music) << why;
    EXPECT_EQ(got.musicControlsEnabled, want.musicControlsEnabled) << why;
    EXPECT_EQ(got.midi, want.midi) << why;
    EXPECT_EQ(got.picture, want.picture) << why;
    EXPECT_EQ(got.amount, want.amount) << why;
    EXPECT_EQ(got.speed, want.speed) << why;
    EXPECT_EQ(got.wait, want.wait) << why;
    EXPECT_EQ(got.accumulation, want.accumulation) << why;
    EXPECT_EQ(got.frameRate, want.frameRate) << why;
}

// Escape is the only action, so the controls still show what they were given on opening. The case
// without a file has to come first, because the files written by later cases stay in the folder.
TEST_F(SettingsDialog, OpensWithWhatTheFileHolds) {
    const std::string midi = DefaultPath("LANTERNA.MID"), picture = DefaultPath("LANTERNA.BMP");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        View want;
    };
    const Case cases[] = {
        {"no settings file", [] {}, {true, true, midi, picture, 50, 50, 0, 75, false}},
        {"another format version",
         [&] {
             // The 99 is a marker: if the file were accepted in spite of its version, the slider
             // would show 99 instead of the 0 of the untouched record.
             WriteRecord([](SaverSettings* s) { s->snowAmount = 99; });
             std::vector<uint8_t> bytes = iniBytes();
             // The version is four characters ending at byte 15 of the record, so changing this
             // one byte turns "0801" into "0802" and leaves the file size as it was.
             bytes[kSettingsHeaderSize + 15] = '2';  // "0802"
             WriteFixtureFile(ini(), bytes);
         },
         {false, false, "", "", 0, 0, 0, 0, false}},
        {"a file of this version",
         [&] {
             WriteRecord([](SaverSettings* s) {
                 s->playMusic = 0;
                 s->snowAmount = 7;
                 s->fallSpeed = 100;
                 s->drawWait = 30;
                 s->accumulation = 1;
                 s->showFrameRate = 1;
                 // The escapes are the CP932 bytes of the two characters, while the expected view
                 // has them in UTF-8, so the case also covers the conversion on opening. A hex
                 // escape runs on over any hex digits that follow; here the dot ends the last one.
                 strcpy(s->midiPath, "/music/\x89\xb9\x8a\x79.mid");  // 音楽
                 strcpy(s->picturePath, "/pictures/winter.bmp");
             });
         },
         {false, false, "/music/音楽.mid", "/pictures/winter.bmp", 7, 100, 30, 1, true}},
        {"paths without a zero byte: their first 255 characters",
         [&] {
             WriteRecord([](SaverSettings* s) {
                 // Fills the whole field so that no terminator is left, which a string copy could
                 // not do.
                 memset(s->midiPath, 'm', sizeof s->midiPath);
                 memset(s->picturePath, 'p', sizeof s->picturePath);
                 s->showFrameRate = 1;  // right after the MIDI path: never read as part of it
             });
         },
         {true, true, std::string(255, 'm'), std::string(255, 'p'), 50, 50, 0, 75, true}},
        {"music 2: checked but its controls disabled",
         [&] { WriteRecord([](SaverSettings* s) { s->playMusic = 2; }); },
         {true, false, midi, picture, 50, 50, 0, 75, false}},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        HeadlessDialogPressEscape();
        EXPECT_EQ(Run(), 1) << c.name;
        ExpectView(c.want, c.name);
        EXPECT_EQ(Shown(kIdVersion).text, "ver 1.6") << c.name;
        EXPECT_EQ(HeadlessLastDialog().caption, "ｽｸﾘｰﾝｾｰﾊﾞｰLanterna") << c.name;
        EXPECT_TRUE(HeadlessLastDialog().shown && HeadlessLastDialog().destroyed) << c.name;
    }
}

// The second dialog runs without a new SetUp and opens on the file saved by the first. The box
// therefore goes from the default 1 to 0 and is saved, then from 0 back to 1, and both directions
// are covered.
TEST_F(SettingsDialog, PlayBoxEnablesAndDisablesItsThreeControls) {
    HeadlessDialogClick(kIdPlayMusic);
    HeadlessDialogPressEnter();
    Run();
    EXPECT_FALSE(Shown(kIdPlayMusic).checked);
    for (int id : {kIdMidiPath, kIdBrowseMidi, kIdMusicNote}) EXPECT_FALSE(Shown(id).enabled) << id;
    EXPECT_TRUE(Shown(kIdPicturePath).enabled);
    EXPECT_EQ(Saved().playMusic, 0);

    HeadlessDialogClick(kIdPlayMusic);
    HeadlessDialogPressEnter();
    Run();
    EXPECT_TRUE(Shown(kIdPlayMusic).checked);
    for (int id : {kIdMidiPath, kIdBrowseMidi, kIdMusicNote}) EXPECT_TRUE(Shown(id).enabled) << id;
    EXPECT_EQ(Saved().playMusic, 1);
}

TEST_F(SettingsDialog, MusicTwoInTheFileIsTurnedOffByOneClick) {
    // A value of 2 shows a checked box with disabled music controls, so the click has to be taken
    // as clearing the box and save 0, not 1.
    WriteRecord([](SaverSettings* s) { s->playMusic = 2; });
    HeadlessDialogClick(kIdPlayMusic);  // the box was checked: the click clears it
    HeadlessDialogPressEnter();
    Run();
    EXPECT_EQ(Saved().playMusic, 0);
}

// Both ways to confirm must give the same file. The checks cover the raw layout first and then the
// record read back from it.
TEST_F(SettingsDialog, OkSavesTypedPathsAndMovedSliders) {
    struct Case {
        const char* name;
        std::function<void()> confirm;
    };
    const Case cases[] = {
        {"Enter", [] { HeadlessDialogPressEnter(); }},
        {"the OK button", [] { HeadlessDialogClick(kIdOk); }},
    };
    for (const Case& c : cases) {
        SetUp();
        HeadlessDialogSetText(kIdPicturePath, "/home/雪/冬.bmp");
        HeadlessDialogSetText(kIdMidiPath, "/m/a.mid");
        HeadlessDialogMoveTrackbar(kIdSnowAmount, 12);
        HeadlessDialogMoveTrackbar(kIdFallSpeed, 140);  // beyond the range: the slider stops at 100
        HeadlessDialogMoveTrackbar(kIdAccumulation, 99);
        HeadlessDialogMoveTrackbar(kIdDrawWait, 5);
        c.confirm();
        EXPECT_EQ(Run(), 1) << c.name;
        std::vector<uint8_t> bytes = iniBytes();
        // This one is an ASSERT because the lines below index into the bytes, which would run past
        // the end of a shorter file.
        ASSERT_EQ(bytes.size(), 726u) << c.name;
        // The header text fills bytes 0 to 79, and the two bytes checked next follow it directly.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 80), kTextSettingsHeader) << c.name;
        EXPECT_EQ(bytes[80], 0x1A);
        EXPECT_EQ(bytes[81], 0x00);
        SaverSettings s = Saved();
        EXPECT_STREQ(s.picturePath, Cp932("/home/雪/冬.bmp").c_str()) << c.name;
        EXPECT_STREQ(s.midiPath, "/m/a.mid") << c.name;
        EXPECT_EQ(s.snowAmount, 12);
        EXPECT_EQ(s.fallSpeed, 100);
        EXPECT_EQ(s.accumulation, 99);
        EXPECT_EQ(s.drawWait, 5u);
        EXPECT_EQ(s.playMusic, 1);
        EXPECT_EQ(s.showFrameRate, 0);
        EXPECT_EQ(Shown(kIdFallSpeed).position, 100) << "the host shows the position taken";
    }
}

// A typed character CP932 cannot hold is refused with a message, and the edit
// goes back to the text it held.
TEST_F(SettingsDialog, TypedTextCp932CannotHoldIsRefused) {
    PlatformClearMessageBoxes();
    // This text is accepted and becomes the one the edit falls back to when the next is refused.
    HeadlessDialogSetText(kIdPicturePath, "/p/caf");
    HeadlessDialogSetText(kIdPicturePath, "/p/caf\xc3\xa9");  // é
    HeadlessDialogPressEnter();
    Run();
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    // A search with rfind from position 0 can only match at the very start, so a result of 0 means
    // that the message begins with this text.
    EXPECT_EQ(PlatformMessageBoxes()[0].rfind("[Error] This character cannot be kept", 0), 0u)
        << PlatformMessageBoxes()[0];
    EXPECT_STREQ(Saved().picturePath, "/p/caf");
    EXPECT_EQ(Shown(kIdPicturePath).text, "/p/caf");
}

// A typed path longer than its field is refused on OK, and the dialog stays
// open to mend it; other commands take what fits, never half a character.
TEST_F(SettingsDialog, AnOverlongTypedPathIsRefusedOnOk) {
    // The path is 301 bytes long. The first Enter is refused and leaves the dialog open, so the
    // same Run goes on to the short path and the second Enter, and just one message is expected.
    std::string longPath = "/" + std::string(300, 'a');
    PlatformClearMessageBoxes();
    HeadlessDialogSetText(kIdMidiPath, longPath);
    HeadlessDialogPressEnter();
    HeadlessDialogSetText(kIdMidiPath, "/short.mid");
    HeadlessDialogPressEnter();
    Run();
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].rfind("[Lanterna:Error] The path of the MIDI file is longer than 255 bytes",
                                              0),
              0u)
        << PlatformMessageBoxes()[0];
    EXPECT_STREQ(Saved().midiPath, "/short.mid");
}

TEST_F(SettingsDialog, AnOverlongPathTakenByACommandEndsOnAWholeCharacter) {
    // The last character takes two bytes in CP932. A plain cut at 255 would keep its first byte
    // alone, so the whole character is dropped and 254 bytes remain.
    std::string typed = std::string(254, 'a') + "雪";  // 256 bytes: the 255th is a lead byte
    HeadlessDialogSetText(kIdPicturePath, typed);
    // The browse command takes the controls into the record before it asks for a file, so the
    // shortened path can be seen even though the choice is cancelled.
    HeadlessDialogClick(kIdBrowsePicture);
    HeadlessDialogCancelFile();
    HeadlessDialogPressEscape();
    Run();
    // Looks at the record in memory, because Escape writes no file.
    EXPECT_EQ(std::string(saverState.settings.picturePath), std::string(254, 'a'));
}

TEST_F(SettingsDialog, AFailedSaveIsShownOverTheDialogAndStillClosesIt) {
    // A folder of the same name makes the write fail.
    ASSERT_EQ(mkdir(ini().c_str(), 0755), 0);  // a folder where the file should go
    PlatformClearMessageBoxes();
    HeadlessDialogMoveTrackbar(kIdSnowAmount, 12);
    HeadlessDialogPressEnter();
    // Keeps the expected error output out of the test log; the captured text is dropped on
    // purpose.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), 1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].rfind("[Lanterna:Error] System Error 11\n", 0), 0u)
        << PlatformMessageBoxes()[0];
    EXPECT_TRUE(HeadlessLastDialog().destroyed);
    EXPECT_EQ(saverState.settings.snowAmount, 12) << "the record holds what was set";
}

// The snow amount shows which source wins: 90 in the file, 10 on the slider and 50 after the
// button. The button only fills the controls and the record, and it is the Enter after it that
// saves the defaults.
TEST_F(SettingsDialog, DefaultsButtonDiscardsChangesNotYetTaken) {
    WriteRecord([](SaverSettings* s) {
        s->snowAmount = 90;
        s->accumulation = 3;
        s->showFrameRate = 1;
        strcpy(s->picturePath, "/old.bmp");
    });
    HeadlessDialogMoveTrackbar(kIdSnowAmount, 10);
    HeadlessDialogSetText(kIdPicturePath, "/typed.bmp");
    HeadlessDialogClick(kIdDefaults);
    HeadlessDialogPressEnter();
    Run();
    ExpectView({true, true, DefaultPath("LANTERNA.MID"), DefaultPath("LANTERNA.BMP"), 50, 50, 0, 75, false},
               "after the defaults button");
    SaverSettings s = Saved();
    EXPECT_EQ(s.snowAmount, 50);
    EXPECT_EQ(s.accumulation, 75);
    EXPECT_EQ(s.showFrameRate, 0);
    EXPECT_STREQ(s.picturePath, DefaultPath("LANTERNA.BMP").c_str());
}

TEST_F(SettingsDialog, CancelLeavesTheFileAsItWas) {
    struct Start {
        const char* name;
        std::function<void()> arrange;
    };
    // The last start is 725 bytes, one short of a full file, so it holds no valid record, yet
    // cancelling must leave even that byte for byte as it was.
    const Start starts[] = {
        {"no file", [] {}},
        {"a file of this version", [&] { WriteRecord([](SaverSettings* s) { s->snowAmount = 3; }); }},
        {"a short file", [&] { WriteFixtureFile(ini(), std::vector<uint8_t>(725, 0x41)); }},
    };
    struct Way {
        const char* name;
        std::function<void()> cancel;
    };
    const Way ways[] = {
        {"Escape", [] { HeadlessDialogPressEscape(); }},
        {"the cancel button", [] { HeadlessDialogClick(kIdCancel); }},
        {"the close box", [] { HeadlessDialogCloseBox(); }},
    };
    for (const Start& start : starts)
        for (const Way& way : ways) {
            // The starting state is rebuilt for each of the nine pairs. All pairs without a file
            // come first, before any other start has written one into the shared folder.
            SetUp();
            start.arrange();
            // Existence is noted apart from the contents, so that a cancel which created an empty
            // file would be noticed too.
            bool existed = access(ini().c_str(), F_OK) == 0;
            std::vector<uint8_t> before = iniBytes();
            HeadlessDialogMoveTrackbar(kIdSnowAmount, 77);
            HeadlessDialogSetText(kIdMidiPath, "/changed.mid");
            HeadlessDialogClick(kIdShowFrameRate);
            HeadlessDialogClick(kIdPlayMusic);
            way.cancel();
            EXPECT_EQ(Run(), 1) << start.name << ", " << way.name;
            EXPECT_EQ(access(ini().c_str(), F_OK) == 0, existed) << start.name << ", " << way.name;
            EXPECT_EQ(iniBytes(), before) << start.name << ", " << way.name;
        }
}

// No answer is queued for either chooser, so nothing is chosen and the second request also starts
// with an empty path.
TEST_F(SettingsDialog, BrowseAsksWithTheRequestOfItsKind) {
    HeadlessDialogClick(kIdBrowsePicture);
    HeadlessDialogClick(kIdBrowseMidi);
    HeadlessDialogPressEscape();
    Run();
    const auto& requests = HeadlessFileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].title, "Lanterna:背景画像ﾌｧｲﾙ選択");
    // Names and patterns are parallel lists: the first name belongs to the first pattern, and so
    // on.
    EXPECT_EQ(requests[0].filterNames, (std::vector<std::string>{"ﾋﾞｯﾄﾏｯﾌﾟﾌｧｲﾙ", "全てのﾌｧｲﾙ"}));
    EXPECT_EQ(requests[0].filterPatterns, (std::vector<std::string>{"*.BMP", "*.*"}));
    EXPECT_EQ(requests[1].title, "Lanterna:MIDI選択");
    EXPECT_EQ(requests[1].filterNames, (std::vector<std::string>{"MIDIﾌｧｲﾙ", "全てのﾌｧｲﾙ"}));
    EXPECT_EQ(requests[1].filterPatterns, (std::vector<std::string>{"*.MID", "*.*"}));
    for (const auto& r : requests) {
        EXPECT_EQ(r.filterIndex, 0);
        EXPECT_EQ(r.initialPath, "") << "the buffer starts empty";
    }
}

TEST_F(SettingsDialog, CancelledChoiceChangesNothingButTakesTheControls) {
    HeadlessDialogSetText(kIdPicturePath, "/typed.bmp");  // read by the browse command first
    HeadlessDialogClick(kIdBrowsePicture);
    HeadlessDialogCancelFile();
    // The dialog is confirmed after the cancelled choice, so the typed path must reach the file
    // unchanged.
    HeadlessDialogPressEnter();
    Run();
    EXPECT_EQ(Shown(kIdPicturePath).text, "/typed.bmp");
    EXPECT_STREQ(Saved().picturePath, "/typed.bmp");
}

// With no file chosen yet, the chooser opens in the folder of the path the
// edit holds, else in the Windows directory; never on an empty "recent" list.
TEST_F(SettingsDialog, TheFirstChoiceOpensInTheFolderOfTheCurrentPath) {
    struct Case {
        const char* typed;  // into the picture's edit first; null: the default path
        std::string folder;
    };
    // The folder is what stands before the last separator, and either kind of slash counts:
    // "/pictures/old\\snow.bmp" gives "/pictures/old". A bare name or an empty edit has no folder,
    // so the Windows directory is used.
    const Case cases[] = {
        {nullptr, windows.path()},
        {"/pictures/old\\snow.bmp", "/pictures/old"},
        {"snow.bmp", windows.path()},
        {"", windows.path()},
    };
    for (const Case& c : cases) {
        SetUp();
        // With null the edit keeps the default picture path, whose folder is the Windows directory
        // itself.
        if (c.typed) HeadlessDialogSetText(kIdPicturePath, c.typed);
        HeadlessDialogClick(kIdBrowsePicture);
        HeadlessDialogCancelFile();
        HeadlessDialogPressEscape();
        Run();
        ASSERT_EQ(HeadlessFileRequests().size(), 1u);
        EXPECT_EQ(HeadlessFileRequests()[0].initialPath, "");
        EXPECT_EQ(HeadlessFileRequests()[0].initialDir, c.folder) << (c.typed ? c.typed : "(default)");
    }
}

// One buffer serves both kinds of file. The three requests therefore see an empty path, then the
// MIDI file, then the MIDI file again, as the cancel in between does not clear it.
TEST_F(SettingsDialog, ChosenFileIsKeptAndOfferedNextTime) {
    HeadlessDialogClick(kIdBrowseMidi);
    HeadlessDialogAnswerFile("/music/冬.mid");
    HeadlessDialogClick(kIdBrowsePicture);  // the same buffer: the MIDI file is offered
    HeadlessDialogCancelFile();
    HeadlessDialogClick(kIdBrowsePicture);
    HeadlessDialogAnswerFile("/pictures/snow.bmp");
    HeadlessDialogPressEnter();
    Run();
    const auto& requests = HeadlessFileRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].initialPath, "");
    EXPECT_EQ(requests[1].initialPath, "/music/冬.mid");
    EXPECT_EQ(requests[2].initialPath, "/music/冬.mid") << "a cancel leaves the buffer";
    EXPECT_EQ(Shown(kIdMidiPath).text, "/music/冬.mid");
    EXPECT_EQ(Shown(kIdPicturePath).text, "/pictures/snow.bmp");
    SaverSettings s = Saved();
    EXPECT_STREQ(s.midiPath, Cp932("/music/冬.mid").c_str());
    EXPECT_STREQ(s.picturePath, "/pictures/snow.bmp");
}

TEST_F(SettingsDialog, AChosenPathTheSettingsCannotHoldIsRefused) {
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    // The second path has 1 + 254 + 4 = 259 bytes. Each case expects its own wording, so a refusal
    // for the wrong reason fails.
    const Case cases[] = {
        {"a character CP932 has not", "/p/caf\xc3\xa9.bmp", "cannot hold"},
        {"longer than the field", "/" + std::string(254, 'p') + ".bmp", "bytes long"},
    };
    for (const Case& c : cases) {
        SetUp();
        PlatformClearMessageBoxes();
        HeadlessDialogClick(kIdBrowsePicture);
        HeadlessDialogAnswerFile(c.path);
        HeadlessDialogPressEnter();
        testing::internal::CaptureStderr();
        Run();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(PlatformMessageBoxes().size(), 1u) << c.name;
        EXPECT_NE(PlatformMessageBoxes()[0].find(c.says), std::string::npos) << PlatformMessageBoxes()[0];
        EXPECT_EQ(PlatformMessageBoxes()[0].rfind("[Lanterna:背景画像ﾌｧｲﾙ選択]", 0), 0u) << PlatformMessageBoxes()[0];
        // Enter still saves after the refusal, and the picture path in the file is the default
        // that the edit held before the choice.
        EXPECT_STREQ(Saved().picturePath, DefaultPath("LANTERNA.BMP").c_str()) << c.name;
    }
}

TEST_F(SettingsDialog, TheLongestPathThatFitsIsTakenWhole) {
    std::string path = "/" + std::string(249, 'p') + ".bmp";  // 254 bytes and the zero: the limit of 255
    // The path goes through the chooser and not the edit, because a chosen path has its own length
    // check.
    HeadlessDialogClick(kIdBrowsePicture);
    HeadlessDialogAnswerFile(path);
    HeadlessDialogPressEnter();
    Run();
    EXPECT_EQ(std::string(Saved().picturePath), path);
}

TEST_F(SettingsDialog, NoneButtonPutsOnlyTheDrawingWaitToZero) {
    WriteRecord([](SaverSettings* s) { s->drawWait = 60; });
    HeadlessDialogMoveTrackbar(kIdSnowAmount, 33);
    // The button takes all controls into the record first and then clears the drawing wait. That
    // is why the snow amount of 33 is in memory after Escape while the file still has a wait of
    // 60.
    HeadlessDialogClick(kIdNoDrawWait);
    HeadlessDialogPressEscape();
    Run();
    EXPECT_EQ(Shown(kIdDrawWait).position, 0);
    EXPECT_EQ(Shown(kIdSnowAmount).position, 33) << "the other sliders are not touched";
    EXPECT_EQ(saverState.settings.drawWait, 0u);
    EXPECT_EQ(saverState.settings.snowAmount, 33) << "read before";
    EXPECT_EQ(Saved().drawWait, 60u) << "nothing saved before OK";
}

TEST_F(SettingsDialog, OnlyClicksOfItsIdsAreCommands) {
    HWND dialog = (HWND)(uintptr_t)0x4321;  // no window: a handled command would fail visibly
    // The low word is the control id and the high word the notification code, which is 0 for a
    // click. The first three have a known id with another code; the last three have code 0 but an
    // id that is no command.
    const WPARAM notHandled[] = {
        MAKEWPARAM(kIdOk, EN_CHANGE), MAKEWPARAM(kIdCancel, 1), MAKEWPARAM(kIdDefaults, 0x100), 1016, 1012, 0};
    for (WPARAM w : notHandled) EXPECT_EQ(ScreenSaverConfigureDialog(dialog, WM_COMMAND, w, 0), FALSE) << w;
    EXPECT_EQ(ScreenSaverConfigureDialog(dialog, WM_HSCROLL, 0, 0), FALSE);
    EXPECT_EQ(RegisterDialogClasses(nullptr), TRUE);
}

TEST_F(SettingsDialog, WithoutTheCommonControlsTheDialogDoesNotOpen) {
    // Undoes what SetUp loaded. Only the resources are registered again, so the dialog template is
    // found and the missing trackbar class is what stops the dialog.
    ResetAll();  // COMCTL32 not loaded: no trackbar class
    SettingsRegisterResources();
    testing::internal::CaptureStderr();
    // DialogBoxParam returns -1 when it cannot create the dialog, which sets this apart from the 1
    // of a dialog that was closed.
    EXPECT_EQ(Run(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("msctls_trackbar32"), std::string::npos) << err;
    EXPECT_FALSE(HeadlessLastDialog().created);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANNOT_FIND_WND_CLASS);
}

}  // namespace

namespace {

// The whole configure mode, as the screen-saver library runs it.
TEST_F(SettingsDialog, ConfigureModeRunsThisDialog) {
    // The script is queued as for Run, but here ScreenSaverMain opens the dialog itself when given
    // "/c", so Run is not called.
    HeadlessDialogMoveTrackbar(kIdAccumulation, 20);
    HeadlessDialogPressEnter();
    EXPECT_EQ(ScreenSaverMain("/c"), 0);
    EXPECT_EQ(Saved().accumulation, 20);
    EXPECT_EQ(HeadlessLastDialog().caption, "ｽｸﾘｰﾝｾｰﾊﾞｰLanterna");
}

}  // namespace

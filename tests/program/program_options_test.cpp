// The lanterna command line: what each option does to the parse, which
// values are refused and why, and what the program answers for each, with
// its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program/program_options.h"
#include "support/file_fixture.h"
#include "support/program_run.h"
#include "support/saver_fixture.h"

namespace {

using Words = std::vector<std::string>;

// The smallest whole tune: a header and one track that only ends.
const std::vector<uint8_t> kTune = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
                                    96,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};

// Used for the trace line of a table row, so that a failure in a long table names the command line
// it came from.
std::string Shown(const Words& words) {
    std::string shown;
    for (const std::string& w : words) shown += w + " ";
    return shown;
}

// ---- The parse, in this process --------------------------------------------

TEST(ProgramOptions, EachOptionAndLetterParsesToWhatItSays) {
    TemporaryFolder folder;
    // The two files need different care: --music checks while parsing that the tune can be played,
    // so it has to be a whole one, while --picture only needs a file that exists, and four bytes
    // of a PNG signature are enough.
    const std::string tune = folder.file("tune.mid"), picture = folder.file("snowy.png");
    WriteFixtureFile(tune, kTune);
    WriteFixtureFile(picture, {0x89, 'P', 'N', 'G'});
    // One row is a command line and the whole result expected from it. An empty RecordOptions
    // means that the recorder's defaults must be untouched, and "more" is null where the common
    // fields say everything.
    struct Case {
        Words words;
        ProgramAction action;
        // The mode words for the saver, joined with a single space and otherwise unchanged: "/p:"
        // and "77" become "/p: 77". It is empty for help, version and record, and "s" when only
        // settings or a placement were given.
        std::string commandLine;
        // A row with --record but no --frames expects 600 frames, the default.
        RecordOptions record;
        // The exact set of settings the command line overrides. It is compared as a whole, so a
        // bit too many fails just as one too few does.
        uint32_t fields;
        std::function<void(const ProgramOptions&)> more;
    } cases[] = {
        {{}, ProgramAction::Saver, "", {}, 0, nullptr},
        {{"s"}, ProgramAction::Saver, "s", {}, 0, nullptr},
        {{"/S"}, ProgramAction::Saver, "/S", {}, 0, nullptr},
        {{"-c"}, ProgramAction::Saver, "-c", {}, 0, nullptr},
        {{"/c:1234"}, ProgramAction::Saver, "/c:1234", {}, 0, nullptr},
        {{"/p", "77"}, ProgramAction::Saver, "/p 77", {}, 0, nullptr},
        {{"l", "5"}, ProgramAction::Saver, "l 5", {}, 0, nullptr},
        {{"/p:77"}, ProgramAction::Saver, "/p:77", {}, 0, nullptr},
        {{"/p77"}, ProgramAction::Saver, "/p77", {}, 0, nullptr},
        {{"/p:", "77"}, ProgramAction::Saver, "/p: 77", {}, 0, nullptr},
        // A preview's handle that names no window is the desktop's to refuse.
        {{"p", "0x400000"}, ProgramAction::Saver, "p 0x400000", {}, 0, nullptr},
        {{"a", "12"}, ProgramAction::Saver, "a 12", {}, 0, nullptr},
        {{"a"}, ProgramAction::Saver, "a", {}, 0, nullptr},
        {{"--help"}, ProgramAction::Help, "", {}, 0, nullptr},
        {{"-h"}, ProgramAction::Help, "", {}, 0, nullptr},
        // --help wins over what follows it, even a mistake.
        {{"--snow", "5", "--help", "--bogus"}, ProgramAction::Help, "", {}, kOverrideSnowAmount, nullptr},
        {{"--version"}, ProgramAction::Version, "", {}, 0, nullptr},
        {{"--record", "x.gif"}, ProgramAction::Record, "", {"x.gif", 600, ""}, 0, nullptr},
        {{"--record=x.gif", "--frames=9"}, ProgramAction::Record, "", {"x.gif", 9, ""}, 0, nullptr},
        {{"--record", "x.gif", "--frames", "1000000", "--png", "last.png", "--frames", "1"},
         ProgramAction::Record,
         "",
         {"x.gif", 1, "last.png"},
         0,
         nullptr},  // the last --frames wins
        // A file named with '=' may begin with a dash.
        {{"--record=-x.gif"}, ProgramAction::Record, "", {"-x.gif", 600, ""}, 0, nullptr},
        // Any order: the recorder's options before its file, settings anywhere.
        {{"--frames", "2", "--snow", "80", "--record", "x.gif", "--no-fps"},
         ProgramAction::Record,
         "",
         {"x.gif", 2, ""},
         kOverrideSnowAmount | kOverrideShowFrameRate,
         [](const ProgramOptions& o) {
             // --no-fps gives 0 and also sets its bit in the mask. Without the bit, a setting
             // turned off could not be told from one that was never mentioned.
             EXPECT_EQ(o.settings.values.snowAmount, 80);
             EXPECT_EQ(o.settings.values.showFrameRate, 0);
         }},
        {{"--snow", "0", "--speed", "100", "--accumulation", "42", "--wait", "100", "s"},
         ProgramAction::Saver,
         "s",
         {},
         kOverrideSnowAmount | kOverrideFallSpeed | kOverrideAccumulation | kOverrideDrawWait,
         [](const ProgramOptions& o) {
             // This row uses both ends of the range, 0 for snow and 100 for speed and wait, to
             // show that the limits themselves are accepted.
             EXPECT_EQ(o.settings.values.snowAmount, 0);
             EXPECT_EQ(o.settings.values.fallSpeed, 100);
             EXPECT_EQ(o.settings.values.accumulation, 42);
             EXPECT_EQ(o.settings.values.drawWait, 100u);
         }},
        // A setting alone runs the saver: it is no use to the dialog.
        {{"-fps"},
         ProgramAction::Saver,
         "s",
         {},
         kOverrideShowFrameRate,
         [](const ProgramOptions& o) { EXPECT_EQ(o.settings.values.showFrameRate, 1); }},
        {{"--music", tune},
         ProgramAction::Saver,
         "s",
         {},
         kOverrideMidiPath | kOverridePlayMusic,
         [&](const ProgramOptions& o) {
             // Naming a tune also switches the music on, which is why two bits are expected from a
             // single option.
             EXPECT_STREQ(o.settings.values.midiPath, tune.c_str());
             EXPECT_EQ(o.settings.values.playMusic, 1);
         }},
        {{"--no-music", "s"},
         ProgramAction::Saver,
         "s",
         {},
         kOverridePlayMusic,
         [](const ProgramOptions& o) { EXPECT_EQ(o.settings.values.playMusic, 0); }},
        // The last word on the music wins, as xscreensaver's panel relies on.
        {{"--music", tune, "--no-music"},
         ProgramAction::Saver,
         "s",
         {},
         kOverrideMidiPath | kOverridePlayMusic,
         [](const ProgramOptions& o) { EXPECT_EQ(o.settings.values.playMusic, 0); }},
        {{"--no-music", "--music", tune},
         ProgramAction::Saver,
         "s",
         {},
         kOverrideMidiPath | kOverridePlayMusic,
         [](const ProgramOptions& o) { EXPECT_EQ(o.settings.values.playMusic, 1); }},
        // A tune that has gone away (a line xscreensaver keeps): no music, said once.
        {{"--music", tune + ".gone"},
         ProgramAction::Saver,
         "s",
         {},
         kOverridePlayMusic,
         [&](const ProgramOptions& o) {
             // A missing tune is not a refusal. Music goes off for this run, the path's bit stays
             // out of the mask, and the reason is left in the notes for the caller to print.
             EXPECT_EQ(o.settings.values.playMusic, 0);
             // The size is asserted first because the next line reads notes[0].
             ASSERT_EQ(o.notes.size(), 1u);
             EXPECT_EQ(o.notes[0], "--music " + tune + ".gone: No such file or directory; no music this run");
         }},
        // The picture is converted before the run, so it is kept aside.
        {{"--picture", picture},
         ProgramAction::Saver,
         "s",
         {},
         0,
         [&](const ProgramOptions& o) { EXPECT_EQ(o.picture, picture); }},
        // xscreensaver's own forms, single dash rewritten to double or not.
        {{"-root"}, ProgramAction::Saver, "s", {}, 0, [](const ProgramOptions& o) { EXPECT_TRUE(o.placement.root); }},
        {{"--root", "--snow", "30"},
         ProgramAction::Saver,
         "s",
         {},
         kOverrideSnowAmount,
         [](const ProgramOptions& o) { EXPECT_TRUE(o.placement.root); }},
        {{"--root", "--window-id", "0x2a00007"},
         ProgramAction::Saver,
         "s",
         {},
         0,
         [](const ProgramOptions& o) { EXPECT_EQ(o.placement.windowId, 0x2a00007u); }},
        {{"-window-id", "0x2a00007"},
         ProgramAction::Saver,
         "s",
         {},
         0,
         [](const ProgramOptions& o) { EXPECT_EQ(o.placement.windowId, 0x2a00007u); }},
        {{"--window-id=4711", "s"},
         ProgramAction::Saver,
         "s",
         {},
         0,
         [](const ProgramOptions& o) { EXPECT_EQ(o.placement.windowId, 4711u); }},
        {{"--window"},
         ProgramAction::Saver,
         "s",
         {},
         0,
         [](const ProgramOptions& o) { EXPECT_TRUE(o.placement.window); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.words));
        // Options and error are new for each row, so nothing parsed for one command line can
        // satisfy the next.
        ProgramOptions options;
        std::string error;
        ASSERT_TRUE(ProgramParseOptions(c.words, &options, &error)) << error;
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.commandLine, c.commandLine);
        EXPECT_EQ(options.record.path, c.record.path);
        EXPECT_EQ(options.record.frames, c.record.frames);
        EXPECT_EQ(options.record.png, c.record.png);
        EXPECT_EQ(options.settings.fields, c.fields);
        // Calling an empty std::function throws, hence the test for rows that have no further
        // checks.
        if (c.more) c.more(options);
    }
}

// Each row must fail, with a message that holds the given fragment. Some fragments are only the
// range, because the same text answers several kinds of bad number: 0, 1000001, "12x", " 12" and
// "-3" all get "from 1 to 1000000".
TEST(ProgramOptions, RefusalsNameTheWordAndWhatWouldDo) {
    TemporaryFolder folder;
    // A folder exists, so it cannot be taken for a tune that has gone away, which would parse with
    // a note; it has to be refused as not being a file.
    mkdir(folder.file("a-folder").c_str(), 0755);
    // The file name is 254 bytes long, which common file systems still accept, while the whole
    // path goes over 255. The file is a good tune and really there, so its length is the only
    // ground for refusing it.
    const std::string longPath = folder.path() + "/" + std::string(250, 'x') + ".mid";
    WriteFixtureFile(longPath, kTune);
    // Dropping the last two of 26 bytes leaves a track that announces 4 bytes and holds 2. The
    // header is intact, so a check of the first bytes alone would let it pass.
    WriteFixtureFile(folder.file("cut.mid"), std::vector<uint8_t>(kTune.begin(), kTune.end() - 2));
    // Order matters in several rows. --png without --record is reported before its empty value or
    // the bad --frames that follows it, and a bad --frames is refused even when a good one comes
    // later. Numbers too large for the type must not wrap: 4294967296 is 2 to the power 32, one
    // more than a 32-bit window id can hold, and would become 0.
    struct Case {
        Words words;
        std::string says;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-bogus"}, "unknown option -bogus"},
        {{"/x"}, "unknown option /x"},
        {{"hello"}, "unexpected argument 'hello'"},
        // Control characters in a word are shown escaped, so the refusal stays one line.
        {{"\n"}, "unexpected argument '\\n'"},
        {{"--snow", "5\n"}, "--snow 5\\n: give"},
        {{"--b\x01ogus"}, "unknown option --b\\x01ogus"},
        {{"--snow"}, "--snow needs a number"},
        {{"--wait"}, "--wait needs a number of milliseconds"},
        {{"--music"}, "--music needs a file"},
        {{"--record"}, "--record needs the GIF file to write"},
        {{"--record", "x.gif", "--png"}, "--png needs the PNG file to write"},
        {{"--record", "x.gif", "--png", ""}, "--png needs the PNG file to write"},
        {{"--record", ""}, "--record needs the GIF file to write"},
        {{"--record", "a.gif", "--png", "a.gif"}, "--png a.gif is the GIF itself"},
        {{"--record", "x.gif", "--frames"}, "--frames needs a number"},
        {{"--record", "x.gif", "--frames", "0"}, "--frames 0: give a number of frames from 1 to 1000000"},
        {{"--record", "x.gif", "--frames", "1000001"}, "from 1 to 1000000"},
        {{"--record", "x.gif", "--frames", "12x"}, "from 1 to 1000000"},
        {{"--record", "x.gif", "--frames", " 12"}, "from 1 to 1000000"},
        {{"--record", "x.gif", "--frames", "-3"}, "from 1 to 1000000"},
        {{"--record", "x.gif", "--frames", "99999999999999999999"}, "from 1 to 1000000"},
        {{"-window-id"}, "--window-id needs an X window id"},
        {{"--snow", "101"}, "--snow 101: give an amount of snow from 0 to 100"},
        {{"--snow", "-1"}, "--snow -1: give an amount of snow from 0 to 100"},
        {{"--snow", "lots"}, "--snow lots: give an amount of snow from 0 to 100"},
        {{"--snow", "50.5"}, "--snow 50.5"},
        {{"--snow", "99999999999999999999"}, "from 0 to 100"},
        {{"--speed", "200"}, "--speed 200: give a falling speed from 0 to 100"},
        {{"--accumulation", "-5"}, "--accumulation -5: give an accumulation from 0 to 100"},
        {{"--wait", "1000"}, "--wait 1000: give a drawing wait in milliseconds from 0 to 100"},
        {{"--snow="}, "--snow : give an amount of snow"},
        {{"--fps=yes"}, "--fps takes no value"},
        {{"--music", folder.file("a-folder")}, "a-folder: is not a file"},
        {{"--picture", ""}, "--picture : an empty file name"},
        {{"--music", longPath}, "the saver takes at most 255"},
        {{"--music", folder.file("cut.mid")}, "cut.mid: not a MIDI file the saver can play ("},
        {{"-window-id", "0"}, "--window-id 0: give an X window id"},
        {{"-window-id", "window"}, "--window-id window: give an X window id"},
        {{"-window-id", "-5"}, "--window-id -5: give an X window id"},
        {{"-window-id", " 7"}, "--window-id  7: give an X window id"},
        {{"-window-id", "0x"}, "--window-id 0x: give an X window id"},
        {{"-window-id", "0x1G"}, "--window-id 0x1G: give an X window id"},
        {{"-window-id", "4294967296"}, "--window-id 4294967296: give an X window id"},
        {{"s", "c"}, "one screen-saver mode only ('s' and 'c')"},
        {{"--frames", "3"}, "--frames goes with --record FILE.gif"},
        // The line as a whole is told before a value of the recorder's.
        {{"--png", "", "--frames", "0"}, "--png goes with --record FILE.gif"},
        {{"--frames", "0", "--record", "a.gif", "s"}, "--record runs the saver itself: leave out 's'"},
        {{"--record", "a.gif", "--frames", "0", "--frames", "5"}, "--frames 0: give"},
        {{"--record", "a.gif", "--record", "b.gif"}, "one --record FILE only"},
        {{"--record=--odd.gif", "--record", "b.gif"}, "one --record FILE only"},
        {{"--record", "a.gif", "s"}, "--record runs the saver itself: leave out 's'"},
        {{"--record", "a.gif", "-root"}, "--record runs without a display"},
        {{"--window", "-root"}, "--window is an ordinary window of its own: leave out --window-id and --root"},
        {{"p"}, "'p': the preview needs the id of its parent window"},
        {{"/l:"}, "the preview needs the id of its parent window"},
        {{"-root", "c"}, "they go with s or alone, not with 'c'"},
        {{"c", "--snow", "20"}, "settings on the command line are for a run, not for 'c'"},
        {{"a", "5", "--no-music"}, "not for 'a 5'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.words));
        ProgramOptions options;
        std::string error;
        EXPECT_FALSE(ProgramParseOptions(c.words, &options, &error));
        // Only a part is looked for; the complete wording, with the program's name and the pointer
        // to --help, is checked on the running program further down.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // This holds for every row, including those whose words contain a newline themselves: the
        // word has to be escaped before it goes into the message.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// ---- The program ------------------------------------------------------------

bool IsFileThere(const std::string& path) {
    // Any failure of stat counts as "not there". stat follows links, so a link that leads nowhere
    // is also reported as absent.
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// These tests run the built program in three folders of its own: the Windows directory, the home,
// and the current folder. File names without a path, such as x.gif or tune.mid, therefore belong
// to the work folder.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // A sky of colour 3 behind a picture whose bottom rows are white.
        std::vector<uint32_t> archiveColours = {0, 0, 0, 0x203050};
        // Entries 4 to 31 are filled with one light grey. The flake is drawn in colour 25 and so
        // comes out light, while the sky's colour 3 is the last of the four set by hand.
        archiveColours.resize(32, 0xE0E0E0);
        DarFixtureRecord sky = DarFixtureFilled(640, 480, 3), flake = DarFixtureFilled(3, 3, 25);
        WriteFixtureFile(windir.file("LANTERNA.DAR"), DarFixtureArchive({flake, sky}, archiveColours));
        // The picture has two colours: index 1 for rows 401 to 479, the ground, and index 0,
        // black, for everything above.
        auto ground = [](int, int y) { return static_cast<uint8_t>(y > 400); };
        WriteFixtureFile(windir.file("LANTERNA.BMP"), BmpFixture(640, 480, {0x000000, 0xF0F0F0}, 2, ground));
        // Four bytes are no playable tune; --music refuses the same content in notes.mid. Here the
        // file only has to exist, so that all three shipped names are present and the first run
        // has nothing to copy.
        WriteFixtureFile(windir.file("LANTERNA.MID"), {'M', 'T', 'h', 'd'});
    }
    // Neither DISPLAY nor WAYLAND_DISPLAY is passed, and the rows that expect "no display to show
    // the saver on" depend on the child having neither. Recording needs no display and works all
    // the same.
    ProgramRun Lanterna(const Words& words) {
        return RunProgram(BuiltProgram("lanterna"), words,
                          {{"LANTERNA_WINDIR", windir.path()}, {"HOME", home.path()}, {"LANTERNA_EPOCH", "5"}},
                          work.path());
    }
    TemporaryFolder windir, home, work;
};

TEST_F(Program, EachCommandLineGetsItsStatusAndItsOneLine) {
    // Both tunes lie in the work folder and are named without a path on the command line. The
    // first is whole; the second is only a header tag and must be refused.
    WriteFixtureFile(work.file("tune.mid"), kTune);
    WriteFixtureFile(work.file("notes.mid"), {'M', 'T', 'h', 'd'});
    struct Case {
        Words words;
        // 2 is for a command line that is refused, 1 for a good one that cannot be carried out,
        // such as "p 5" without a display, and 0 for a finished run. Words are taken from left to
        // right: "s --bogus --help" is an error, whereas a mistake after --help is not looked at.
        int status;
        std::string out;  // found in standard output ("" for none at all)
        std::string err;  // the whole of standard error ("*" for anything)
    } cases[] = {
        {{"--version"}, 0, "lanterna 0.", ""},
        {{"--bogus"}, 2, "", "lanterna: unknown option --bogus (see lanterna --help)\n"},
        {{"s", "--bogus", "--help"}, 2, "", "lanterna: unknown option --bogus (see lanterna --help)\n"},
        {{"--snow"}, 2, "", "lanterna: --snow needs a number (see lanterna --help)\n"},
        {{"--snow", "150"},
         2,
         "",
         "lanterna: --snow 150: give an amount of snow from 0 to 100, as the settings dialog's slider does "
         "(see lanterna --help)\n"},
        {{"--wait", "101", "--record", "x.gif"}, 2, "", "*"},
        {{"--record", "x.gif", "--frames", "0"}, 2, "", "*"},
        {{"--picture", "nothing.jpg"},
         2,
         "",
         "lanterna: --picture nothing.jpg: No such file or directory (see lanterna --help)\n"},
        {{"p", "5"},
         1,
         "",
         "lanterna: no display to show the saver on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
         "try lanterna --record FILE.gif\n"},
        {{"--music", "notes.mid"}, 2, "", "*"},
        {{"hello"}, 2, "", "lanterna: unexpected argument 'hello' (see lanterna --help)\n"},
        // Without a display there is no window to draw into: said, not ignored.
        {{"-root", "--snow", "10"},
         1,
         "",
         "lanterna: no display to show the saver on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
         "try lanterna --record FILE.gif\n"},
        // Good values in any order: the run finishes its two frames.
        {{"--snow", "100", "--speed", "0", "--record", "x.gif", "--accumulation", "0", "--frames", "2", "--wait",
          "100", "--fps", "--music", "tune.mid"},
         0,
         "x.gif: 2 frames of 640 x 480",
         ""},
        {{"--frames", "2", "--no-music", "--no-fps", "--snow", "0", "--record", "x.gif"},
         0,
         "x.gif: 2 frames of 640 x 480",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.words));
        ProgramRun run = Lanterna(c.words);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.out.empty())
            EXPECT_EQ(run.out, "");
        else
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        // A "*" leaves the wording open but not the form: the refusal is still a single line that
        // points to --help.
        if (c.err == "*") {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find("(see lanterna --help)"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
    }
    // Settings given for a run are never written back.
    EXPECT_EQ(FolderEntries(windir.path()), (Words{"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}));
}

TEST_F(Program, HelpNamesTheFoldersAndFilesInUse) {
    // A saved settings file that names its own tune, and a picture given for this run.
    WriteFixtureFile(work.file("other.mid"), kTune);
    // No settings file has been saved yet, so this shows the defaults: the picture and tune in the
    // Windows directory, and an ini path marked "none yet".
    ProgramRun saved = Lanterna({"--help"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "");
    // The spaces inside these strings are part of the check, since the help text lines up its
    // values in a column.
    for (const std::string& expected :
         Words{"usage: lanterna", "--snow N", "--record FILE.gif", "-window-id",
               "Windows directory  " + windir.path(), windir.path() + "/Lanterna.ini (none yet",
               "picture            " + windir.path() + "/LANTERNA.BMP",
               "tune               " + windir.path() + "/LANTERNA.MID", "Exit status: 0 done, 1"})
        EXPECT_NE(saved.out.find(expected), std::string::npos) << expected << "\n" << saved.out;

    // --help stands last because it ends the parse, and settings after it would not be reflected.
    // The later --music wins over --no-music, and the relative name is shown as a full path in the
    // work folder.
    ProgramRun given = Lanterna({"--no-music", "--music", "other.mid", "--help"});
    EXPECT_NE(given.out.find("tune               " + work.path() + "/other.mid\n"), std::string::npos) << given.out;
    // With the music off the tune is still named, with a remark beside it, so the user can see
    // which file would play.
    ProgramRun off = Lanterna({"--no-music", "--help"});
    EXPECT_NE(off.out.find("LANTERNA.MID (music off)"), std::string::npos) << off.out;
}

// The three programs keep the same conventions.
TEST(Programs, EachHelpsOnStandardOutputTellsItsVersionAndRefusesAlike) {
    for (const std::string name : {"lanterna", "lanterna-picture", "lanterna-dar"}) {
        SCOPED_TRACE(name);
        TemporaryFolder home;
        // HOME is the only variable given, so the folder named in the help must be the one derived
        // from it, /.local/share/lanterna below the home.
        std::map<std::string, std::string> environment = {{"HOME", home.path()}};
        ProgramRun help = RunProgram(BuiltProgram(name), {"--help"}, environment);
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with".
        EXPECT_EQ(help.out.rfind("usage: " + name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 done, 1 "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Windows directory"), std::string::npos) << help.out;
        // The newline at the end of the searched text pins the end of the path: a longer path that
        // merely starts the same way does not match.
        EXPECT_NE(help.out.find(home.path() + "/.local/share/lanterna\n"), std::string::npos)
            << "the one in use: " << help.out;
        EXPECT_EQ(help.err, "");
        ProgramRun version = RunProgram(BuiltProgram(name), {"--version"}, environment);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, name + " " + LANTERNA_VERSION + "\n");
        // The second command line has two words after its unknown option. It must still get a
        // single line, not a complaint for each word.
        for (const Words& wrong : {Words{"--bogus"}, Words{"-z", "x", "y"}}) {
            ProgramRun refused = RunProgram(BuiltProgram(name), wrong, environment);
            EXPECT_EQ(refused.status, 2) << Shown(wrong);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
            EXPECT_EQ(refused.err.rfind(name + ": ", 0), 0u) << refused.err;
            EXPECT_NE(refused.err.find("(see " + name + " --help)\n"), std::string::npos) << refused.err;
        }
    }
}

// A settings file the saver passes over is worth a line before the run.
TEST_F(Program, ASettingsFileThatWillBePassedOverIsToldBeforeTheRun) {
    // One byte short of the 726 the saver expects, so the size alone decides; the zeros in the
    // file are not looked at as settings.
    WriteFixtureFile(windir.file("Lanterna.ini"), std::vector<uint8_t>(725, 0));
    ProgramRun run = Lanterna({"--record", "x.gif", "--frames", "2"});
    // A settings file that is passed over is only a note: the recording goes ahead with the
    // defaults and the status stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "lanterna: " + windir.file("Lanterna.ini") +
                           " is 725 bytes, not 726: the saver passes it over and runs with the defaults; save the "
                           "settings again with lanterna c\n");
    // The help must agree with the warning, so that it does not present a file as in use that the
    // run would ignore.
    ProgramRun help = Lanterna({"--help"});
    EXPECT_NE(help.out.find("Lanterna.ini (passed over: the defaults)"), std::string::npos) << help.out;
}

// --picture takes any picture: a BMP the saver shows goes as it is, anything
// else is converted once into the cache and found there the next time.
TEST_F(Program, APictureOfAnyFormatIsConvertedOnceIntoTheCache) {
    const std::string svg = std::string(LANTERNA_SOURCE_DIR) + "/assets/lanterna.svg";
    // The same words are used for both runs below, so the second has everything it needs to find
    // the first one's copy.
    Words record = {"--record", "x.gif", "--frames", "2", "--picture", svg};
    ProgramRun first = Lanterna(record);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string cache = home.path() + "/.cache/lanterna";
    Words made = FolderEntries(cache);
    // The test does not know the copy's name in advance and takes it from the folder, so there
    // must be exactly one entry before made[0] is read.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(first.err, "lanterna: showing " + svg + " as " + cache + "/" + made[0] +
                             " (converted as lanterna-picture does)\n");
    ProgramRun second = Lanterna(record);
    EXPECT_EQ(second.status, 0) << second.err;
    // The notice belongs to the conversion, so silence here, together with an unchanged folder,
    // shows that the copy was reused.
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(FolderEntries(cache), made);

    // A picture the saver takes is not copied anywhere.
    ProgramRun bmp = Lanterna({"--record", "y.gif", "--frames", "2", "--picture", windir.file("LANTERNA.BMP")});
    EXPECT_EQ(bmp.status, 0) << bmp.err;
    EXPECT_EQ(bmp.err, "");
    // Still only the SVG's copy: the BMP was shown from its own place.
    EXPECT_EQ(FolderEntries(cache), made);

    // A picture with no black to fall through is shown, with the warning
    // lanterna-picture would give.
    WriteFixtureFile(work.file("grey.bmp"), BmpFixture(64, 48, {0x808080}, 1, [](int, int) { return 0; }));
    // All pixels of this picture are one grey, so it has no black anywhere. It is converted all
    // the same, which adds a second copy to the cache.
    ProgramRun grey = Lanterna({"--record", "g.gif", "--frames", "2", "--picture", "grey.bmp"});
    EXPECT_EQ(grey.status, 0) << grey.err;
    // Two lines are expected: the newline at the start of the next searched text requires another
    // line before the warning, and the warning names the copy in the cache rather than the
    // original.
    EXPECT_EQ(std::count(grey.err.begin(), grey.err.end(), '\n'), 2) << grey.err;
    EXPECT_NE(grey.err.find("\nlanterna: warning: " + cache + "/picture-"), std::string::npos) << grey.err;
    EXPECT_NE(grey.err.find("--black-below"), std::string::npos) << grey.err;

    // The cache keeps the pictures made last, and nothing else of its own is touched.
    for (int i = 0; i < 10; i++) {
        const std::string old = cache + "/picture-old" + std::to_string(i) + ".bmp";
        WriteFixtureFile(old, {'B', 'M'});
        // The first time is the last access, the second the last change. Each file is one second
        // newer than the one before, so picture-old9 is the newest of the ten, and all are far
        // older than the copies made by the runs above.
        const timespec when[2] = {{1000 + i, 0}, {1000 + i, 0}};
        utimensat(AT_FDCWD, old.c_str(), when, 0);
    }
    // A file in the cache that is not one of the program's pictures, there to show that clearing
    // out old copies leaves it alone.
    WriteFixtureFile(cache + "/notes.txt", {'k'});
    WriteFixtureFile(work.file("dark.bmp"), BmpFixture(64, 48, {0x000000, 0x808080}, 2,
                                                       [](int, int y) { return static_cast<uint8_t>(y > 40); }));
    // A new picture is needed here because it makes a new copy, and the old ones are expected to
    // be gone after that.
    ProgramRun dark = Lanterna({"--record", "d.gif", "--frames", "2", "--picture", "dark.bmp"});
    EXPECT_EQ(dark.status, 0) << dark.err;
    Words kept = FolderEntries(cache);
    // The eight are the copies of the SVG, the grey and the dark picture plus the five newest old
    // files, 5 to 9. With notes.txt that makes nine.
    EXPECT_EQ(kept.size(), 9u) << "8 pictures and the notes";
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "notes.txt"), 1);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "picture-old" + std::to_string(i) + ".bmp"), i >= 5 ? 1 : 0)
            << "the newest stay: " << i;

    // A file that is no picture at all cannot be shown: exit 1, as
    // lanterna-picture gives for it, with a line that names it.
    WriteFixtureFile(work.file("notes.txt"), {'h', 'i'});
    // The file exists, so the command line is accepted and the failure comes only when the picture
    // is read. That is why the status is 1, while a --picture that is missing gets 2.
    ProgramRun text = Lanterna({"--record", "z.gif", "--picture", "notes.txt"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("lanterna: --picture " + work.file("notes.txt") + ": cannot read"), std::string::npos)
        << text.err;
    // The picture is dealt with before recording, so a run that fails on it must not leave a GIF
    // behind.
    EXPECT_FALSE(IsFileThere(work.file("z.gif")));
}

// The cache is the user's alone: made 0700, refused when another user owns
// it, when others may write to it or when it is a link; a link planted at a
// copy's name is replaced by the copy, never written through.
TEST_F(Program, TheCacheIsTheUsersAloneAndALinkInItLeadsNowhere) {
    const std::string svg = std::string(LANTERNA_SOURCE_DIR) + "/assets/lanterna.svg";
    const Words record = {"--record", "x.gif", "--frames", "2", "--picture", svg};
    const std::string cache = home.path() + "/.cache/lanterna";
    ProgramRun first = Lanterna(record);
    ASSERT_EQ(first.status, 0) << first.err;
    struct stat info;
    // lstat looks at the entry itself. With stat, a link in the folder's place would pass with the
    // mode of whatever it points to.
    ASSERT_EQ(lstat(cache.c_str(), &info), 0);
    // The mask 07777 keeps the permission bits together with set-id and sticky, and drops the file
    // type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "the cache folder is made private";
    ASSERT_EQ(lstat((home.path() + "/.cache").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "so is the missing folder above it";
    const Words made = FolderEntries(cache);
    ASSERT_EQ(made.size(), 1u);
    // The full path the next run will look for; the link has to be planted at exactly this name to
    // stand in the copy's way.
    const std::string copy = cache + "/" + made[0];

    // Someone else's file, which a link at the copy's name points to.
    const std::string victim = work.file("victim.txt");
    WriteFixtureFile(victim, {'m', 'i', 'n', 'e'});
    // The mode is set explicitly so that the umask has no say in it and the later comparison with
    // 0644 is exact.
    chmod(victim.c_str(), 0644);
    unlink(copy.c_str());
    ASSERT_EQ(symlink(victim.c_str(), copy.c_str()), 0);
    ProgramRun linked = Lanterna(record);
    EXPECT_EQ(linked.status, 0) << linked.err;
    // The mode is checked as well as the content, since a chmod through the link would change the
    // victim without writing a byte to it.
    ASSERT_EQ(lstat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFixtureFile(victim), (std::vector<uint8_t>{'m', 'i', 'n', 'e'})) << "written through the link";
    // lstat again, because stat would follow the link to the victim, itself a regular file, and
    // the check would pass even if the link were still there.
    ASSERT_EQ(lstat(copy.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link became the copy";

    // Each row spoils a proper cache folder in one way and names the part of the refusal that must
    // tell it.
    struct Case {
        const char* what;
        // Runs right after the folder has been made new with mode 0700, so the change it makes is
        // the only thing wrong with the cache.
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"others may write to it", [&] { chmod(cache.c_str(), 0777); }, "others can write to"},
        {"the group may write to it", [&] { chmod(cache.c_str(), 0770); }, "others can write to"},
        {"another user owns it", [&] { chown(cache.c_str(), 65534, 65534); }, "belongs to another user"},
        {"it is a link",
         [&] {
             // The link leads to a folder that is private and the user's own, so being a link is
             // the only reason left for refusing it.
             rename(cache.c_str(), (cache + ".real").c_str());
             symlink((cache + ".real").c_str(), cache.c_str());
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all takes away a link but not the folder behind it, so the ".real" folder of the
        // link row needs a removal of its own.
        std::filesystem::remove_all(cache);
        std::filesystem::remove_all(cache + ".real");
        // Earlier runs in this test wrote x.gif, and one left here would make the last check of
        // the row fail.
        unlink(work.file("x.gif").c_str());
        ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
        c.make();
        struct stat before;
        // Taken after the row's change, to be compared once the program has run.
        ASSERT_EQ(lstat(cache.c_str(), &before), 0);
        ProgramRun refused = Lanterna(record);
        EXPECT_NE(refused.status, 0) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(cache), std::string::npos) << refused.err;
        struct stat after;
        ASSERT_EQ(lstat(cache.c_str(), &after), 0);
        // The program must refuse the folder as it finds it. Mode and owner stay as they were, so
        // it may neither tighten the permissions nor put a new folder in the link's place.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // For the link row the folder behind it is listed, since that is where a copy written
        // through the link would end up.
        EXPECT_EQ(FolderEntries(S_ISLNK(after.st_mode) ? cache + ".real" : cache), Words{}) << "a copy was made";
        EXPECT_FALSE(IsFileThere(work.file("x.gif")));
    }
}

}  // namespace

// The first run: a missing Windows directory is made and given the shipped
// files it lacks; what the user already has is never touched.
#include <dirent.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>

#include "platform/desktop/platform_knobs.h"
#include "program/program_firstrun.h"
#include "program/program_picture.h"
#include "saver/saver_file.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "support/file_fixture.h"
#include "support/program_run.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

// The vector is built from begin to end, so a NUL inside the string is written like any other
// byte. SetUp's archive has one at offset 7.
void WriteFile(const std::string& path, const std::string& bytes) {
    WriteFixtureFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFixtureFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Dot files other than "." and ".." stay in the list, so a left-over temporary such as
// .LANTERNA.BMP.tmp-... makes a comparison fail. A folder that cannot be opened gives the same
// empty list as an empty one; where the difference matters the caller must also stat it.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order. Sorting is by byte value, capitals before small letters, so
    // expected lists must be written that way: "LANTERNA.DAR", "Lanterna.Mid", "lanterna.bmp".
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// Each test gets a folder of its own with a full set of shipped files in "share". The Windows
// directories are placed beside it under root, so Entries(root) shows "share" along with whatever
// a run made.
class FirstRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path();
        shipped = root + "/share";
        mkdir(shipped.c_str(), 0755);
        // The length 8 is needed because the literal ends in a NUL at which the plain constructor
        // would stop. The archive is 8 + 1028 = 1036 bytes, while the picture has 10 and the tune
        // 9; the full-disk test relies on that gap.
        WriteFile(shipped + "/LANTERNA.DAR", std::string("DAR:8\x01\x02\x00", 8) + std::string(1028, '\x07'));
        WriteFile(shipped + "/LANTERNA.BMP", "BM picture");
        WriteFile(shipped + "/LANTERNA.MID", "MThd tune");
    }
    TemporaryFolder folder;
    std::string root, shipped;
};

TEST_F(FirstRun, MakesTheMissingFolderAndGivesItEveryShippedFile) {
    // Several levels are missing at once, from "home" down to "lanterna", so the whole chain has
    // to be made and not just the last folder.
    std::string windir = root + "/home/.local/share/lanterna";
    std::vector<std::string> problems;
    // The first source folder does not exist, so the files can only come from the second: a source
    // that is missing is passed over and is not a problem in itself.
    ASSERT_TRUE(SaverFirstRun(windir, {root + "/nowhere", shipped}, &problems)) << Joined(problems);
    EXPECT_EQ(Entries(windir), (std::vector<std::string>{"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}))
        << "no temporary file may be left behind";
    for (const char* name : kShippedFiles)
        EXPECT_EQ(ReadFile(windir + "/" + name), ReadFile(shipped + "/" + name)) << name << ": copy differs";
    struct stat info;
    ASSERT_EQ(stat((windir + "/LANTERNA.DAR").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRUSR, 0u) << "the copy must be readable";
    EXPECT_NE(info.st_mode & S_IWUSR, 0u) << "the archive is rewritten at every start: it must be writable";

    // A second run finds everything there and changes nothing.
    WriteFile(windir + "/LANTERNA.DAR", "the user's archive");
    // The archive now differs from the shipped one, so a second copy would show in the next check.
    // Success here means that the set is complete, not that something was copied.
    EXPECT_TRUE(SaverFirstRun(windir, {shipped}, &problems)) << Joined(problems);
    EXPECT_EQ(ReadFile(windir + "/LANTERNA.DAR"), "the user's archive");
}

TEST_F(FirstRun, KeepsTheUsersFilesUnderAnyCaseOfTheirNames) {
    std::string windir = root + "/windows";
    mkdir(windir.c_str(), 0755);
    // Both names differ from the shipped ones only in case. On a file system that tells cases
    // apart, a lookup by exact name would miss them and put a second picture and tune beside the
    // user's.
    WriteFile(windir + "/lanterna.bmp", "my own picture");
    WriteFile(windir + "/Lanterna.Mid", "my own tune");
    std::vector<std::string> problems, copied;
    ASSERT_TRUE(SaverFirstRun(windir, {shipped}, &problems, &copied)) << Joined(problems);
    EXPECT_EQ(Entries(windir), (std::vector<std::string>{"LANTERNA.DAR", "Lanterna.Mid", "lanterna.bmp"}));
    // The optional last argument collects one line for each copy made, in the form "NAME from
    // FOLDER". Two of the three files were already there, so a single line is expected.
    EXPECT_EQ(copied, (std::vector<std::string>{"LANTERNA.DAR from " + shipped})) << "only what was copied is told";
    EXPECT_EQ(ReadFile(windir + "/lanterna.bmp"), "my own picture");
    EXPECT_EQ(ReadFile(windir + "/Lanterna.Mid"), "my own tune");
}

TEST_F(FirstRun, SaysWhatIsMissingAndStillGivesTheRest) {
    unlink((shipped + "/LANTERNA.MID").c_str());
    std::string windir = root + "/windows";
    std::vector<std::string> problems;
    // The result is false although two files are copied: it tells whether the set is complete, and
    // the problem lines tell what is lacking.
    EXPECT_FALSE(SaverFirstRun(windir, {shipped}, &problems));
    ASSERT_EQ(problems.size(), 1u) << Joined(problems);
    EXPECT_NE(problems[0].find("LANTERNA.MID"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(shipped), std::string::npos) << "the message names where it looked: " << problems[0];
    EXPECT_EQ(Entries(windir), (std::vector<std::string>{"LANTERNA.BMP", "LANTERNA.DAR"}));
}

TEST_F(FirstRun, RefusesAFolderThatCannotBeMade) {
    WriteFile(root + "/file", "not a folder");
    // Each row fails for a reason of its own: the path is a file, its parent is a file, the name
    // is empty, or it lies under a home folder that does not exist.
    struct Case {
        std::string windir;
        std::string expected;
    } cases[] = {
        {root + "/file", "not a folder"},
        {root + "/file/below", "cannot make the folder"},
        {"", "LANTERNA_WINDIR"},
        {root + "/gone/.local/share/lanterna", "the home folder " + root + "/gone does not exist"},
    };
    const char* savedHome = getenv("HOME");
    // The value is copied before setenv runs, since the pointer from getenv may no longer be valid
    // once the variable changes.
    const std::string home = savedHome ? savedHome : "";
    // HOME has to name the missing folder for the last row to be refused. The first test makes an
    // equally deep missing path without trouble because that one is not below HOME.
    setenv("HOME", (root + "/gone").c_str(), 1);
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        EXPECT_FALSE(SaverFirstRun(c.windir, {shipped}, &problems)) << c.windir;
        // One problem, not one for each of the three shipped files: a folder that cannot be had is
        // told once.
        ASSERT_EQ(problems.size(), 1u) << c.windir << ": " << Joined(problems);
        EXPECT_NE(problems[0].find(c.expected), std::string::npos)
            << c.windir << ": expected a message with \"" << c.expected << "\", got \"" << problems[0] << "\"";
    }
    // An unset HOME and an empty one are different states, so the one found at the start is put
    // back.
    if (savedHome)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(ReadFile(root + "/file"), "not a folder");
    EXPECT_EQ(Entries(root), (std::vector<std::string>{"file", "share"})) << "a missing home was made";
}

// The order is LANTERNA_WINDIR as it stands, then XDG_DATA_HOME with /lanterna, then HOME with
// /.local/share/lanterna, then the home in the password database. An empty variable counts as
// unset, and a relative XDG_DATA_HOME or HOME passes the choice on to the next in line.
TEST(FirstRunPaths, WindowsDirectoryFollowsTheEnvironment) {
    struct Case {
        const char* windir;
        const char* dataHome;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/w", "/d", "/h", "/w"},
        {nullptr, "/d", "/h", "/d/lanterna"},
        {"", "", "/h", "/h/.local/share/lanterna"},
        {nullptr, nullptr, nullptr,
         std::string(getpwuid(getuid())->pw_dir) + "/.local/share/lanterna"},  // the login's home
        // Relative folders would land under whatever the current folder is: they are ignored.
        {nullptr, "data", "/h", "/h/.local/share/lanterna"},
        {nullptr, "./data", "home", std::string(getpwuid(getuid())->pw_dir) + "/.local/share/lanterna"},
        {nullptr, nullptr, "", std::string(getpwuid(getuid())->pw_dir) + "/.local/share/lanterna"},
    };
    // setenv must not be given a null value, so a null in the tables stands for removing the
    // variable, as distinct from setting it to "".
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    const char* savedHome = getenv("HOME");
    std::string home = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        set("LANTERNA_WINDIR", c.windir);
        set("XDG_DATA_HOME", c.dataHome);
        set("HOME", c.home);
        EXPECT_EQ(SaverWindowsDirectory(), c.expected);
    }
    unsetenv("LANTERNA_WINDIR");
    unsetenv("XDG_DATA_HOME");
    if (savedHome) setenv("HOME", home.c_str(), 1);
    // Converted pictures: the same rules, and a home that is not there is not made.
    TemporaryFolder existing;
    const std::string there = existing.path(), gone = existing.path() + "/gone";
    // An absolute XDG_CACHE_HOME wins, a relative one gives way to HOME, and a relative HOME to
    // the login's home. The empty result in the last row means that there is no cache folder to
    // use.
    struct CacheCase {
        const char* cacheHome;
        std::string home;
        std::string expected;
    } caches[] = {
        {"/c", there, "/c/lanterna"},
        {"cache", there, there + "/.cache/lanterna"},
        {nullptr, "home", std::string(getpwuid(getuid())->pw_dir) + "/.cache/lanterna"},
        {"../cache", "./home", std::string(getpwuid(getuid())->pw_dir) + "/.cache/lanterna"},
        {nullptr, gone, ""},
    };
    const char* savedCache = getenv("XDG_CACHE_HOME");
    std::string cache = savedCache ? savedCache : "";
    for (const CacheCase& c : caches) {
        set("XDG_CACHE_HOME", c.cacheHome);
        set("HOME", c.home.c_str());
        EXPECT_EQ(ProgramCacheDirectory(), c.expected) << (c.cacheHome ? c.cacheHome : "(unset)") << ", " << c.home;
    }
    set("XDG_CACHE_HOME", savedCache ? cache.c_str() : nullptr);
    set("HOME", savedHome ? home.c_str() : nullptr);
    std::vector<std::string> dirs = SaverDataDirectories();
    // This stops the test before dirs[0] is read from an empty list.
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_NE(dirs[0].find("/../share/lanterna"), std::string::npos) << dirs[0];
}

// The whole program, run from a folder of its own: relative folders in the
// environment make nothing there, and a home that is not there is not made.
TEST(FirstRunPaths, TheProgramMakesNothingUnderItsCurrentFolderNorAMissingHome) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;  // "HOME" relative to the test's folder
        int status;
        std::vector<std::string> work, home;  // what they hold after the run
    } cases[] = {
        {"relative data and cache folders",
         {{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}},
         0,
         {"x.gif"},
         {".local"}},
        {"a home that is not there", {{"HOME", "gone"}, {"XDG_CACHE_HOME", "cache"}}, 1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string work = folder.path() + "/work", home = folder.path() + "/" + c.environment.at("HOME");
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        // The expected status doubles as the switch for the setup: only the run that should
        // succeed gets its home folder made beforehand.
        if (c.status == 0) {
            ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        }
        std::map<std::string, std::string> environment = c.environment;
        // HOME alone is made absolute. The XDG folders stay relative, so a program that followed
        // them would leave "data" or "cache" in the work folder, where the next listing shows
        // them.
        environment["HOME"] = home;
        ProgramRun run = RunProgram(BuiltProgram("lanterna"), {"--record", "x.gif", "--frames", "2"}, environment,
                                    work);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(Entries(work), c.work);
        // For the missing home this passes on an empty list, which an empty folder would give too;
        // the stat in the other branch settles that no folder was made.
        EXPECT_EQ(Entries(home), c.home);
        if (c.status == 0) {
            EXPECT_EQ(Entries(home + "/.local/share/lanterna"),
                      (std::vector<std::string>{"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}));
            std::vector<uint8_t> gif = ReadFixtureFile(work + "/x.gif");
            // The min keeps the range inside a file shorter than six bytes, which then simply
            // fails the comparison.
            EXPECT_EQ(std::string(gif.begin(), gif.begin() + std::min<size_t>(6, gif.size())), "GIF89a");
        } else {
            struct stat info;
            EXPECT_NE(stat(home.c_str(), &info), 0) << "the missing home was made";
            EXPECT_NE(run.err.find("the home folder " + home + " does not exist"), std::string::npos) << run.err;
        }
    }
}

}  // namespace

namespace {

// A Windows directory whose name CP932 cannot spell, or that holds a '\\'
// (the layer's separator): the saver must still read and write the folder
// the first run filled, through the names the layer gives it.
TEST_F(FirstRun, FolderNamesCp932CannotSpellStillReachTheSameFolder) {
    const char* names[] = {
        "caf\xc3\xa9",        // cafe with an accent: not in CP932
        "snow\xe2\x9d\x84",   // a snowflake sign
        "bad\xff\xfe bytes",  // not UTF-8 at all
        "back\\slash",        // a separator to the layer
        "\xe9\x9b\xaa",       // a Japanese name: spelled as it is
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string windir = root + "/" + name;
        setenv("LANTERNA_WINDIR", windir.c_str(), 1);
        ResetAll();
        std::vector<std::string> problems;
        ASSERT_TRUE(SaverFirstRun(SaverWindowsDirectory(), {shipped}, &problems)) << Joined(problems);

        // State and defaults are set afresh for each name, so the picture path cannot be one left
        // from the previous folder.
        saverState = SaverState{};
        SetDefaultSettings();
        // The picture is opened by the path the settings hold, not by windir, which proves that
        // the layer's spelling of the folder leads back to the real one.
        FILE* picture = SaverOpenRead(saverState.settings.picturePath, nullptr);
        EXPECT_TRUE(picture) << "the default picture is not where the first run put it";
        if (picture) fclose(picture);
        EXPECT_TRUE(WriteSettings(nullptr));
        EXPECT_TRUE(PlatformMessageBoxes().empty());
        EXPECT_EQ(Entries(windir),
                  (std::vector<std::string>{"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID", "Lanterna.ini"}));
        // The value is changed only after the settings were written. Reading them must bring back
        // the 50 that was saved; a 3 would mean that nothing was read.
        saverState.settings.snowAmount = 3;
        EXPECT_TRUE(ReadSettings(nullptr));
        EXPECT_EQ(saverState.settings.snowAmount, 50) << "the settings came from another file";
    }
    unsetenv("LANTERNA_WINDIR");
}

}  // namespace

namespace {

// A first run killed while it copied: a catchable signal takes the
// temporary copy with it; one left by a kill that cannot be caught is
// removed by the next run once its process is gone, and the copy is made.
TEST_F(FirstRun, InterruptedCopiesLeaveNoTemporaries) {
    std::string windir = root + "/windows";
    // The lambda's return 0 is reached only if the signal does not end the child, so the expected
    // 128 + SIGTERM tells an interrupted run from one that finished.
    int status = ExitOfChild(20, [&] {
        std::vector<std::string> problems;
        PlatformRaiseBeforeCommit(SIGTERM);
        SaverFirstRun(windir, {shipped}, &problems);
        return 0;
    });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(Entries(windir), std::vector<std::string>{}) << "a temporary or a half copy was left";

    // The name is a dot, the shipped file's name, ".tmp-", a process id and a suffix. The id must
    // be that of an ended process, since that is what lets the next run remove the file.
    const std::string stale = ".LANTERNA.BMP.tmp-" + std::to_string(EndedProcess()) + "-x1Y2z3";
    WriteFile(windir + "/" + stale, "half a pic");
    std::vector<std::string> problems;
    ASSERT_TRUE(SaverFirstRun(windir, {shipped}, &problems)) << Joined(problems);
    EXPECT_EQ(Entries(windir), (std::vector<std::string>{"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}));
}

}  // namespace

namespace {

// A disk that fills during the first run: what fits is copied, what does not
// is named in a problem line and leaves neither a half copy nor a temporary.
TEST_F(FirstRun, AFullDiskLeavesNoHalfCopies) {
    std::string windir = root + "/windows";
    mkdir(windir.c_str(), 0755);
    std::vector<std::string> problems;
    // Starting from true makes the check below fail unless the run itself reported false.
    bool complete = true;
    // The limit of 100 lets the 10-byte picture and the 9-byte tune through and stops the archive.
    // It spans only this call; the later run that completes the set has to write all 1036 bytes.
    WithFileSizeLimit(100,
                      [&] { complete = SaverFirstRun(windir, {shipped}, &problems); });  // the archive is 1036 bytes
    EXPECT_FALSE(complete);
    ASSERT_EQ(problems.size(), 1u) << Joined(problems);
    EXPECT_EQ(problems[0], "cannot write " + windir + "/LANTERNA.DAR: File too large");
    EXPECT_EQ(Entries(windir), (std::vector<std::string>{"LANTERNA.BMP", "LANTERNA.MID"}));
    EXPECT_TRUE(SaverFirstRun(windir, {shipped}, &problems)) << "the next run completes it";
    EXPECT_EQ(ReadFile(windir + "/LANTERNA.DAR"), ReadFile(shipped + "/LANTERNA.DAR"));
}

}  // namespace

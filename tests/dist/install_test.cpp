// The installed saver: `cmake --install` into a temporary prefix, then the
// installed programs run from another folder with an empty home, the man
// pages render without warnings, and the xscreensaver description and the
// desktop entry are valid and name only what the program takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "program/program_options.h"
#include "support/file_fixture.h"
#include "support/program_run.h"
#include "support/saver_fixture.h"
#include "support/xvfb_server.h"

namespace {

using Words = std::vector<std::string>;

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Text(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFixtureFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix = new TemporaryFolder;
        // Each test runs in a process of its own, and cmake --install writes
        // its manifest into the build tree: one install at a time.
        int lock = open(LANTERNA_BINARY_DIR "/install-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0) flock(lock, LOCK_EX);
        ProgramRun run = RunProgram(LANTERNA_CMAKE_COMMAND, {"--install", LANTERNA_BINARY_DIR, "--prefix", Prefix()},
                                    System());
        if (lock >= 0) close(lock);
        installed = new ProgramRun(run);
    }
    static void TearDownTestSuite() {
        delete prefix;
        delete installed;
    }
    static const std::string& Prefix() { return prefix->path(); }
    static std::map<std::string, std::string> System() {
        const char* path = std::getenv("PATH");
        return {{"PATH", path ? path : "/usr/bin:/bin"}};
    }
    // The installed lanterna with only an empty home: no LANTERNA_WINDIR, no
    // build tree in sight.
    ProgramRun Lanterna(const Words& words) {
        return RunProgram(Prefix() + "/bin/lanterna", words, {{"HOME", home.path()}, {"LANTERNA_EPOCH", "3"}},
                          elsewhere.path());
    }
    void SetUp() override { ASSERT_EQ(installed->status, 0) << installed->out << installed->err; }

    static TemporaryFolder* prefix;
    static ProgramRun* installed;
    TemporaryFolder home, elsewhere;
};
TemporaryFolder* Installed::prefix = nullptr;
ProgramRun* Installed::installed = nullptr;

TEST_F(Installed, EveryFileLandsUnderThePrefix) {
    for (const char* file :
         {"bin/lanterna", "bin/lanterna-dar", "bin/lanterna-picture", "share/lanterna/LANTERNA.DAR",
          "share/lanterna/LANTERNA.BMP", "share/lanterna/LANTERNA.MID", "share/man/man6/lanterna.6",
          "share/man/man1/lanterna-dar.1", "share/man/man1/lanterna-picture.1",
          "share/xscreensaver/config/lanterna.xml", "share/applications/lanterna.desktop",
          LANTERNA_LIBRARY_SUBDIR "/lanterna-gtk.so", LANTERNA_LIBRARY_SUBDIR "/lanterna-fluidsynth.so",
          LANTERNA_LIBRARY_SUBDIR "/lanterna-pixbuf.so"})
        EXPECT_TRUE(IsFile(Prefix() + "/" + file)) << file;
}

TEST_F(Installed, RecordsFromAnotherFolderWithAnEmptyHome) {
    ProgramRun run = Lanterna({"--record", "x.gif", "--frames", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(IsFile(elsewhere.file("x.gif")));
    const std::string windows = home.path() + "/.local/share/lanterna";
    EXPECT_EQ(FolderEntries(windows), (Words{"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}));
    // The data came from the prefix, and the user is told so once.
    EXPECT_EQ(run.err, "lanterna: first run: copied LANTERNA.DAR, LANTERNA.BMP and LANTERNA.MID from " + Prefix() +
                           "/share/lanterna into " + windows +
                           " (the saver's Windows directory; its settings file Lanterna.ini goes there too)\n");
    ProgramRun again = Lanterna({"--record", "y.gif", "--frames", "2"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");

    ProgramRun help = Lanterna({"--help"});
    EXPECT_NE(help.out.find("shipped data       " + Prefix() + "/share/lanterna\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Windows directory  " + windows + "\n"), std::string::npos) << help.out;
}

// The saver's music library is found beside the installed program, not in
// the build tree: the installed saver plays (SDL's disk driver records it)
// through the prefix's lib/lanterna, without a word.
TEST_F(Installed, PlaysMusicThroughTheLibraryBesideTheProgram) {
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    const std::string audio = elsewhere.file("audio.raw"), log = elsewhere.file("log");
    SpawnedProgram saver({Prefix() + "/bin/lanterna", "s"},
                         {"DISPLAY=" + x.display(), "HOME=" + home.path(), "SDL_AUDIODRIVER=disk",
                          "SDL_DISKAUDIOFILE=" + audio, "LANTERNA_TRACE_FIRST_FRAME=1"},
                         log);
    ASSERT_TRUE(saver.started());
    std::string maps;
    for (int waited = 0; waited < 8000 && Text(log).find("first frame presented") == std::string::npos; waited += 20)
        usleep(20000);
    maps = Text("/proc/" + std::to_string(saver.pid()) + "/maps");
    kill(saver.pid(), SIGTERM);
    EXPECT_EQ(saver.wait(5), 0) << Text(log);
    EXPECT_NE(maps.find(Prefix() + "/" LANTERNA_LIBRARY_SUBDIR "/lanterna-fluidsynth.so"), std::string::npos)
        << Text(log);
    EXPECT_EQ(Text(log).find("no music"), std::string::npos) << Text(log);
    EXPECT_TRUE(IsFile(audio)) << "no audio device was opened: " << Text(log);
}

// What stands at a path: its type and mode, where a link points, a file's bytes.
struct Entry {
    mode_t mode = 0;
    std::string target;
    std::vector<uint8_t> bytes;
    bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Snapshot(const std::string& folder) {
    std::map<std::string, Entry> all;
    for (const std::string& name : FolderEntries(folder)) {
        const std::string path = folder + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        Entry e;
        e.mode = info.st_mode;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            e.target.assign(target, n > 0 ? (size_t)n : 0);
        } else if (S_ISREG(info.st_mode)) {
            e.bytes = ReadFixtureFile(path);
        }
        all[name] = e;
    }
    return all;
}

// An install whose share/lanterna is the saver's own folder (~/.local, or
// wherever XDG_DATA_HOME or LANTERNA_WINDIR puts it) never overwrites what
// is there: a name already taken, in any case (the saver finds its files
// without regard to case), keeps the user's file, and the shipped one goes
// in beside it as NAME.shipped; a free name gets the shipped file.
TEST(InstallIntoTheSaversFolder, NeverOverwritesTheUsersFiles) {
    const std::string shipped = std::string(LANTERNA_BINARY_DIR) + "/share/lanterna";
    const std::map<std::string, Entry> built = Snapshot(shipped);
    for (const char* name : {"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"})
        ASSERT_EQ(built.count(name), 1u) << name;
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    auto userFiles = [&](const std::string& folder) {
        mkdir(folder.c_str(), 0700);
        WriteFixtureFile(folder + "/LANTERNA.BMP", mine);
        chmod((folder + "/LANTERNA.BMP").c_str(), 0600);
        WriteFixtureFile(folder + "/lanterna.dar", mine);
        WriteFixtureFile(folder + "/tune.mid", mine);
        symlink("tune.mid", (folder + "/LANTERNA.MID").c_str());
        WriteFixtureFile(folder + "/Lanterna.ini", mine);
    };
    struct Case {
        const char* what;
        const char* where;  // how the saver's folder is found: "home", "xdg" or "windir"
        int there;          // 0 nothing, 1 the user's files, 2 the shipped files, as a first install left them
        std::vector<std::string> shippedAside;  // the shipped files that go in as NAME.shipped
    } cases[] = {
        {"no folder yet, under ~/.local", "home", 0, {}},
        {"installed before, under ~/.local", "home", 2, {}},
        {"the user's files, under ~/.local", "home", 1, {"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}},
        {"the user's files, in $XDG_DATA_HOME", "xdg", 1, {"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}},
        {"the user's files, in $LANTERNA_WINDIR", "windir", 1, {"LANTERNA.BMP", "LANTERNA.DAR", "LANTERNA.MID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder home;
        const std::string prefix = home.path() + "/.local", own = prefix + "/share/lanterna";
        std::map<std::string, std::string> environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}};
        if (std::string(c.where) == "xdg") environment["XDG_DATA_HOME"] = prefix + "/share";
        if (std::string(c.where) == "windir") environment["LANTERNA_WINDIR"] = own;
        if (std::string(c.where) != "home") environment["HOME"] = home.path() + "/elsewhere";
        ASSERT_EQ(mkdir(prefix.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((prefix + "/share").c_str(), 0755), 0);
        if (c.there == 1) userFiles(own);
        if (c.there == 2) {
            mkdir(own.c_str(), 0755);
            std::filesystem::copy(shipped, own, std::filesystem::copy_options::recursive);
        }
        const std::map<std::string, Entry> before = Snapshot(own);

        int lock = open(LANTERNA_BINARY_DIR "/install-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0) flock(lock, LOCK_EX);
        ProgramRun run = RunProgram(LANTERNA_CMAKE_COMMAND, {"--install", LANTERNA_BINARY_DIR, "--prefix", prefix},
                                    environment);
        const std::string manifest = Text(std::string(LANTERNA_BINARY_DIR) + "/install_manifest.txt");
        if (lock >= 0) close(lock);
        EXPECT_EQ(run.status, 0) << run.out << run.err;

        std::map<std::string, Entry> after = Snapshot(own);
        for (const auto& [name, entry] : before) {
            EXPECT_TRUE(after.count(name) && after[name] == entry) << name << " was changed";
            EXPECT_EQ(manifest.find(own + "/" + name + "\n"), std::string::npos) << name << " is listed as installed";
            after.erase(name);
        }
        std::map<std::string, Entry> expected;
        for (const auto& [name, entry] : built) {
            bool aside = std::find(c.shippedAside.begin(), c.shippedAside.end(), name) != c.shippedAside.end();
            expected[aside ? name + ".shipped" : name] = entry;
            if (aside) {
                EXPECT_NE(run.out.find(name + ".shipped"), std::string::npos)
                    << "the install says nothing of " << name << ": " << run.out;
            }
        }
        for (const auto& [name, entry] : before) expected.erase(name);           // left as they were, above
        for (auto& [name, entry] : after) entry.mode &= ~(mode_t)0022 | S_IFMT;  // the umask's part
        for (auto& [name, entry] : expected) entry.mode &= ~(mode_t)0022 | S_IFMT;
        EXPECT_TRUE(after == expected) << "the install put in: " << [&] {
            std::string names;
            for (const auto& [name, entry] : after) names += name + " ";
            return names;
        }();
    }
}

TEST_F(Installed, ManPagesRenderWithoutWarnings) {
    std::map<std::string, std::string> environment = System();
    environment["MANWIDTH"] = "80";
    for (const char* page : {"man6/lanterna.6", "man1/lanterna-dar.1", "man1/lanterna-picture.1"}) {
        SCOPED_TRACE(page);
        ProgramRun run = RunProgram("/usr/bin/man", {"--warnings", "-l", Prefix() + "/share/man/" + page},
                                    environment);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("NAME"), std::string::npos);
        EXPECT_NE(run.out.find("EXIT STATUS"), std::string::npos);
    }
}

// lanterna(6) describes every option the program's --help lists.
TEST_F(Installed, TheManPageNamesEveryOption) {
    std::map<std::string, std::string> environment = System();
    environment["MANWIDTH"] = "200";
    ProgramRun page = RunProgram("/usr/bin/man", {"-l", Prefix() + "/share/man/man6/lanterna.6"}, environment);
    ProgramRun help = Lanterna({"--help"});
    ASSERT_EQ(help.status, 0);
    std::smatch m;
    const std::regex line("\n  (--[a-z-]+)");
    int options = 0;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), line); it != std::sregex_iterator(); ++it) {
        const std::string option = (*it)[1];
        // As a tag of its own, or beside its pair ("--fps, --no-fps").
        const bool tagged = page.out.find("\n       " + option) != std::string::npos ||
                            page.out.find(", " + option + "\n") != std::string::npos;
        EXPECT_TRUE(tagged) << option << " is not described";
        options++;
    }
    EXPECT_GE(options, 17);
}

TEST_F(Installed, TheDesktopEntryIsValidAndOpensTheSettings) {
    const std::string entry = Prefix() + "/share/applications/lanterna.desktop";
    ProgramRun run = RunProgram("/usr/bin/desktop-file-validate", {entry}, System());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_NE(Text(entry).find("\nExec=lanterna c\n"), std::string::npos);
}

// Every option the description hands the saver, with each value its control
// can give, is one the program takes; the sliders' ends are the program's.
TEST_F(Installed, TheXscreensaverDescriptionNamesOnlyWhatTheProgramTakes) {
    const std::string xml = Prefix() + "/share/xscreensaver/config/lanterna.xml";
    ProgramRun lint = RunProgram("/usr/bin/xmllint", {"--noout", xml}, System());
    EXPECT_EQ(lint.status, 0) << lint.err;
    const std::string text = Text(xml);
    EXPECT_NE(text.find("<screensaver name=\"lanterna\" _label=\"Lanterna\">"), std::string::npos);
    EXPECT_NE(text.find("<_description>"), std::string::npos);

    const std::string picture = Prefix() + "/share/lanterna/LANTERNA.BMP";
    const std::string tune = Prefix() + "/share/lanterna/LANTERNA.MID";
    std::vector<Words> uses;
    std::smatch m;
    const std::regex slider(
        "<number[^>]*arg=\"([^\"]*)\"[^>]*low=\"(\\d+)\"[^>]*high=\"(\\d+)\"[^>]*default=\"(\\d+)\"");
    int sliders = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), slider); it != std::sregex_iterator(); ++it) {
        const std::string arg = (*it)[1];
        const std::string option = arg.substr(0, arg.find(' '));
        ASSERT_EQ(arg, option + " %");
        for (int k = 2; k <= 4; k++) uses.push_back({option, (*it)[k]});
        // One past the high end is refused: the slider's range is the program's.
        ProgramOptions parsed;
        std::string error;
        EXPECT_FALSE(ProgramParseOptions({option, std::to_string(std::stoi((*it)[3]) + 1)}, &parsed, &error))
            << option;
        EXPECT_EQ((*it)[2], "0") << option;
        sliders++;
    }
    EXPECT_EQ(sliders, 4);
    const std::regex flag("arg-(?:set|unset)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), flag); it != std::sregex_iterator(); ++it)
        uses.push_back({(*it)[1]});
    const std::regex file("<file[^>]*arg=\"([^\" ]*) %\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), file); it != std::sregex_iterator(); ++it) {
        const std::string option = (*it)[1];
        uses.push_back({option, option == "--music" ? tune : picture});
    }
    // The panel's options come in the file's order: the tune must come before
    // the switch that turns the music off, so that the switch wins.
    EXPECT_LT(text.find("--music %"), text.find("--no-music"));
    ASSERT_TRUE(std::regex_search(text, m, std::regex("<command arg=\"([^\"]*)\"/>")));
    const std::string command = m[1];
    EXPECT_EQ(command, "--root");

    for (const Words& use : uses) {
        std::string shown = use[0] + (use.size() > 1 ? " " + use[1] : "");
        SCOPED_TRACE(shown);
        // With the command's own option, as xscreensaver starts it.
        Words withCommand = use;
        withCommand.push_back(command);
        ProgramOptions parsed;
        std::string error;
        EXPECT_TRUE(ProgramParseOptions(withCommand, &parsed, &error)) << error;
        EXPECT_TRUE(parsed.placement.root);
        // And run for real, recording two frames so that it ends.
        Words recorded = use;
        recorded.insert(recorded.end(), {"--record", "x.gif", "--frames", "2"});
        ProgramRun run = Lanterna(recorded);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_GE(uses.size(), 12u);
}

}  // namespace

// Bad input at every path the saver opens, run through the whole saver on the
// headless host: each row gives the exact message where the system has one
// (none where it has none), the run ends by itself, and every file there is
// left as it was, with nothing half-written or put in place of another.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "support/file_fixture.h"
#include "support/picture_boxes.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"
#include "support/silent_player.h"

namespace {

// Spoils one file of a temporary Windows folder, runs the whole saver there in a child process,
// and checks what it showed, whether it drew, and what it left behind. The child shares no memory
// with the test, so its message boxes, frame count and music flag come back as files in a second
// folder. Each table row lays down good files, puts the bad one in place, takes a snapshot, runs,
// and takes a second snapshot to compare. The first snapshot has to follow the spoiling, or the
// damage itself would count as a change made by the saver.
const std::string kNoMemory = "[Lanterna:Error] ﾒﾓﾘが確保出来ません";
const std::string kDarVersion =
    "[Lumen Error] PatEntryDAR...: DARが未知のバージョンです。新しいLumenを入手してください\n"
    "(上記をアプリケーションの作者に正確にお伝えください)";

// What a file system entry is and holds, to show it was left alone.
struct Entry {
    // The inode is kept beside the bytes so that a file deleted and written anew with the same
    // content still compares as different.
    mode_t mode = 0;
    ino_t inode = 0;
    // Stays empty for anything that is not a regular file, so folders and FIFOs are compared by
    // mode and inode alone.
    std::vector<uint8_t> bytes;
    bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Snapshot(const std::string& folder) {
    std::map<std::string, Entry> all;
    for (const std::string& name : FolderEntries(folder)) {
        Entry e;
        struct stat info;
        // lstat looks at the entry itself and does not follow a symbolic link. A name that cannot
        // be examined is left out of the map, which then shows up as a difference if the other
        // snapshot has it.
        if (lstat((folder + "/" + name).c_str(), &info) != 0) continue;
        e.mode = info.st_mode;
        e.inode = info.st_ino;
        // Reading is limited to regular files because opening a FIFO for reading would wait for a
        // writer that never comes.
        if (S_ISREG(info.st_mode)) e.bytes = ReadFixtureFile(folder + "/" + name);
        all[name] = e;
    }
    return all;
}

std::vector<uint8_t> Archive() {
    // The 640 x 480 background comes last, so cutting bytes off the end of the archive damages it
    // and leaves the flake whole.
    return DarFixtureArchive({DarFixtureFilled(2, 2, 20), DarFixtureFilled(640, 480, 3)});
}
std::vector<uint8_t> Picture() {
    return BmpFixture(640, 480, {0x000000, 0xFFFFFF}, 2, [](int x, int y) { return (uint8_t)(x > 300 && y > 300); });
}
// Builds a settings file of 726 bytes: the record starts at byte 82, with the snow amount at 8 and
// the version text at 12 within it. Everything else is zero, and the tests add paths and other
// fields at their own offsets from 82.
std::vector<uint8_t> SettingsFile(int32_t snowAmount) {
    std::vector<uint8_t> ini(726, 0);
    // Five bytes take in the terminating zero, so the text fills record bytes 12 to 16.
    memcpy(ini.data() + 82 + 12, "0801", 5);
    memcpy(ini.data() + 82 + 8, &snowAmount, 4);
    return ini;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        // The root stands in when the current folder cannot be read, so TearDown has somewhere to
        // return to.
        saved = cwd ? cwd : "/";
        free(cwd);
        setenv("LANTERNA_WINDIR", windir.path().c_str(), 1);
        setenv("LANTERNA_EPOCH", "1000", 1);
        ASSERT_EQ(chdir(windir.path().c_str()), 0);
    }
    void TearDown() override {
        KBGMSetPlayer(nullptr);
        ResetAll();
        unsetenv("LANTERNA_WINDIR");
        unsetenv("LANTERNA_EPOCH");
        EXPECT_EQ(chdir(saved.c_str()), 0);
    }
    // Each case starts from good files; `spoil` puts the bad input in place.
    void Fresh() {
        // Clears what the previous row left, whatever its kind. unlink fails on a folder, and
        // rmdir then takes it; rmdir removes only an empty folder, which is what the folder rows
        // make.
        for (const std::string& name : FolderEntries(windir.path())) {
            std::string path = windir.file(name);
            chmod(path.c_str(), 0644);
            if (unlink(path.c_str()) != 0) rmdir(path.c_str());
        }
        WriteFixtureFile(windir.file("LANTERNA.DAR"), Archive());
        WriteFixtureFile(windir.file("LANTERNA.BMP"), Picture());
    }
    // The saver run in a child, so a hang fails the row instead of the suite;
    // the child reports its boxes on a pipe-free channel: a file.
    std::vector<std::string> Run(int* frames, bool* musicLoaded = nullptr) {
        // The reports go to the second folder, because in windir they would appear in the snapshot
        // taken after the run.
        std::string boxes = scratch.file("boxes"), counted = scratch.file("frames");
        int status = ExitOfChild(60, [&] {
            ResetAll();
            // Asking for the music result also selects the player: the build's own when
            // musicLoaded is given, the silent one otherwise.
            KBGMSetPlayer(musicLoaded ? nullptr : &kSilentPlayer);
            // A static can be used without a capture, which the observer needs because it is
            // passed as a plain function pointer. The count is raised in the child, so the
            // parent's copy stays 0 for the next run.
            static int seen = 0;
            SaverSetFrameObserver([](void*) { seen++; }, nullptr);
            HeadlessScript(30, HostEvent{HostEvent::KeyDown, VK_SPACE, 0, 0, 0});
            // A run that did not heed the key ten paints earlier is ended here, and the row then
            // fails on its frame count instead of waiting for the time limit.
            HeadlessScript(40, HostEvent{HostEvent::Quit, 0, 0, 0, 0});
            ScreenSaverMain("s");
            SaverSetFrameObserver(nullptr, nullptr);
            std::string all;
            // Each message is closed by a control character, not a newline, since the archive
            // version message itself contains a newline. Closing instead of separating also keeps
            // an empty message apart from no message.
            for (const std::string& m : PlatformMessageBoxes()) all += m + '\x1e';
            WriteFixtureFile(boxes, std::vector<uint8_t>(all.begin(), all.end()));
            std::string n = std::to_string(seen) + " " + std::to_string(saverState.musicLoaded);
            WriteFixtureFile(counted, std::vector<uint8_t>(n.begin(), n.end()));
            return 0;
        });
        EXPECT_EQ(status, 0) << (status < 0 ? "the run hung" : "the run crashed");
        std::vector<uint8_t> raw = ReadFixtureFile(boxes), n = ReadFixtureFile(counted);
        int loaded = 0;
        // Unless both numbers are read the frame count becomes 0, so a child that died before
        // reporting cannot pass for a run that drew.
        if (sscanf(std::string(n.begin(), n.end()).c_str(), "%d %d", frames, &loaded) != 2) *frames = 0;
        if (musicLoaded) *musicLoaded = loaded != 0;
        std::vector<std::string> shown;
        std::string text(raw.begin(), raw.end());
        // Cuts at each closing character: "ab", mark, "cd", mark gives "ab" from 0 to 2, then "cd"
        // from 3 to 5, and the search from 6 finds nothing and stops.
        for (size_t at = 0, end; (end = text.find('\x1e', at)) != std::string::npos; at = end + 1)
            shown.push_back(text.substr(at, end - at));
        // The reports are removed after reading, otherwise a later child that crashed early would
        // be judged by the results of this one.
        unlink(boxes.c_str());
        unlink(counted.c_str());
        return shown;
    }
    TemporaryFolder windir, scratch;
    std::string saved;
};

struct Row {
    const char* what;
    // Called with the path of the Windows folder after the good files are in place, so it need
    // only change what the row is about.
    std::function<void(const std::string& dir)> spoil;
    std::vector<std::string> boxes;  // exactly these, in order
    bool runs;                       // the saver draws frames (else the start-up ends it)
    bool archiveRewritten = false;   // the only change the run may make
};

TEST_F(BadInput, EveryPathTheSaverOpens) {
    auto put = [](const std::string& path, const std::vector<uint8_t>& bytes) { WriteFixtureFile(path, bytes); };
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
    // The file `name` replaced by a folder or a FIFO.
    auto folder = [](const char* name) {
        // The name is captured by value because the returned function is called long after this
        // helper has returned.
        return [name](const std::string& d) {
            unlink((d + "/" + name).c_str());
            mkdir((d + "/" + name).c_str(), 0755);
        };
    };
    // An ordinary open of a FIFO for reading blocks until a writer appears, so these rows also
    // show that the saver does not wait on one.
    auto fifo = [](const char* name) {
        return [name](const std::string& d) {
            unlink((d + "/" + name).c_str());
            mkfifo((d + "/" + name).c_str(), 0644);
        };
    };
    // The snow rows follow from a flake count of 4 times the amount plus 20. An amount of 1 << 30
    // gives 4294967316, which would shrink to a harmless-looking 20 if kept to 32 bits; -100 gives
    // -380. Both must end in the memory message.
    const Row rows[] = {
        // the archive
        {"no archive", [](const std::string& d) { unlink((d + "/LANTERNA.DAR").c_str()); }, {kBoxNoArchive}, false},
        {"archive is text",
         [&](const std::string& d) { put(d + "/LANTERNA.DAR", std::vector<uint8_t>(1200, 'x')); },
         {},
         false},
        {"archive of version 2",
         [&](const std::string& d) {
             std::vector<uint8_t> a = Archive();
             // Byte 5 holds the archive version, and nothing else is altered, so the refusal can
             // come only from the version.
             a[5] = 2;
             put(d + "/LANTERNA.DAR", a);
         },
         {kDarVersion},
         false,
         true},
        {"archive cut inside its background",
         [&](const std::string& d) {
             std::vector<uint8_t> a = Archive();
             a.resize(a.size() - 100);
             put(d + "/LANTERNA.DAR", a);
         },
         {},
         true,
         true},
        {"archive is a folder", folder("LANTERNA.DAR"), {kBoxNoArchive}, false},
        {"archive is a FIFO", fifo("LANTERNA.DAR"), {kBoxNoArchive}, false},
        {"archive is read-only", [](const std::string& d) { chmod((d + "/LANTERNA.DAR").c_str(), 0444); }, {}, true},
        // the picture
        {"no picture",
         [](const std::string& d) { unlink((d + "/LANTERNA.BMP").c_str()); },
         {kBoxBmpOpenFailed},
         false},
        {"picture is text", [&](const std::string& d) { put(d + "/LANTERNA.BMP", text); }, {kBoxBmpNot256}, false},
        {"picture of 24 bits",
         [&](const std::string& d) {
             std::vector<uint8_t> p = Picture();
             // Byte 28 is the low byte of the bits-per-pixel field: 14 bytes of file header plus
             // 14 into the info header. The pixels stay as they were, so only the header's claim
             // is wrong.
             p[28] = 24;
             put(d + "/LANTERNA.BMP", p);
         },
         {kBoxBmpNot256},
         false},
        {"picture 320 x 240",
         [&](const std::string& d) {
             // A well-formed picture with the wrong size, to reach the size check and its own
             // message.
             put(d + "/LANTERNA.BMP", BmpFixture(320, 240, {0}, 1, [](int, int) { return (uint8_t)0; }));
         },
         {kBoxBmpNotSize},
         false},
        {"picture cut short",
         [&](const std::string& d) {
             std::vector<uint8_t> p = Picture();
             // A single missing byte is enough for the whole picture to be refused, with the
             // message also used for a wrong colour depth.
             p.resize(p.size() - 1);
             put(d + "/LANTERNA.BMP", p);
         },
         {kBoxBmpNot256},
         false},
        {"picture is a folder", folder("LANTERNA.BMP"), {kBoxBmpOpenFailed}, false},
        {"picture is a FIFO", fifo("LANTERNA.BMP"), {kBoxBmpOpenFailed}, false},
        // the settings file
        {"settings of 725 bytes",
         [&](const std::string& d) {
             std::vector<uint8_t> s = SettingsFile(3);
             // One byte short of the full 726. The run is expected to go on silently and to leave
             // the short file neither padded nor replaced.
             s.resize(725);
             put(d + "/Lanterna.ini", s);
         },
         {},
         true,
         true},
        {"settings of another version",
         [&](const std::string& d) {
             std::vector<uint8_t> s = SettingsFile(3);
             // Turns the version text "0801" into "9801" and keeps the length right.
             s[82 + 12] = '9';
             put(d + "/Lanterna.ini", s);
         },
         {},
         true,
         true},
        {"settings are a folder", folder("Lanterna.ini"), {}, true, true},
        {"settings are a FIFO", fifo("Lanterna.ini"), {}, true, true},
        {"snow amount that no memory holds",
         [&](const std::string& d) { put(d + "/Lanterna.ini", SettingsFile(1 << 30)); },
         {kNoMemory},
         false},
        {"negative snow amount",
         [&](const std::string& d) { put(d + "/Lanterna.ini", SettingsFile(-100)); },
         {kNoMemory},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh();
        row.spoil(windir.path());
        std::map<std::string, Entry> before = Snapshot(windir.path());
        int frames = 0;
        std::vector<std::string> boxes = Run(&frames);
        EXPECT_EQ(boxes, row.boxes);
        if (row.runs) {
            // Two frames are asked for because input before the second frame does not end the
            // saver.
            EXPECT_GE(frames, 2) << "the saver did not run";
        } else {
            EXPECT_EQ(frames, 0) << "the start-up went on";
        }
        std::map<std::string, Entry> after = Snapshot(windir.path());
        // The counts are checked first because operator[] would add an empty entry for a missing
        // name. An archive that vanished is therefore not excused, and the comparison below fails.
        if (row.archiveRewritten && after.count("LANTERNA.DAR") && before.count("LANTERNA.DAR")) {
            EXPECT_EQ(after["LANTERNA.DAR"].bytes.size(), before["LANTERNA.DAR"].bytes.size())
                << "the archive changed length";
            // Putting the old entry in place excuses the archive's bytes, mode and inode together,
            // so only its length has been held to.
            after["LANTERNA.DAR"] = before["LANTERNA.DAR"];
        }
        // Comparing whole maps also catches extra names, such as a temporary file that was not
        // removed.
        EXPECT_TRUE(after == before) << "a file was changed, made or left behind";
    }
}

// Settings a hand-edited or damaged file can hold, far outside the dialog's
// ranges: whichever it is, the saver runs and a key after its second frame
// ends it (a quit at 40 paints ends a deaf run after one frame), and the
// settings file stays as it was.
TEST_F(BadInput, NoSettingInTheFileMakesTheSaverDeaf) {
    struct SettingRow {
        const char* what;
        // Add 82 for the place in the file: 640 becomes 722, so the accumulation takes the last
        // four bytes of the 726.
        size_t offset;  // in the record
        uint32_t value;
    } rows[] = {
        {"a drawing wait of 1000", 636, 1000},
        {"a drawing wait of 0x7FFFFFFF", 636, 0x7FFFFFFF},
        {"a drawing wait of 0xFFFFFFFF", 636, 0xFFFFFFFF},
        {"a falling speed of 0x7FFFFFFF", 632, 0x7FFFFFFF},
        {"a falling speed of -0x80000000", 632, 0x80000000},
        {"an accumulation of 0x7FFFFFFF", 640, 0x7FFFFFFF},
        {"an accumulation of -0x80000000", 640, 0x80000000},
    };
    for (const SettingRow& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh();
        std::vector<uint8_t> ini = SettingsFile(3);
        // The picture's path takes record bytes 338 to 593, ahead of the numeric fields at 632 and
        // after. snprintf cuts a longer path and still ends it with a zero.
        snprintf(reinterpret_cast<char*>(ini.data()) + 82 + 338, 256, "%s\\LANTERNA.BMP", windir.path().c_str());
        memcpy(ini.data() + 82 + row.offset, &row.value, 4);
        WriteFixtureFile(windir.file("Lanterna.ini"), ini);
        // A mode other than the usual 0644, so that a file written anew in its place would also
        // show by its permissions.
        chmod(windir.file("Lanterna.ini").c_str(), 0640);
        std::map<std::string, Entry> before = Snapshot(windir.path());
        int frames = 0;
        EXPECT_EQ(Run(&frames), std::vector<std::string>{});
        EXPECT_GE(frames, 2) << "the key after paint 30 did not end the run";
        std::map<std::string, Entry> after = Snapshot(windir.path());
        // Must stop the test here, since the lookups that follow would otherwise create an empty
        // entry and report a misleading difference.
        ASSERT_EQ(after.count("Lanterna.ini"), 1u);
        EXPECT_EQ(after["Lanterna.ini"].mode, S_IFREG | 0640);
        EXPECT_EQ(after["Lanterna.ini"].bytes, ini);
        if (after.count("LANTERNA.DAR")) after["LANTERNA.DAR"] = before["LANTERNA.DAR"];  // the palette's rewrite
        EXPECT_TRUE(after == before) << "a file was changed, made or left behind";
    }
}

// The tune the settings name, played by the build's own player on SDL's
// dummy audio device: whatever stands at its path, the saver runs on without
// music and without a message, and nothing there changes.
TEST_F(BadInput, EveryTuneTheSaverIsGiven) {
    const std::vector<uint8_t> good = ReadFixtureFile(std::string(LANTERNA_BINARY_DIR) +
                                                      "/share/lanterna/LANTERNA.MID");
    // Guards the slices below: 14 bytes are the complete MIDI header chunk, eight of tag and
    // length and six of data, and a shorter file would put the iterator past its end.
    ASSERT_GT(good.size(), 14u);
    // These variables are set in the parent because the child inherits its environment. TearDown
    // does not clear them, so the end of the test has to.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LANTERNA_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
    auto tune = [](std::vector<uint8_t> bytes) {
        // The bytes are copied into the returned function, which outlives the parameter they came
        // from.
        return [bytes](const std::string& d) { WriteFixtureFile(d + "/LANTERNA.MID", bytes); };
    };
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2), header(good.begin(), good.begin() + 14);
    std::vector<uint8_t> garbage(4000);
    // A multiplier gives scattered bytes that are the same on every run; entry 1, for example, is
    // 2654435761 >> 13 = 324027, whose low byte is 187.
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = (uint8_t)(i * 2654435761u >> 13);
    struct TuneRow {
        const char* what;
        std::function<void(const std::string& dir)> spoil;
        bool loads;
    } rows[] = {
        {"the shipped tune", tune(good), true},
        {"no tune", [](const std::string&) {}, false},
        {"an empty file", tune({}), false},
        {"garbage", tune(garbage), false},
        {"a header and no track", tune(header), false},
        {"a tune cut in half", tune(cut), false},
        {"a folder", [](const std::string& d) { mkdir((d + "/LANTERNA.MID").c_str(), 0755); }, false},
        {"a FIFO", [](const std::string& d) { mkfifo((d + "/LANTERNA.MID").c_str(), 0644); }, false},
    };
    for (const TuneRow& row : rows) {
        SCOPED_TRACE(row.what);
        Fresh();
        std::vector<uint8_t> ini = SettingsFile(3);
        ini[82 + 4] = 1;  // play music
        // The tune's path starts at record byte 17, directly after the five bytes of version text.
        snprintf(reinterpret_cast<char*>(ini.data()) + 82 + 17, 256, "%s\\LANTERNA.MID", windir.path().c_str());
        snprintf(reinterpret_cast<char*>(ini.data()) + 82 + 338, 256, "%s\\LANTERNA.BMP", windir.path().c_str());
        WriteFixtureFile(windir.file("Lanterna.ini"), ini);
        row.spoil(windir.path());
        std::map<std::string, Entry> before = Snapshot(windir.path());
        int frames = 0;
        bool loaded = false;
        // Passing &loaded is what makes Run use the build's own player; without it the silent
        // player would be in place and the tune would go untested.
        EXPECT_EQ(Run(&frames, &loaded), std::vector<std::string>{});
        EXPECT_GE(frames, 2) << "the saver did not run";
        EXPECT_EQ(loaded, row.loads);
        std::map<std::string, Entry> after = Snapshot(windir.path());
        if (after.count("LANTERNA.DAR")) after["LANTERNA.DAR"] = before["LANTERNA.DAR"];  // the palette's rewrite
        EXPECT_TRUE(after == before) << "a file was changed, made or left behind";
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("LANTERNA_SOUNDFONT");
}

}  // namespace

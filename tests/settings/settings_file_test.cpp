// The settings file: its exact bytes, what reading accepts and refuses, the
// defaults, and that a failed write never costs the settings already there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel_text.h"
#include "platform/desktop/platform_knobs.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "support/file_fixture.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

const char kSystemErrorUtf8[] =
    "[Lanterna:Error] System Error "
    "%d\n申し訳ありませんが、作者に連絡して下さい\n(上記の番号を忘れずにお知らせ下さい)";

std::string SystemErrorBox(int code) {
    char text[512];
    snprintf(text, sizeof text, kSystemErrorUtf8, code);
    return text;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    std::string out;
    char part[4];
    for (size_t i = at; i < at + count && i < bytes.size(); i++) {
        snprintf(part, sizeof part, "%02X ", bytes[i]);
        out += part;
    }
    return out;
}

// Files of a folder other than "." and "..".
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        setenv("LANTERNA_WINDIR", windows.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("LANTERNA_WINDIR"); }

    std::string iniPath() const { return windows.file("Lanterna.ini"); }

    // Settings with every named field away from its default.
    static void FillNamedFields(SaverSettings* s) {
        s->playMusic = 0;
        s->snowAmount = 97;
        s->fallSpeed = -3;
        s->drawWait = 100;
        s->accumulation = 12;
        s->showFrameRate = 1;
        snprintf(s->midiPath, sizeof s->midiPath, "C:\\MUSIC\\\x89\xb9\x8a\x79.MID");  // 音楽 in CP932
        snprintf(s->picturePath, sizeof s->picturePath, "D:\\pictures\\winter.bmp");
    }

    // A valid file: the record of FillNamedFields after a write.
    std::vector<uint8_t> validFile() {
        FillNamedFields(&saverState.settings);
        EXPECT_TRUE(WriteSettings(nullptr));
        std::vector<uint8_t> bytes = ReadFixtureFile(iniPath());
        saverState = SaverState{};
        return bytes;
    }

    TemporaryFolder windows;
};

TEST_F(SettingsFile, WrittenFileHasExactBytes) {
    SaverSettings& s = saverState.settings;
    FillNamedFields(&s);
    // Whatever lies in the version, padding and reserved bytes is replaced.
    s.programVersion = 9.0f;
    memset(s.formatVersion, 'x', sizeof s.formatVersion);
    memset(s.padding0, 0xEE, sizeof s.padding0);
    memset(s.reserved0, 0xEE, sizeof s.reserved0);
    memset(s.reserved1, 0xEE, sizeof s.reserved1);
    s.padding1 = 0xEE;
    ASSERT_TRUE(WriteSettings(nullptr));
    EXPECT_TRUE(PlatformMessageBoxes().empty());

    std::vector<uint8_t> expected(726, 0);
    std::string header;
    ASSERT_TRUE(
        TextUtf8ToCp932("このﾌｧｲﾙは特殊設定ﾌｧｲﾙです。一切の変更を行わずに、直ちにこのﾌｧｲﾙを閉じて下さい。", &header));
    ASSERT_EQ(header.size(), 80u);
    memcpy(&expected[0], header.data(), 80);
    expected[80] = 0x1A;
    const uint8_t version[] = {0xCD, 0xCC, 0xCC, 0x3F};
    memcpy(&expected[82], version, 4);
    expected[86] = 0;                  // playMusic
    expected[90] = 97;                 // snowAmount
    memcpy(&expected[94], "0801", 5);  // formatVersion and its zero byte
    memcpy(&expected[99], s.midiPath, strlen(s.midiPath));
    expected[355] = 1;  // showFrameRate
    memcpy(&expected[420], s.picturePath, strlen(s.picturePath));
    const uint8_t fall[] = {0xFD, 0xFF, 0xFF, 0xFF};  // -3
    memcpy(&expected[714], fall, 4);
    expected[718] = 100;  // drawWait
    expected[722] = 12;   // accumulation

    std::vector<uint8_t> got = ReadFixtureFile(iniPath());
    ASSERT_EQ(got.size(), expected.size()) << "file length";
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(got[i], expected[i]) << "byte " << i << ": expected " << Hex(expected, i, 1) << "got "
                                       << Hex(got, i, 1) << "(around: " << Hex(got, i > 4 ? i - 4 : 0, 9) << ")";
    // The record in memory carries what was written.
    EXPECT_EQ(memcmp(&s, &got[82], sizeof s), 0);
}

TEST_F(SettingsFile, ReadBackRestoresEveryField) {
    FillNamedFields(&saverState.settings);
    ASSERT_TRUE(WriteSettings(nullptr));
    SaverSettings written = saverState.settings;
    saverState = SaverState{};
    ASSERT_TRUE(ReadSettings(nullptr));
    EXPECT_EQ(memcmp(&saverState.settings, &written, sizeof written), 0);
    EXPECT_STREQ(saverState.settings.midiPath, "C:\\MUSIC\\\x89\xb9\x8a\x79.MID");
    EXPECT_EQ(saverState.settings.fallSpeed, -3);
    EXPECT_TRUE(PlatformMessageBoxes().empty());
}

TEST_F(SettingsFile, MissingFileGivesDefaults) {
    SaverSettings& s = saverState.settings;
    FillNamedFields(&s);
    memset(s.reserved0, 0xEE, sizeof s.reserved0);
    memset(s.reserved1, 0xEE, sizeof s.reserved1);
    s.programVersion = 2.5f;
    EXPECT_FALSE(ReadSettings(nullptr));
    EXPECT_TRUE(PlatformMessageBoxes().empty());
    EXPECT_EQ(s.playMusic, 1);
    EXPECT_EQ(s.snowAmount, 50);
    EXPECT_EQ(s.fallSpeed, 50);
    EXPECT_EQ(s.drawWait, 0u);
    EXPECT_EQ(s.accumulation, 75);
    EXPECT_EQ(s.showFrameRate, 0);
    EXPECT_EQ(std::string(s.midiPath), windows.path() + "\\LANTERNA.MID");
    EXPECT_EQ(std::string(s.picturePath), windows.path() + "\\LANTERNA.BMP");
    EXPECT_EQ(std::vector<uint8_t>(s.reserved0, s.reserved0 + 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(std::vector<uint8_t>(s.reserved1, s.reserved1 + 37), std::vector<uint8_t>(37, 0));
    EXPECT_EQ(s.programVersion, 2.5f) << "fields the defaults do not name stay";
}

// Files that must be refused without a message and without changing anything.
TEST_F(SettingsFile, RefusedFilesChangeNothing) {
    std::vector<uint8_t> valid = validFile();
    struct Case {
        const char* what;
        size_t length;    // bytes kept from the valid file
        int versionByte;  // offset of a format-version byte to change, or -1
        uint8_t value;
    };
    const Case cases[] = {
        {"empty file", 0, -1, 0},
        {"header only", 82, -1, 0},
        {"one byte short of the header", 81, -1, 0},
        {"one byte short (725 bytes)", 725, -1, 0},
        {"format version 0802", 726, 97, '2'},
        {"format version 1801", 726, 94, '1'},
        {"format version without its zero byte", 726, 98, '1'},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(valid.begin(), valid.begin() + c.length);
        if (c.versionByte >= 0) bytes[c.versionByte] = c.value;
        WriteFixtureFile(iniPath(), bytes);
        saverState = SaverState{};
        memset(&saverState.settings, 0x5A, sizeof saverState.settings);
        SaverSettings before = saverState.settings;
        EXPECT_FALSE(ReadSettings(nullptr)) << c.what;
        EXPECT_EQ(memcmp(&saverState.settings, &before, sizeof before), 0) << c.what << ": the settings changed";
        EXPECT_TRUE(PlatformMessageBoxes().empty()) << c.what;
    }
}

// Only the record is examined: any header, and bytes after the record, pass.
TEST_F(SettingsFile, HeaderAndTrailingBytesAreNotExamined) {
    std::vector<uint8_t> valid = validFile();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> otherHeader = valid;
    memset(&otherHeader[0], 'Z', 82);
    std::vector<uint8_t> longer = valid;
    longer.insert(longer.end(), {1, 2, 3});
    for (const Case& c : {Case{"another header", otherHeader}, Case{"727 bytes", longer}}) {
        WriteFixtureFile(iniPath(), c.bytes);
        saverState = SaverState{};
        EXPECT_TRUE(ReadSettings(nullptr)) << c.what;
        EXPECT_EQ(memcmp(&saverState.settings, &valid[82], 644), 0) << c.what;
    }
}

TEST_F(SettingsFile, PathWithoutZeroByteIsItsFirst255Characters) {
    std::vector<uint8_t> bytes = validFile();
    memset(&bytes[82 + 17], 'm', 256);
    memset(&bytes[82 + 338], 'p', 256);
    WriteFixtureFile(iniPath(), bytes);
    ASSERT_TRUE(ReadSettings(nullptr));
    EXPECT_EQ(std::string(saverState.settings.midiPath), std::string(255, 'm'));
    EXPECT_EQ(std::string(saverState.settings.picturePath), std::string(255, 'p'));
    EXPECT_EQ(saverState.settings.showFrameRate, 1) << "the byte after midiPath is its own field";
}

// The layer matches names without case: a file written on Windows as
// LANTERNA.INI is read, and replaced in place rather than beside.
TEST_F(SettingsFile, FileNamedInAnotherCaseIsReadAndReplaced) {
    std::vector<uint8_t> bytes = validFile();
    ASSERT_EQ(rename(iniPath().c_str(), windows.file("LANTERNA.INI").c_str()), 0);
    ASSERT_TRUE(ReadSettings(nullptr));
    EXPECT_EQ(saverState.settings.snowAmount, 97);
    saverState.settings.snowAmount = 3;
    ASSERT_TRUE(WriteSettings(nullptr));
    EXPECT_EQ(FolderEntries(windows.path()), std::vector<std::string>{"LANTERNA.INI"});
    EXPECT_EQ(ReadFixtureFile(windows.file("LANTERNA.INI"))[90], 3);
}

// The Windows directory's length against the limits it is asked with: 244
// bytes for the defaults' paths, 245 for the settings file. A default path
// that cannot hold the directory keeps only the file's name.
TEST_F(SettingsFile, WindowsDirectoryLimits) {
    struct Case {
        size_t length;
        bool defaultsHaveDirectory;
        bool settingsFileUsable;
    };
    const Case cases[] = {
        {242, true, true},   // + "\LANTERNA.MID" = 255 characters: fits
        {243, false, true},  // fits the limit, but the path would need 257 bytes
        {244, false, true},
        {245, false, false},  // System Error 10
    };
    for (const Case& c : cases) {
        std::string folder = windows.path() + "/";
        folder += std::string(c.length - folder.size(), 'w');
        ASSERT_EQ(folder.size(), c.length);
        setenv("LANTERNA_WINDIR", folder.c_str(), 1);
        PlatformClearMessageBoxes();
        saverState = SaverState{};

        SetDefaultSettings();
        std::string midi = saverState.settings.midiPath;
        EXPECT_EQ(midi, c.defaultsHaveDirectory ? folder + "\\LANTERNA.MID" : "\\LANTERNA.MID") << c.length;
        EXPECT_EQ(strlen(saverState.settings.picturePath), c.defaultsHaveDirectory ? c.length + 13 : 13);

        BOOL written = WriteSettings(nullptr);
        BOOL read = ReadSettings(nullptr);
        EXPECT_EQ(written != 0, c.settingsFileUsable) << c.length;
        EXPECT_EQ(read != 0, c.settingsFileUsable) << c.length;
        if (c.settingsFileUsable) {
            EXPECT_TRUE(PlatformMessageBoxes().empty()) << c.length;
        } else {
            EXPECT_EQ(PlatformMessageBoxes(), (std::vector<std::string>{SystemErrorBox(10), SystemErrorBox(10)}))
                << c.length;
        }
    }
}

// Each failed write shows its error and leaves what was on disk alone, with
// no temporary file left beside it.
TEST_F(SettingsFile, FailedWritesKeepTheOldFile) {
    std::vector<uint8_t> old = validFile();
    WriteFixtureFile(iniPath(), old);
    saverState.settings.snowAmount = 1;

    // A full disk: the bytes cannot all be written.
    WithFileSizeLimit(100, [] { EXPECT_FALSE(WriteSettings(nullptr)); });
    EXPECT_EQ(PlatformMessageBoxes(), std::vector<std::string>{SystemErrorBox(12)});
    EXPECT_EQ(ReadFixtureFile(iniPath()), old);
    EXPECT_EQ(FolderEntries(windows.path()), std::vector<std::string>{"Lanterna.ini"});

    // The name is taken by a folder: the new file cannot take its place.
    PlatformClearMessageBoxes();
    ASSERT_EQ(unlink(iniPath().c_str()), 0);
    ASSERT_EQ(mkdir(iniPath().c_str(), 0755), 0);
    EXPECT_FALSE(WriteSettings(nullptr));
    EXPECT_EQ(PlatformMessageBoxes(), std::vector<std::string>{SystemErrorBox(11)});
    EXPECT_EQ(FolderEntries(windows.path()), std::vector<std::string>{"Lanterna.ini"});
    struct stat info;
    ASSERT_EQ(stat(iniPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(SettingsFile, WindowsDirectoryThatIsAFileCannotTakeTheSettings) {
    std::string notAFolder = windows.file("plain");
    WriteFixtureFile(notAFolder, {1, 2, 3});
    setenv("LANTERNA_WINDIR", notAFolder.c_str(), 1);
    EXPECT_FALSE(WriteSettings(nullptr));
    EXPECT_EQ(PlatformMessageBoxes(), std::vector<std::string>{SystemErrorBox(11)});
    EXPECT_EQ(ReadFixtureFile(notAFolder), (std::vector<uint8_t>{1, 2, 3}));
}

// The settings are written only into a plain file the system could write:
// a read-only file, a special file (straight or through a link) and a
// dangling link are refused as a file that cannot be created, and each is
// left exactly as it was. Reading such a path never blocks.
TEST_F(SettingsFile, OnlyWritablePlainFilesAreReplaced) {
    std::vector<uint8_t> old = validFile();
    struct Case {
        const char* what;
        bool asRoot;  // mknod needs root
        std::function<void(const std::string& ini)> plant;
    };
    const Case cases[] = {
        {"read-only 0400", false,
         [&](const std::string& ini) {
             WriteFixtureFile(ini, old);
             chmod(ini.c_str(), 0400);
         }},
        {"read-only 0444", false,
         [&](const std::string& ini) {
             WriteFixtureFile(ini, old);
             chmod(ini.c_str(), 0444);
         }},
        {"a FIFO", false, [](const std::string& ini) { mkfifo(ini.c_str(), 0644); }},
        {"a link to a FIFO", false,
         [&](const std::string& ini) {
             mkfifo(windows.file("fifo").c_str(), 0644);
             symlink("fifo", ini.c_str());
         }},
        {"a link to a device", true,
         [&](const std::string& ini) {
             EXPECT_EQ(mknod(windows.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             symlink("null", ini.c_str());
         }},
        {"a dangling link", false, [&](const std::string& ini) { symlink("nowhere.ini", ini.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && geteuid() != 0) continue;
        for (const std::string& name : FolderEntries(windows.path())) unlink(windows.file(name).c_str());
        PlatformClearMessageBoxes();
        c.plant(iniPath());
        std::vector<std::string> entries = FolderEntries(windows.path());
        struct stat before, after;
        ASSERT_EQ(lstat(iniPath().c_str(), &before), 0);
        int status = ExitOfChild(20, [] {
            SetDefaultSettings();
            ReadSettings(nullptr);
            saverState.settings.snowAmount = 1;
            bool refused = !WriteSettings(nullptr);
            return refused && PlatformMessageBoxes() == std::vector<std::string>{SystemErrorBox(11)} ? 0 : 1;
        });
        ASSERT_EQ(status, 0) << (status < 0 ? "hung" : "not refused with System Error 11");
        ASSERT_EQ(lstat(iniPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(ReadFixtureFile(iniPath()), old);
        }
        EXPECT_EQ(FolderEntries(windows.path()), entries) << "a file was made or left";
    }
}

}  // namespace

namespace {

// A writable Lanterna.ini in a folder the user may not write: no temporary
// can be made beside it, so it is written in place, as the system would.
TEST_F(SettingsFile, AWritableFileInAFolderThatIsNotIsWrittenInPlace) {
    std::vector<uint8_t> old = validFile();
    ASSERT_EQ(chmod(iniPath().c_str(), 0666), 0);
    ASSERT_EQ(chmod(windows.path().c_str(), 0555), 0);
    struct stat before, after;
    ASSERT_EQ(stat(iniPath().c_str(), &before), 0);
    int status = ExitOfChild(20, [] {
        // Root may write any folder: the write is made as nobody.
        if (geteuid() == 0 && setuid(65534) != 0) return 2;
        SetDefaultSettings();
        ReadSettings(nullptr);
        saverState.settings.snowAmount = 33;
        return WriteSettings(nullptr) && PlatformMessageBoxes().empty() ? 0 : 1;
    });
    chmod(windows.path().c_str(), 0700);
    ASSERT_EQ(status, 0) << (status == 1 ? "not written, or a message shown" : "the child failed");
    ASSERT_EQ(stat(iniPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    std::vector<uint8_t> bytes = ReadFixtureFile(iniPath());
    ASSERT_EQ(bytes.size(), old.size());
    SaverSettings s;
    memcpy(&s, bytes.data() + kSettingsHeaderSize, sizeof s);
    EXPECT_EQ(s.snowAmount, 33);
    EXPECT_EQ(FolderEntries(windows.path()), std::vector<std::string>{"Lanterna.ini"});
}

}  // namespace

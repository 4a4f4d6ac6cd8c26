// Files: how a layer path finds its file, sharing, short reads, errors.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kernel_test_support.h"
#include "support/file_fixture.h"
#include "platform/kernel/kernel_file.h"
#include "platform/win32/win32_kernel.h"

namespace {

// Runs OpenFile and the calls on its handles against real files in a temporary folder, and mostly
// checks the outcome through TempDir's plain C++ streams, so the layer is not its own witness. The
// fixture remembers the working directory and points LANTERNA_WINDIR at a "windows" folder under
// that root before each test. Tests may change directory freely, since TearDown goes back. ReadAll
// folds a failed open into the text "<error N>", which lets a table compare contents and errors
// alike.
class Files : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        // Only the path is set here. The folder exists just in the tests that write into it, so
        // elsewhere the Windows directory is a missing one.
        windir_ = std::make_unique<ScopedEnv>("LANTERNA_WINDIR", (root / "windows").c_str());
    }
    // The change back must come before the root member is destroyed, which happens after TearDown.
    // A process left standing in a removed folder would make getcwd fail in the next SetUp.
    void TearDown() override {
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
        KernelTest::TearDown();
    }
    // Opens, reads everything, closes.
    std::string ReadAll(const std::string& path) {
        OFSTRUCT info;
        HFILE f = OpenFile(path.c_str(), &info, OF_READ);
        if (f == HFILE_ERROR) return "<error " + std::to_string(GetLastError()) + ">";
        // There is a single read and no loop, so files read this way have to stay within 256
        // bytes.
        char buffer[256];
        long n = _hread(f, buffer, sizeof buffer);
        _lclose(f);
        // HFILE_ERROR is negative and would become a huge length, so a failed read comes back as
        // an empty string.
        return std::string(buffer, n > 0 ? n : 0);
    }
    // Declared before windir_ and so destroyed after it: the variable is put back before the
    // folder it names is deleted.
    TempDir root;
    std::string oldCwd_;
    std::unique_ptr<ScopedEnv> windir_;
};

// "ソ" is 0x83 0x5C in CP932: its second byte is the byte of '\'.
const char kSoCp932[] = "\x83\x5c";
// The same character in UTF-8. Tests hand the CP932 form to the layer and use this one for the
// name on disk.
const char kSoUtf8[] = "\xe3\x82\xbd";

// Paths arrive in CP932, match without regard to case, and take either slash. The katakana name
// fails if 0x5C is split off as a separator without looking at the lead byte before it. Among the
// errors, 2 means the folder was found but not the file, 3 means a folder on the way is missing or
// is a file, and 123 means the bytes do not decode.
TEST_F(Files, LayerPathsFindTheirFiles) {
    root.Write("Data/LANTERNA.DAR", "dar");
    root.Write(std::string("Data/") + kSoUtf8 + ".txt", "katakana");
    root.Write("Data/lower.bmp", "lower");
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {root / "Data/LANTERNA.DAR", "dar"},
        {root / "data\\lanterna.dar", "dar"},
        {root / "DATA/Lanterna.Dar", "dar"},
        {root / "Data//LANTERNA.DAR", "dar"},
        {root / "Data/./LANTERNA.DAR", "dar"},
        {root / "Data/" + kSoCp932 + ".txt", "katakana"},
        {root / "Data\\" + kSoCp932 + ".TXT", "katakana"},
        {root / "Data/LOWER.BMP", "lower"},
        {root / "Data/missing.bmp", "<error 2>"},
        {root / "NoFolder/LANTERNA.DAR", "<error 3>"},
        {root / "Data/LANTERNA.DAR/inside", "<error 3>"},
        {root / "Data/\x83", "<error 123>"},  // a lead byte with nothing after it
        {"", "<error 3>"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadAll(c.path), c.expected) << "path " << c.path;
}

TEST_F(Files, CreatedNamesAreUtf8OnDisk) {
    std::string path = root / (std::string(kSoCp932) + "\\new.ini");
    // Writing this file makes the folder that OpenFile is to create in.
    root.Write(std::string(kSoUtf8) + "/keep", "");
    OFSTRUCT info;
    HFILE f = OpenFile(path.c_str(), &info, OF_CREATE | OF_WRITE);
    ASSERT_NE(f, HFILE_ERROR) << GetLastError();
    EXPECT_EQ(_hwrite(f, "abc", 3), 3);
    _lclose(f);
    EXPECT_EQ(root.Read(std::string(kSoUtf8) + "/new.ini"), "abc");
    // The 8 characters cut off are the backslash and "new.ini". Putting "/new.ini" back shows that
    // the reported path uses forward slashes even though the request had a backslash.
    EXPECT_EQ(std::string(info.szPathName), path.substr(0, path.size() - 8) + "/new.ini")
        << "szPathName is the file's path in CP932";
}

TEST_F(Files, ABareNameIsSoughtInTheCurrentThenTheWindowsDirectory) {
    root.Write("cwd/HERE.TXT", "cwd");
    root.Write("windows/HERE.TXT", "windows");
    root.Write("windows/ONLYWIN.TXT", "windows only");
    // From here bare names start at cwd, while the root.Read calls keep working because they use
    // full paths.
    ASSERT_EQ(chdir((root / "cwd").c_str()), 0);
    EXPECT_EQ(ReadAll("here.txt"), "cwd");
    EXPECT_EQ(ReadAll("OnlyWin.txt"), "windows only");
    EXPECT_EQ(ReadAll("nowhere.txt"), "<error 2>");

    // Creating a bare name makes it in the current directory and leaves the
    // Windows directory's file of that name alone.
    OFSTRUCT info;
    HFILE f = OpenFile("ONLYWIN.TXT", &info, OF_CREATE | OF_WRITE);
    ASSERT_NE(f, HFILE_ERROR);
    _lclose(f);
    EXPECT_EQ(root.Read("windows/ONLYWIN.TXT"), "windows only");
    EXPECT_EQ(root.Read("cwd/ONLYWIN.TXT"), "");
}

TEST_F(Files, ABareNameFallsBackToTheProgramsDirectory) {
    // This test program's own folder holds the program.
    char exe[4096];
    // readlink writes no terminator, so the strings below are built from n and not from the buffer
    // alone.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string name = std::string(exe, n).substr(std::string(exe, n).find_last_of('/') + 1);
    // The root is empty and has no "windows" folder in this test, so neither of the earlier places
    // can supply the name.
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    OFSTRUCT info;
    // OF_EXIST only tests for the file and leaves nothing open, so there is no handle to close.
    EXPECT_NE(OpenFile(name.c_str(), &info, OF_EXIST), HFILE_ERROR) << name;
}

TEST_F(Files, ShortReadAtTheEnd) {
    root.Write("ten.bin", "0123456789");
    OFSTRUCT info;
    HFILE f = OpenFile((root / "ten.bin").c_str(), &info, OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(f, HFILE_ERROR);
    // A seek returns the new position counted from the start, so seeking to the end also yields
    // the length, 10.
    EXPECT_EQ(_llseek(f, 0, FILE_END), 10);
    EXPECT_EQ(_llseek(f, 6, FILE_BEGIN), 6);
    // Zeroed so that the four bytes read below are followed by a terminator for the string
    // comparison.
    char buffer[16] = {};
    EXPECT_EQ(_hread(f, buffer, 16), 4) << "only four bytes were left";
    EXPECT_STREQ(buffer, "6789");
    EXPECT_EQ(_hread(f, buffer, 16), 0);
    // The reads left the position at 10, so 3 back is 7. The next seek would land at 7 - 20 = -13
    // and is refused.
    EXPECT_EQ(_llseek(f, -3, FILE_CURRENT), 7);
    EXPECT_EQ(_llseek(f, -20, FILE_CURRENT), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(_llseek(f, 0, FILE_CURRENT), 7) << "a refused seek does not move";
    EXPECT_EQ(_hwrite(f, "x", 1), HFILE_ERROR) << "opened for reading";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(_lclose(f), HFILE_ERROR) << "closed twice";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(_hread(f, buffer, 1), HFILE_ERROR);
    EXPECT_EQ(root.Read("ten.bin"), "0123456789");
}

// Two OpenFile styles, the second tried while the first file is still open, and whether that
// second open should succeed.
struct ShareCase {
    const char* what;
    UINT first, second;
    bool secondOpens;
};

// The check runs both ways: the first open's sharing mode limits what the second may do, and the
// second's mode must also accept the access the first already has. That is why a deny-write reader
// is refused after a writer as well as before one.
TEST_F(Files, SharingModesAmongThisProcesssFiles) {
    const ShareCase cases[] = {
        {"deny-write reader, then a writer", OF_READ | OF_SHARE_DENY_WRITE, OF_WRITE, false},
        {"deny-write reader, then a reader", OF_READ | OF_SHARE_DENY_WRITE, OF_READ, true},
        {"deny-write reader, then another", OF_READ | OF_SHARE_DENY_WRITE, OF_READ | OF_SHARE_DENY_WRITE, true},
        {"writer, then a deny-write reader", OF_READWRITE, OF_READ | OF_SHARE_DENY_WRITE, false},
        {"deny-write reader, then a creator", OF_READ | OF_SHARE_DENY_WRITE, OF_CREATE | OF_WRITE, false},
        {"exclusive, then a reader", OF_READ | OF_SHARE_EXCLUSIVE, OF_READ, false},
        {"deny-read writer, then a reader", OF_WRITE | OF_SHARE_DENY_READ, OF_READ, false},
        {"deny-none writer, then a writer", OF_WRITE | OF_SHARE_DENY_NONE, OF_WRITE, true},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew each round, because the creator case empties the file when its last open
        // succeeds.
        root.Write("shared.dat", "precious");
        OFSTRUCT a, b;
        // Opened under another spelling than the second open uses, so sharing has to be kept by
        // the file found and not by the path text.
        HFILE first = OpenFile((root / "SHARED.DAT").c_str(), &a, c.first);
        ASSERT_NE(first, HFILE_ERROR);
        HFILE second = OpenFile((root / "shared.dat").c_str(), &b, c.second);
        if (c.secondOpens) {
            EXPECT_NE(second, HFILE_ERROR);
            _lclose(second);
        } else {
            EXPECT_EQ(second, HFILE_ERROR);
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
            EXPECT_EQ(b.nErrCode, ERROR_SHARING_VIOLATION);
        }
        _lclose(first);
        // This has to be looked at before the reopening below, which truncates the file when the
        // style has OF_CREATE.
        if (!c.secondOpens) {
            EXPECT_EQ(root.Read("shared.dat"), "precious") << "a refused open truncates nothing";
        }
        HFILE again = OpenFile((root / "shared.dat").c_str(), &b, c.second);
        EXPECT_NE(again, HFILE_ERROR) << "once the first is closed";
        _lclose(again);
    }
}

TEST_F(Files, OfstructAndExistence) {
    root.Write("there.txt", "x");
    OFSTRUCT info;
    // Filled with junk so that a field the call fails to set cannot pass for a zero.
    memset(&info, 0x55, sizeof info);
    EXPECT_NE(OpenFile((root / "THERE.TXT").c_str(), &info, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(info.cBytes, sizeof(OFSTRUCT));
    EXPECT_EQ(info.nErrCode, 0);
    // The name comes back as it is spelled on disk, not as THERE.TXT was asked for.
    EXPECT_EQ(std::string(info.szPathName), root / "there.txt");
    EXPECT_EQ(OpenFile((root / "gone.txt").c_str(), &info, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenFile(root.path().c_str(), &info, OF_READ), HFILE_ERROR) << "a folder is not a file";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);

    // A path longer than szPathName is cut there, terminated.
    std::string deep = root.path();
    // Ten parts of 8 characters and four of 9 add 116 to the root's 25. With "/f.txt" that makes
    // 147, past the 127 that fit beside the terminator.
    for (int i = 0; i < 14; i++) deep += "/folder" + std::to_string(i);
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "/f.txt") << "deep";
    EXPECT_NE(OpenFile((deep + "/f.txt").c_str(), &info, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(strlen(info.szPathName), (size_t)OFS_MAXPATHNAME - 1);
    // Only the reported name is cut; opening still works on the whole path.
    EXPECT_EQ(ReadAll(deep + "/F.TXT"), "deep");
}

// A refused style must fail before it touches the file, hence the look at its contents afterwards.
TEST_F(Files, UnsupportedStylesAreRefusedByName) {
    root.Write("a.txt", "keep");
    OFSTRUCT info;
    const UINT kOfDelete = 0x0200;
    EXPECT_EQ(OpenFile((root / "a.txt").c_str(), &info, kOfDelete), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(root.Read("a.txt"), "keep");
}

// Only plain files open, and what is not one is told without blocking on
// it: a FIFO with no other end would hold open() until a writer came.
TEST_F(Files, WhatIsNoPlainFileIsRefusedWithoutWaiting) {
    root.Write("plain.txt", "x");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((root / "folder").c_str(), 0755), 0);
    struct Case {
        const char* name;
        UINT style;
        DWORD error;  // 0: opens
    } cases[] = {
        {"plain.txt", OF_READ, 0},
        {"fifo", OF_READ, ERROR_ACCESS_DENIED},
        {"fifo", OF_WRITE, ERROR_ACCESS_DENIED},
        {"fifo", OF_READWRITE, ERROR_ACCESS_DENIED},
        {"fifo", OF_CREATE, ERROR_ACCESS_DENIED},
        {"folder", OF_READ, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " style " << c.style);
        std::string path = root / c.name;
        // Each open runs in a child process, since one that blocked would hold up the whole test
        // program. The child returns 0 for the expected outcome, 1 for an open that should have
        // failed and 2 for the wrong error; a negative status is taken as a wait.
        int status = ExitOfChild(20, [&] {
            OFSTRUCT info;
            HFILE f = OpenFile(path.c_str(), &info, c.style);
            if (f != HFILE_ERROR) return c.error == 0 ? 0 : 1;
            return GetLastError() == c.error ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << (status < 0 ? "OpenFile waited on it" : "not the expected result");
    }
    // The reader every user's file goes through, and its whole-file read.
    struct ReadCase {
        const char* name;
        size_t limit;
        int error;  // 0: reads "x"
    } reads[] = {
        {"plain.txt", SIZE_MAX, 0}, {"plain.txt", 1, 0},          {"plain.txt", 0, EFBIG},
        {"fifo", SIZE_MAX, ENODEV}, {"folder", SIZE_MAX, EISDIR}, {"missing", SIZE_MAX, ENOENT},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(testing::Message() << c.name << " limit " << c.limit);
        std::string path = root / c.name;
        int status = ExitOfChild(20, [&] {
            std::vector<uint8_t> bytes;
            int error = 0;
            bool read = PlatformReadFile(path, &bytes, &error, c.limit);
            if (read) return c.error == 0 && bytes == std::vector<uint8_t>{'x'} ? 0 : 1;
            // A failed read must also leave the output vector empty, not partly filled.
            return error == c.error && bytes.empty() ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << (status < 0 ? "the read waited on it" : "not the expected result");
    }
    EXPECT_EQ(PlatformReadProblem(ENODEV), "not a plain file");
    struct stat info;
    ASSERT_EQ(lstat((root / "fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "creating must not replace it";
}

}  // namespace

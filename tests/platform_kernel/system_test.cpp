// Version, error mode, the Windows directory, and PlatformReset.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <functional>

#include "kernel_test_support.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/hosts/headless/host_headless_dialog.h"
#include "platform/kernel/kernel_file.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_scrnsave.h"
#include "support/reset_all.h"

namespace {

using System = KernelTest;

// GetVersion packs the major version in the low byte, the minor in the next and the build in the
// high word: 0x05650004 reads as 4, 0 and 0x0565, which is build 1381. A clear top bit marks the
// NT line.
TEST_F(System, VersionIsNt4UntilToldOtherwise) {
    DWORD v = GetVersion();
    EXPECT_EQ(v, 0x05650004u);
    EXPECT_EQ(v & 0x80000000u, 0u) << "the NT line";
    EXPECT_EQ(LOBYTE(v), 4) << "major version";
    // Here the top bit is set, the low byte is 3 and the next is 0x0A, so the version reads as
    // 3.10. The value is handed back as it was given, with no check or change.
    PlatformSetVersion(0x80000A03);  // Windows 3.1 with the 32-bit extension
    EXPECT_EQ(GetVersion(), 0x80000A03u);
    // The override belongs to the process, so the reset has to bring the default back or later
    // tests would see the wrong version.
    ResetAll();
    EXPECT_EQ(GetVersion(), 0x05650004u);
}

// SetErrorMode returns the mode it replaces. The second call therefore reads what the first one
// stored and at the same time puts the mode back to 0.
TEST_F(System, ErrorModeGivesThePreviousOne) {
    EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), 0u);
    EXPECT_EQ(SetErrorMode(0), (UINT)SEM_NOOPENFILEERRORBOX);
}

// LANTERNA_WINDIR wins and is used as it is; then XDG_DATA_HOME and at last HOME, each with its
// own tail added. A variable that is set but empty counts as unset, which the third and fifth rows
// show.
TEST_F(System, WindowsDirectoryFromTheEnvironmentMadeOnFirstUse) {
    TempDir dir;
    struct Case {
        const char* windir;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"W/x/", "X", "H", "W/x"},
        {nullptr, "X/data", "H", "X/data/lanterna"},
        {"", "X/data", "H", "X/data/lanterna"},
        {nullptr, nullptr, "H", "H/.local/share/lanterna"},
        {nullptr, "", "H", "H/.local/share/lanterna"},
    };
    // Only the home folder exists beforehand. W and X do not, so the call has to make missing
    // parents as well, as in W and then W/x.
    std::filesystem::create_directory(dir / "H");
    for (const Case& c : cases) {
        // Puts a relative name below the temporary folder but leaves an empty one empty, since a
        // prefix would turn the set-but-empty rows into ordinary ones. Null becomes empty too; the
        // lines below look at the original pointer to keep unset and empty apart.
        auto under = [&](const char* p) { return p && *p ? std::string(dir / p) : std::string(p ? p : ""); };
        std::string windir = under(c.windir), xdg = under(c.xdg), home = under(c.home);
        ScopedEnv a("LANTERNA_WINDIR", c.windir ? windir.c_str() : nullptr);
        ScopedEnv b("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
        ScopedEnv h("HOME", home.c_str());
        // The first row sets W/x/ and expects W/x, so the trailing slash has to go.
        std::string expected = dir / c.expected;
        char buffer[512];
        UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), expected);
        // The returned length leaves out the terminator.
        EXPECT_EQ(n, expected.size());
        struct stat st;
        // The temporary folder lasts for the whole loop, so rows with the same expected path, such
        // as the second and third, also show that a folder already there is accepted.
        EXPECT_TRUE(stat(expected.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << expected << " was made";
    }
}

// Relative folders in the environment would be made under whatever the
// current folder is, and a missing home would be made by root: neither is.
TEST_F(System, WindowsDirectoryIsNeverMadeUnderTheCurrentFolderNorInAMissingHome) {
    TempDir dir;
    std::filesystem::create_directory(dir / "work");
    std::filesystem::create_directory(dir / "home");
    // The login home from the password database is what a relative or empty HOME falls back to.
    // goneData must outlive the table, because its last row keeps a pointer into this string.
    const std::string login = getpwuid(getuid())->pw_dir, goneData = dir / "gone/data";
    struct Case {
        const char* xdg;
        std::string home;
        std::string expected;  // the Windows directory
        // Whether the folder is on disk afterwards. It is looked at only in rows whose expected
        // path lies below the temporary folder.
        bool made;
    } cases[] = {
        {"data", dir / "home", dir / "home/.local/share/lanterna", true},
        {"./data/", dir / "home", dir / "home/.local/share/lanterna", true},
        {nullptr, "home", login + "/.local/share/lanterna", false},
        {"data", "", login + "/.local/share/lanterna", false},
        {nullptr, dir / "gone", dir / "gone/.local/share/lanterna", false},
        {nullptr, dir / "gone/", dir / "gone/.local/share/lanterna", false},
        {goneData.c_str(), dir / "home", dir / "gone/data/lanterna", true},
    };
    // The current folder belongs to the whole process, so it is saved here and put back after the
    // loop. Working from an empty folder makes anything created by a relative path show up.
    std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(dir / "work");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + ", " + c.home);
        ScopedEnv a("LANTERNA_WINDIR", nullptr);
        ScopedEnv b("XDG_DATA_HOME", c.xdg);
        ScopedEnv h("HOME", c.home.c_str());
        // Rows that end in the login home stop at this comparison of paths; GetWindowsDirectoryA,
        // which makes folders, is not called for them.
        EXPECT_EQ(PlatformWindowsDirectoryOnDisk(), c.expected);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the expected path begins with the temporary folder.
        if (c.expected.rfind(dir.path(), 0) == 0) {  // never the real home
            char buffer[512];
            GetWindowsDirectoryA(buffer, sizeof buffer);
            EXPECT_EQ(std::string(buffer), c.expected);
            struct stat st;
            EXPECT_EQ(stat(c.expected.c_str(), &st) == 0 && S_ISDIR(st.st_mode), c.made) << c.expected;
            if (c.made) {
                // The mask drops the file type and keeps the permission and special bits, so a
                // set-group or sticky bit would fail the comparison as well.
                EXPECT_EQ(st.st_mode & 07777, 0755u);
            }
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir / "work")) << "made under the current folder";
        // This holds in the last row too, where gone/data is made: missing parents are created for
        // XDG_DATA_HOME but not for a home.
        EXPECT_FALSE(std::filesystem::exists(dir / "gone/.local")) << "made in a missing home";
        // Each row has to start with nothing made. The home folder itself stays because its rows
        // need one that exists, while gone must be missing again.
        std::filesystem::remove_all(dir / "home/.local");
        std::filesystem::remove_all(dir / "gone");
    }
    std::filesystem::current_path(saved);
}

// A result below the size passed in means success and leaves out the terminator; a larger one is
// the size needed and counts it. For a path of 20 bytes, size 20 gives 21 and size 21 gives 20.
TEST_F(System, WindowsDirectoryInASmallBufferGivesTheSizeNeeded) {
    TempDir dir;
    ScopedEnv windir("LANTERNA_WINDIR", dir.path().c_str());
    UINT length = (UINT)dir.path().size();
    char buffer[512];
    // The fill makes a partial write visible: a call that fails must leave the first byte as Z.
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, length), length + 1) << "no room for the terminator";
    EXPECT_EQ(buffer[0], 'Z') << "nothing written";
    EXPECT_EQ(GetWindowsDirectoryA(nullptr, 0), length + 1);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, length + 1), length);
    EXPECT_EQ(std::string(buffer), dir.path());
}

// The three UTF-8 bytes of the name come back as the two bytes 90 E1. Only the answer is
// converted; the folder on disk keeps its UTF-8 name, which the last check looks for.
TEST_F(System, WindowsDirectoryWithAJapaneseNameIsCp932) {
    TempDir dir;
    std::string utf8 = dir / "\xe9\x9b\xaa";  // 雪
    ScopedEnv windir("LANTERNA_WINDIR", utf8.c_str());
    char buffer[512];
    GetWindowsDirectoryA(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), dir / "\x90\xe1");
    EXPECT_TRUE(std::filesystem::is_directory(utf8));
}

TEST_F(System, CurrentDirectoryIsCp932AndAskedForWithTheSizeItNeeds) {
    TempDir dir;
    std::filesystem::path saved = std::filesystem::current_path();
    struct Case {
        const char* folder;  // UTF-8, made below the temporary folder
        const char* shown;   // what GetCurrentDirectoryA gives after the folder's path, or null for nothing
    } cases[] = {
        {"plain", "/plain"},
        {"\xe9\x9b\xaa", "/\x90\xe1"},  // 雪
        {"\xf0\x9f\x98\x80", nullptr},  // no CP932 spelling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::filesystem::create_directory(dir / c.folder);
        std::filesystem::current_path(dir / c.folder);
        char buffer[512];
        memset(buffer, 'Z', sizeof buffer);
        // A name that cannot be spelled in CP932 gives 0 with an error code and no substitute
        // characters, as a changed path would lead to another folder.
        if (!c.shown) {
            EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
            continue;
        }
        std::string expected = dir.path() + c.shown;
        // Counted in CP932 bytes, not in those on disk: the Japanese folder adds three here, the
        // slash and two bytes, where UTF-8 takes four.
        DWORD length = (DWORD)expected.size();
        EXPECT_EQ(GetCurrentDirectoryA(length, buffer), length + 1) << "no room for the terminator";
        EXPECT_EQ(buffer[0], 'Z') << "nothing written";
        EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);
        EXPECT_EQ(GetCurrentDirectoryA(length + 1, buffer), length);
        EXPECT_EQ(std::string(buffer), expected);
    }
    std::filesystem::current_path(saved);
}

// One reset reaches every part and host, whether or not the part was used
// since the last one: each row leaves something behind in one of them.
TEST_F(System, PlatformResetPutsEveryPartAndHostBack) {
    struct Case {
        const char* part;
        std::function<void()> leave;
        std::function<bool()> back;  // true once the part is at its start again
    };
    // Declared outside the table because the window row's two functions share them by reference:
    // one stores the handle and the other asks whether that window is gone.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ResetTest";
    HWND window = nullptr;
    const Case cases[] = {
        {"kernel error", [] { SetLastError(5); }, [] { return GetLastError() == 0; }},
        {"kernel clock", [] { PlatformAdvanceClock(1000); }, [] { return GetTickCount() == 5000000u; }},
        {"user windows",
         [&] {
             RegisterClassA(&wc);
             window = CreateWindowExA(0, "ResetTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
         },
         [&] { return window && !IsWindow(window); }},
        {"message boxes",
         [] {
             // Standard error is captured and dropped so that the box's text stays out of the test
             // output.
             testing::internal::CaptureStderr();
             MessageBoxA(nullptr, "t", "c", MB_OK);
             testing::internal::GetCapturedStderr();
         },
         [] { return PlatformMessageBoxes().empty(); }},
        {"gdi", [] { PlatformFailBitmapAllocation(1); },
         [] {
             // A failure that is still armed cannot be read back, so the check makes a bitmap:
             // null would mean that the reset left it armed. The bitmap is deleted again at once.
             HBITMAP b = CreateBitmap(1, 1, 1, 8, nullptr);
             return b && DeleteObject(b);
         }},
        {"screen-saver library", [] { hMainWindow = (HWND)(intptr_t)42; }, [] { return hMainWindow == nullptr; }},
        {"music player", [] { KBGMSetPlayer(&KBGMPlayerNone); },
         [] { return KBGMCurrentPlayer() != &KBGMPlayerNone; }},
        {"headless host",
         [] {
             HeadlessQueue(HostEvent{HostEvent::KeyDown, 'A', 0, 0, 0});
         },
         [] { return HeadlessPendingEvents() == 0; }},
        {"headless dialogs", [] { HeadlessDialogClick(1); },
         [] { return HeadlessLastDialog().controls.empty() && HeadlessFileRequests().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        // The reset runs between leaving and checking in every row, so no row starts with what an
        // earlier one left.
        c.leave();
        PlatformReset();
        EXPECT_TRUE(c.back()) << c.part << " kept what the case left";
    }
}

}  // namespace

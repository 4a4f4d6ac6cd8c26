// Version, error mode, last error, the clock, the Windows directory.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/host.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/kernel_reset.h"
#include "platform/kernel/kernel_text.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_lanterna.h"

namespace {

// The low word 0x0004 reads as major 4 in its low byte and minor 0 above it; 0x0565 is 1381.
constexpr DWORD kDefaultVersion = 0x05650004;  // NT 4.0, build 1381 in the high word's style

struct SystemState {
    DWORD version = kDefaultVersion;
    UINT errorMode = 0;
    // What tests set and advance, on top of the host's clock (any host's).
    int64_t tickOffset = 0;
    // Kept apart from tickOffset because PlatformSetTick overwrites that one, while the time in
    // seconds should move only by what was advanced.
    int64_t advancedMs = 0;
};

SystemState& State() {
    static SystemState state;
    return state;
}

// One per thread, so a failure on one thread does not disturb another's code, and
// KernelSystemReset clears only its caller's.
thread_local DWORD lastError = ERROR_SUCCESS;

// mkdir -p; true when the directory is there at the end.
bool MakeDirectories(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    // Parents are made first: "/a/b/c" goes back to "/a", then makes "/a/b" and "/a/b/c". The
    // recursion stops at a path whose only slash is the leading one, or that has none.
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
    // EEXIST counts as success because another process may have made the directory since the stat.
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

DWORD GetVersion(void) { return State().version; }
void PlatformSetVersion(DWORD version) { State().version = version; }

UINT SetErrorMode(UINT mode) {
    UINT previous = State().errorMode;
    State().errorMode = mode;
    return previous;
}

HANDLE GetCurrentProcess(void) { return (HANDLE)(intptr_t)-1; }

// The sum is made in 64 bits and then cut to 32, so it wraps past 0xFFFFFFFF as a tick count does.
DWORD GetTickCount(void) { return (DWORD)(HostCurrent()->tickCount() + State().tickOffset); }

// The division is on the running total, so two advances of 500 ms together add one second.
int64_t PlatformTimeSeconds(void) { return HostCurrent()->timeSeconds() + State().advancedMs / 1000; }

// The offset may be negative: tick 1000 with the host at 5000 stores -4000, and the count runs on
// from 1000. Earlier advances of the tick are replaced.
void PlatformSetTick(DWORD tick) { State().tickOffset = (int64_t)tick - (int64_t)HostCurrent()->tickCount(); }

void PlatformAdvanceClock(DWORD milliseconds) {
    State().tickOffset += milliseconds;
    State().advancedMs += milliseconds;
}

std::string PlatformHomeDirectory(void) {
    const char* variable = getenv("HOME");
    // A HOME that is unset, empty or relative is passed over for the user database.
    const passwd* user = variable && variable[0] == '/' ? nullptr : getpwuid(getuid());  // as the login records it
    std::string home = user ? (user->pw_dir ? user->pw_dir : "") : variable;
    if (home.empty() || home[0] != '/') return "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

// Gives the home directory when folder lies inside it and it does not exist as a directory,
// otherwise an empty string.
std::string PlatformMissingHomeOf(const std::string& folder) {
    const std::string home = PlatformHomeDirectory();
    // The added slash keeps "/home/me2" from counting as inside "/home/me". A home of "/" or none
    // is left out.
    if (home.size() <= 1 || folder.compare(0, home.size() + 1, home + "/") != 0) return "";
    struct stat st;
    return stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "" : home;
}

std::string PlatformWindowsDirectoryOnDisk(void) {
    std::string dir;
    const char* windir = getenv("LANTERNA_WINDIR");
    const char* xdg = getenv("XDG_DATA_HOME");
    // LANTERNA_WINDIR is taken as given, even if relative, while XDG_DATA_HOME counts only when
    // absolute. This function only works out the path and creates nothing.
    if (windir && *windir) {
        dir = windir;
    } else if (xdg && xdg[0] == '/') {
        dir = std::string(xdg) + "/lanterna";
    } else {
        std::string home = PlatformHomeDirectory();
        if (home.empty()) return "";
        // A root home is dropped here so that the path does not begin with two slashes.
        dir = (home == "/" ? "" : home) + "/.local/share/lanterna";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string KernelWindowsDirectory(void) {
    std::string dir = PlatformWindowsDirectoryOnDisk();
    // A missing home is not created as a side effect of making the folder below it. The path is
    // returned whether or not the directory could be made.
    if (!dir.empty() && PlatformMissingHomeOf(dir).empty()) MakeDirectories(dir);
    return dir;
}

std::string PlatformProgramDirectory(void) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink writes no terminator, so the length it returned sets the end of the string.
    std::string exe(path, n);
    size_t slash = exe.find_last_of('/');
    // For "/prog" the part before the slash would be empty, so the root is named outright.
    return slash == 0 ? "/" : exe.substr(0, slash);
}

bool KernelWindowsDirectoryShown(const std::string& utf8, std::string* cp932) {
    std::string back;
    // A backslash in a Unix name would read as a separator in a Windows path. The way back must
    // give the same bytes, which rules out characters that convert only to a lookalike.
    if (utf8.find('\\') == std::string::npos && TextUtf8ToCp932(utf8, cp932) && TextCp932ToUtf8(*cp932, &back) &&
        back == utf8)
        return true;
    *cp932 = kKernelWindowsStandIn;
    return false;
}

UINT GetWindowsDirectoryA(char* buffer, UINT size) {
    std::string cp932;
    KernelWindowsDirectoryShown(KernelWindowsDirectory(), &cp932);
    UINT length = (UINT)cp932.size();
    // A 10-byte path needs size 11. With size 10 nothing is written and 11 comes back, so a result
    // not below size means it did not fit.
    if (!buffer || size <= length) return length + 1;  // the size needed, terminator included
    memcpy(buffer, cp932.c_str(), length + 1);
    return length;
}

DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
    // With a null buffer getcwd allocates one of the right length, which is freed below once the
    // text has been converted.
    char* path = getcwd(nullptr, 0);
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string cp932;
    bool spelt = TextUtf8ToCp932(path, &cp932);
    free(path);
    if (!spelt) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    DWORD length = (DWORD)cp932.size();
    if (!buffer || size <= length) return length + 1;
    memcpy(buffer, cp932.c_str(), length + 1);
    return length;
}

void KernelSystemReset(void) {
    SystemState& s = State();
    s.version = kDefaultVersion;
    s.errorMode = 0;
    s.tickOffset = 0;
    s.advancedMs = 0;
    lastError = ERROR_SUCCESS;
}

void KernelReset(void) {
    KernelMemoryReset();
    KernelModuleReset();
    // Coming after the memory and module resets, this also clears any last error they leave on the
    // calling thread.
    KernelSystemReset();
    KernelReplaceReset();
    KernelFirstFrameReset();
}

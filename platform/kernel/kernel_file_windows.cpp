// Paths on Windows: the system finds its own files, so a path is used as it
// stands (converted from the ANSI code page to UTF-8 for the layer's calls);
// only a bare name is sought in the current, the Windows and the program's
// directories, as the Linux build seeks it.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_internal.h"

std::wstring KernelWide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int)utf8.size(), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int)utf8.size(), wide.data(), n);
    return wide;
}

std::string KernelUtf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), (int)wide.size(), nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) return std::string();
    std::string utf8((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), (int)wide.size(), utf8.data(), n, nullptr,
                        nullptr);
    return utf8;
}

int KernelErrno(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

HANDLE KernelOpenFacts(const std::string& hostPath, DWORD options) {
    std::wstring wide = KernelWide(hostPath);
    if (wide.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // Backup semantics: a folder opens too, so it can be told from a file.
    return CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | options, nullptr);
}

std::string KernelSplitPath(const std::string& path, std::string* name) {
    size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        size_t colon = path.find(':');
        *name = colon == std::string::npos ? path : path.substr(colon + 1);
        return colon == std::string::npos ? "." : path.substr(0, colon + 1);
    }
    *name = path.substr(slash + 1);
    return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1) : path.substr(0, slash);
}

namespace {

// The attributes of what is at `path`, or INVALID_FILE_ATTRIBUTES with the
// system's error set.
DWORD Attributes(const std::string& path) {
    std::wstring wide = KernelWide(path);
    if (wide.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(wide.c_str());
}

std::string WindowsDirectory(void) {
    wchar_t path[MAX_PATH];
    UINT length = GetWindowsDirectoryW(path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? KernelUtf8(std::wstring(path, length)) : std::string();
}

}  // namespace

std::string PlatformProgramDirectory(void) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return ".";
    std::string utf8 = KernelUtf8(std::wstring(path, length));
    std::string name;
    return utf8.empty() ? "." : KernelSplitPath(utf8, &name);
}

bool PlatformPathOnDisk(const char* path, bool creating, std::string* onDisk, DWORD* error) {
    if (!path || !*path) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::string ansi = path;
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), (int)ansi.size(), nullptr, 0);
    std::wstring wide(n > 0 ? (size_t)n : 0, L'\0');
    if (n <= 0 ||
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), (int)ansi.size(), wide.data(), n) != n) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    std::string utf8 = KernelUtf8(wide);
    if (utf8.empty()) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    if (utf8.find_first_of("\\/:") != std::string::npos) {
        if (Attributes(utf8) == INVALID_FILE_ATTRIBUTES) {
            DWORD why = GetLastError();
            // A missing last component is fine for a file about to be made;
            // a missing folder is not.
            if (!creating || why != ERROR_FILE_NOT_FOUND) {
                *error = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? why : ERROR_PATH_NOT_FOUND;
                return false;
            }
        }
        *onDisk = utf8;
        return true;
    }
    if (creating) {  // a new file goes to the current directory, never over a found one
        *onDisk = utf8;
        return true;
    }
    for (const std::string& dir : {std::string(), WindowsDirectory(), PlatformProgramDirectory()}) {
        std::string candidate = dir.empty() ? utf8 : dir + "\\" + utf8;
        if (Attributes(candidate) != INVALID_FILE_ATTRIBUTES) {
            *onDisk = candidate;
            return true;
        }
    }
    *error = ERROR_FILE_NOT_FOUND;
    return false;
}

// The saver's paths and file replacement on Windows: the system finds its
// own files, so a path is used as it stands (a bare name is sought where the
// layer's rules seek it), and a replacement is a flushed temporary file
// moved over the target.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "saver/saver_file.h"

namespace {

bool IsPlainFile(const std::string& path, int64_t* length) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
    if (length) *length = (int64_t)(((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow);
    return true;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ProgramFolder(void) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return ".";
    return Folder(std::string(path, length));
}

}  // namespace

bool SaverHostPath(const char* path, bool creating, std::string* hostPath) {
    std::string name = path ? path : "";
    if (name.empty()) return false;
    if (name.find_first_of("\\/:") != std::string::npos) {
        if (!creating && !Exists(name)) return false;
        *hostPath = name;
        return true;
    }
    // A bare name: the current directory, the Windows directory, then the program's.
    char windows[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    const std::string places[] = {".", length > 0 && length < sizeof windows ? std::string(windows, length) : ".",
                                  ProgramFolder()};
    for (const std::string& place : places) {
        std::string candidate = place + "\\" + name;
        if (Exists(candidate)) {
            *hostPath = candidate;
            return true;
        }
    }
    if (!creating) return false;
    *hostPath = name;
    return true;
}

bool SaverWindowsDirectory(char* buffer, unsigned limit) {
    UINT length = GetWindowsDirectoryA(buffer, limit);
    return length > 0 && length < limit;
}

FILE* SaverOpenReadHost(const std::string& hostPath, int64_t* length) {
    int64_t size = 0;
    if (!IsPlainFile(hostPath, &size)) return nullptr;
    FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (file && length) *length = size;
    return file;
}

SaverReplaceResult SaverReplaceFile(const std::string& hostPath, const void* data, size_t size) {
    DWORD attributes = GetFileAttributesA(hostPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)))
        return SaverReplaceRefused;
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(Folder(hostPath).c_str(), "lan", 0, temporary)) return SaverReplaceCreateFailed;
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(temporary);
        return SaverReplaceCreateFailed;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bool written = true;
    while (written && size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : (DWORD)size, done = 0;
        written = WriteFile(file, bytes, chunk, &done, nullptr) && done > 0;
        bytes += done;
        size -= done;
    }
    written = written && FlushFileBuffers(file);
    CloseHandle(file);
    if (!written) {
        DeleteFileA(temporary);
        return SaverReplaceWriteFailed;
    }
    if (!MoveFileExA(temporary, hostPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary);
        return SaverReplaceRenameFailed;
    }
    return SaverReplaced;
}

// The patched copy is the whole file read and written back through a
// temporary file (sparse files are no concern for the saver's own archive).
SaverReplaceResult SaverPatchFile(const std::string& hostPath, int64_t offset, const void* data, size_t size) {
    int64_t length = 0;
    FILE* file = SaverOpenReadHost(hostPath, &length);
    if (!file) return SaverReplaceRefused;
    std::vector<uint8_t> bytes((size_t)length);
    bool whole = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!whole) return SaverReplaceWriteFailed;
    if (offset >= 0 && offset < length) {
        size_t room = (size_t)(length - offset);
        std::memcpy(bytes.data() + offset, data, size < room ? size : room);
    }
    return SaverReplaceFile(hostPath, bytes.data(), bytes.size());
}

// A reparse point (a symbolic link or junction) is not followed for a rewrite.
bool SaverLinkStaysHome(const std::string& hostPath) {
    DWORD attributes = GetFileAttributesA(hostPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void SaverCurrentDirectory(char* buffer, unsigned limit) {
    std::memset(buffer, 0, limit);
    DWORD length = GetCurrentDirectoryA(limit, buffer);
    if (length == 0 || length >= limit) std::memset(buffer, 0, limit);
}

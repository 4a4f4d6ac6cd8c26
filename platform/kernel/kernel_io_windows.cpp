// Reading a host file on Windows: the one reader of a user's files over
// CreateFileW, which refuses what is no file on a disk (a folder, a pipe, a
// device such as NUL or CON) before anything reads it.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_internal.h"

namespace {

constexpr DWORD kChunk = 1u << 20;  // one ReadFile or WriteFile at most

// Open for reading with every sharing allowed, so a file another program
// holds open (an editor) still reads, as it does on Linux. Sets *length.
HANDLE OpenForReading(const std::string& hostPath, int64_t* length, int* error) {
    std::wstring wide = KernelWide(hostPath);
    if (wide.empty()) {
        *error = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = KernelErrno(GetLastError());
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info;
    int problem = 0;
    if (GetFileType(file) != FILE_TYPE_DISK)
        problem = ENODEV;
    else if (!GetFileInformationByHandle(file, &info))
        problem = KernelErrno(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        problem = EISDIR;
    if (problem) {
        CloseHandle(file);
        *error = problem;
        return INVALID_HANDLE_VALUE;
    }
    *length = (int64_t)((uint64_t)info.nFileSizeHigh << 32 | info.nFileSizeLow);
    return file;
}

// A descriptor of the C runtime that owns `file` from here on; -1 (the
// handle closed) with errno set.
int Descriptor(HANDLE file) {
    int fd = _open_osfhandle((intptr_t)file, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

}  // namespace

int PlatformOpenRead(const std::string& hostPath, struct stat* info) {
    int64_t length = 0;
    int error = 0;
    HANDLE file = OpenForReading(hostPath, &length, &error);
    if (file == INVALID_HANDLE_VALUE) {
        errno = error;
        return -1;
    }
    // The runtime's stat holds a length below 2 GiB only.
    if (length > (int64_t)LONG_MAX) {
        CloseHandle(file);
        errno = EFBIG;
        return -1;
    }
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->st_mode = _S_IFREG | _S_IREAD;
        info->st_nlink = 1;
        info->st_size = (decltype(info->st_size))length;
    }
    return Descriptor(file);
}

FILE* PlatformOpenReadStream(const std::string& hostPath, int64_t* length) {
    int64_t size = 0;
    int error = 0;
    HANDLE file = OpenForReading(hostPath, &size, &error);
    if (file == INVALID_HANDLE_VALUE) {
        errno = error;
        return nullptr;
    }
    int fd = Descriptor(file);
    if (fd < 0) return nullptr;
    FILE* stream = _fdopen(fd, "rb");
    if (!stream) {
        int e = errno;
        _close(fd);
        errno = e;
        return nullptr;
    }
    if (length) *length = size;
    return stream;
}

bool PlatformReadFile(const std::string& hostPath, std::vector<uint8_t>* bytes, int* error, size_t limit) {
    bytes->clear();
    int64_t length = 0;
    HANDLE file = OpenForReading(hostPath, &length, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    if ((uint64_t)length > (uint64_t)limit) {
        CloseHandle(file);
        return *error = EFBIG, false;
    }
    // The length the system gave, and whatever a growing file added since.
    size_t have = 0;
    try {
        bytes->resize((size_t)length + 1);
        for (;;) {
            DWORD got = 0;
            DWORD want = (DWORD)std::min<size_t>(bytes->size() - have, kChunk);
            if (!ReadFile(file, bytes->data() + have, want, &got, nullptr)) {
                *error = KernelErrno(GetLastError());
                break;
            }
            have += got;
            if (got == 0) {  // the end of the file
                CloseHandle(file);
                bytes->resize(have);
                return true;
            }
            if (have < bytes->size()) continue;
            if (have > limit) {
                *error = EFBIG;
                break;
            }
            bytes->resize(std::min(limit, bytes->size() * 2) + 1);
        }
    } catch (const std::bad_alloc&) {
        *error = ENOMEM;
    }
    CloseHandle(file);
    bytes->clear();
    return false;
}

long long PlatformReadAll(int fd, void* data, size_t size) {
    size_t total = 0;
    while (total < size) {
        int n = _read(fd, static_cast<char*>(data) + total, (unsigned)std::min<size_t>(size - total, kChunk));
        if (n < 0) return -1;
        if (n == 0) break;
        total += (size_t)n;
    }
    return (long long)total;
}

bool PlatformWriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        int n = _write(fd, bytes, (unsigned)std::min<size_t>(size, kChunk));
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return true;
}

namespace {

// The volume and file index of what is at `path`, through links.
bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = KernelOpenFacts(path, 0);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& x, const BY_HANDLE_FILE_INFORMATION& y) {
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool PlatformSameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    BY_HANDLE_FILE_INFORMATION x, y;
    bool hasA = Identity(a, &x), hasB = Identity(b, &y);
    if (hasA || hasB) return hasA && hasB && SameIdentity(x, y);
    // Neither is there yet: the same name, without case, in the same folder.
    std::string nameA, nameB;
    std::string folderA = KernelSplitPath(a, &nameA), folderB = KernelSplitPath(b, &nameB);
    std::wstring wideA = KernelWide(nameA), wideB = KernelWide(nameB);
    return !wideA.empty() &&
           CompareStringOrdinal(wideA.c_str(), (int)wideA.size(), wideB.c_str(), (int)wideB.size(), TRUE) ==
               CSTR_EQUAL &&
           Identity(folderA, &x) && Identity(folderB, &y) && SameIdentity(x, y);
}

bool PlatformLinkStaysHome(const std::string& hostPath) {
    std::wstring wide = KernelWide(hostPath);
    DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

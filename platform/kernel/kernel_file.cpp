// Files: OpenFile, _llseek, _hread, _hwrite, _lclose over POSIX descriptors,
// with Windows' sharing modes kept among the files this process has open.
#include "platform/kernel/kernel_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_kernel.h"

namespace {

struct OpenEntry {
    int fd;
    dev_t device;
    ino_t inode;
    bool canRead, canWrite;
    bool denyRead, denyWrite;
};

struct FileState {
    std::map<HFILE, OpenEntry> open;
    HFILE next = 16;
};

FileState& State() {
    static FileState state;
    return state;
}

DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool SameIgnoringAsciiCase(const char* a, const std::string& b) {
    size_t n = strlen(a);
    if (n != b.size()) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

// The entry of `dir` that matches `name` without regard to case; the first
// in byte order when several do, so the choice never depends on the disk.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string* found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::vector<std::string> matches;
    while (dirent* e = readdir(d))
        if (SameIgnoringAsciiCase(e->d_name, name)) matches.push_back(e->d_name);
    closedir(d);
    if (matches.empty()) return false;
    *found = *std::min_element(matches.begin(), matches.end());
    return true;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Walks `path` (UTF-8, '/' separated) component by component.
bool Walk(const std::string& path, bool creating, std::string* onDisk, DWORD* error) {
    std::string done = path[0] == '/' ? "/" : "";
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (parts.empty()) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        std::string exact = Join(done, part);
        std::string other;
        if (part == "." || part == ".." || Exists(exact)) {
            done = exact;
        } else if (FindIgnoringCase(done, part, &other)) {
            done = Join(done, other);
        } else if (last && creating) {
            done = exact;
        } else {
            *error = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            return false;
        }
        if (!last) {
            struct stat st;
            if (stat(done.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                *error = ERROR_PATH_NOT_FOUND;
                return false;
            }
        }
    }
    *onDisk = done;
    return true;
}

std::string CurrentDirectory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

// The path as the layer shows it (CP932 when it can be), cut to fit
// szPathName without splitting a character.
void FillPathName(OFSTRUCT* info, const std::string& utf8) {
    std::string absolute = !utf8.empty() && utf8[0] != '/' ? Join(CurrentDirectory(), utf8) : utf8;
    std::string shown;
    if (!TextUtf8ToCp932(absolute, &shown)) shown = absolute;
    size_t n = 0;
    while (n < shown.size()) {
        size_t step = TextCp932LeadByte((unsigned char)shown[n]) && n + 1 < shown.size() ? 2 : 1;
        if (n + step > OFS_MAXPATHNAME - 1) break;
        n += step;
    }
    memcpy(info->szPathName, shown.data(), n);
    info->szPathName[n] = '\0';
}

HFILE Fail(OFSTRUCT* info, DWORD error) {
    info->nErrCode = (WORD)error;
    SetLastError(error);
    return HFILE_ERROR;
}

// True when a new open with these rights and denials may share the file with
// every open this process already has of it.
bool SharingAllows(dev_t device, ino_t inode, bool read, bool write, bool denyRead, bool denyWrite) {
    for (const auto& [handle, e] : State().open) {
        if (e.device != device || e.inode != inode) continue;
        if ((e.denyWrite && write) || (e.denyRead && read)) return false;
        if ((denyWrite && e.canWrite) || (denyRead && e.canRead)) return false;
    }
    return true;
}

OpenEntry* Find(HFILE file) {
    auto it = State().open.find(file);
    if (it == State().open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

// The open file for a read or write of `bytes` at `buffer`, or null with the error set.
OpenEntry* ForTransfer(HFILE file, bool writing, const void* buffer, long bytes) {
    OpenEntry* e = Find(file);
    if (!e) return nullptr;
    if (!(writing ? e->canWrite : e->canRead)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (bytes < 0 || (!buffer && bytes > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return e;
}

// The Windows directory's host folder when `*path` starts with the stand-in
// GetWindowsDirectoryA shows for a folder CP932 cannot spell; `*path` then
// moves past it (and past its separator). Empty otherwise.
std::string StandInFolder(const char** path) {
    size_t n = sizeof kKernelWindowsStandIn - 1;
    const char* p = *path;
    if (strncasecmp(p, kKernelWindowsStandIn, n) != 0 || (p[n] && p[n] != '\\' && p[n] != '/')) return "";
    std::string folder = KernelWindowsDirectory(), shown;
    if (KernelWindowsDirectoryShown(folder, &shown)) return "";
    p += n;
    while (*p == '\\' || *p == '/') p++;
    *path = p;
    return folder;
}

}  // namespace

bool PlatformPathOnDisk(const char* path, bool creating, std::string* onDisk, DWORD* error) {
    std::string utf8;
    if (!path || !*path) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::string folder = StandInFolder(&path);
    if (!TextCp932ToUtf8(path, &utf8)) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    // Only after decoding: a CP932 trail byte may be 0x5C, the byte of '\'.
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    if (!folder.empty()) return Walk(folder + "/" + utf8, creating, onDisk, error);
    if (utf8.find('/') != std::string::npos) return Walk(utf8, creating, onDisk, error);
    if (creating)
        return Walk(utf8, true, onDisk, error);  // a new file goes to the current directory, never over a found one
    for (const std::string& dir : {std::string(), KernelWindowsDirectory(), PlatformProgramDirectory()})
        if (Walk(Join(dir, utf8), false, onDisk, error)) return true;
    *error = ERROR_FILE_NOT_FOUND;
    return false;
}

HFILE OpenFile(const char* path, OFSTRUCT* info, UINT style) {
    OFSTRUCT scratch;
    if (!info) info = &scratch;
    memset(info, 0, sizeof *info);
    info->cBytes = (BYTE)sizeof *info;
    info->fFixedDisk = 1;
    const UINT known = 0x0003 | 0x0070 | OF_CREATE | OF_EXIST;
    if (style & ~known) {
        fprintf(stderr, "lanterna: OpenFile style 0x%x is not supported by this layer\n", style);
        return Fail(info, ERROR_INVALID_PARAMETER);
    }
    UINT access = style & 0x0003;
    UINT share = style & 0x0070;
    if (access == 3 || share > OF_SHARE_DENY_NONE) return Fail(info, ERROR_INVALID_PARAMETER);
    bool creating = (style & OF_CREATE) != 0;
    bool read = access == OF_READ || access == OF_READWRITE || creating;
    bool write = access != OF_READ || creating;
    bool denyWrite = share == OF_SHARE_EXCLUSIVE || share == OF_SHARE_DENY_WRITE;
    bool denyRead = share == OF_SHARE_EXCLUSIVE || share == OF_SHARE_DENY_READ;

    std::string onDisk;
    DWORD error = 0;
    if (!PlatformPathOnDisk(path, creating, &onDisk, &error)) {
        if (path) {
            std::string shown;
            if (TextCp932ToUtf8(path, &shown)) FillPathName(info, shown);
        }
        return Fail(info, error);
    }
    FillPathName(info, onDisk);

    if (style & OF_EXIST) {  // only asks whether the file is there
        struct stat st;
        if (stat(onDisk.c_str(), &st) != 0) return Fail(info, ErrorFromErrno(errno));
        if (S_ISDIR(st.st_mode)) return Fail(info, ERROR_ACCESS_DENIED);
        return 1;
    }

    int flags = (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (creating) flags |= O_CREAT;
    // Without blocking: a FIFO would wait for its other end before fstat
    // could tell it is no file. Only plain files open.
    int fd = open(onDisk.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return Fail(info, errno == ENXIO ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return Fail(info, ERROR_ACCESS_DENIED);
    }
    if (!SharingAllows(st.st_dev, st.st_ino, read, write, denyRead, denyWrite)) {
        close(fd);  // refused before anything was truncated
        return Fail(info, ERROR_SHARING_VIOLATION);
    }
    if (creating && ftruncate(fd, 0) != 0) {
        int e = errno;
        close(fd);
        return Fail(info, ErrorFromErrno(e));
    }
    FileState& s = State();
    HFILE handle = s.next++;
    s.open[handle] = OpenEntry{fd, st.st_dev, st.st_ino, read, write, denyRead, denyWrite};
    return handle;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    OpenEntry* e = Find(file);
    if (!e) return HFILE_ERROR;
    int whence = origin == FILE_BEGIN     ? SEEK_SET
                 : origin == FILE_CURRENT ? SEEK_CUR
                 : origin == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    off_t here = lseek(e->fd, 0, SEEK_CUR);
    off_t at = lseek(e->fd, offset, whence);
    if (at < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
        return HFILE_ERROR;
    }
    if (at > LONG_MAX - 1) {  // beyond what a LONG can say: stay where we were
        lseek(e->fd, here, SEEK_SET);
        SetLastError(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    return (LONG)at;
}

long _hread(HFILE file, void* buffer, long bytes) {
    OpenEntry* e = ForTransfer(file, false, buffer, bytes);
    if (!e) return HFILE_ERROR;
    long total = 0;
    while (total < bytes) {
        ssize_t n = read(e->fd, (char*)buffer + total, (size_t)(bytes - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(ErrorFromErrno(errno));
            return HFILE_ERROR;
        }
        if (n == 0) break;  // the end of the file: a short read
        total += n;
    }
    return total;
}

long _hwrite(HFILE file, const void* buffer, long bytes) {
    OpenEntry* e = ForTransfer(file, true, buffer, bytes);
    if (!e) return HFILE_ERROR;
    long total = 0;
    while (total < bytes) {
        ssize_t n = write(e->fd, (const char*)buffer + total, (size_t)(bytes - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL);
            return HFILE_ERROR;
        }
        total += n;
    }
    return total;
}

HFILE _lclose(HFILE file) {
    OpenEntry* e = Find(file);
    if (!e) return HFILE_ERROR;
    close(e->fd);
    State().open.erase(file);
    return 0;
}

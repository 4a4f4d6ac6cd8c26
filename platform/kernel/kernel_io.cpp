// Reading and writing a host file whole: the one reader of a user's files,
// which refuses what is no plain file before anything can wait on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernel_file.h"

// Opens, reads and writes host files through POSIX descriptors, and compares paths by what they
// lead to. The stream opener and the whole-file reader both get their descriptor from
// PlatformOpenRead, so they share its refusals. Failures travel in errno, which is saved wherever
// a close could overwrite it; PlatformReadFile hands the value back through *error instead. The
// read and write loops hide partial transfers and interrupted calls from their callers.
int PlatformOpenRead(const std::string& hostPath, struct stat* info) {
    struct stat scratch;
    if (!info) info = &scratch;
    // O_NONBLOCK keeps the open itself from hanging on a FIFO without a writer, and O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ENXIO: a socket, or a FIFO the system would not open without a writer.
    if (fd < 0) {
        if (errno == ENXIO) errno = ENODEV;
        return -1;
    }
    int problem = 0;
    // The checks ask the open descriptor, not the path, so a rename in between cannot swap the
    // file. The last one clears O_NONBLOCK, which only the open needed.
    if (fstat(fd, info) != 0)
        problem = errno;
    else if (S_ISDIR(info->st_mode))
        problem = EISDIR;
    else if (!S_ISREG(info->st_mode))
        problem = ENODEV;
    else if (fcntl(fd, F_SETFL, 0) != 0)
        problem = errno;
    if (problem) {
        close(fd);
        errno = problem;
        return -1;
    }
    return fd;
}

FILE* PlatformOpenReadStream(const std::string& hostPath, int64_t* length) {
    struct stat info;
    int fd = PlatformOpenRead(hostPath, &info);
    if (fd < 0) return nullptr;
    // On success the stream owns fd and fclose closes it; on failure fd is still ours to close.
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    } else if (length) {
        *length = (int64_t)info.st_size;
    }
    return f;
}

bool PlatformReadFile(const std::string& hostPath, std::vector<uint8_t>* bytes, int* error, size_t limit) {
    bytes->clear();
    struct stat info;
    int fd = PlatformOpenRead(hostPath, &info);
    if (fd < 0) return *error = errno, false;
    if (static_cast<uintmax_t>(info.st_size) > limit) {
        close(fd);
        return *error = EFBIG, false;
    }
    // The length fstat gave, and whatever a growing file added since.
    bytes->resize(static_cast<size_t>(info.st_size) + 1);
    size_t have = 0;
    for (;;) {
        long long n = PlatformReadAll(fd, bytes->data() + have, bytes->size() - have);
        if (n < 0) {
            *error = errno;
            close(fd);
            bytes->clear();
            return false;
        }
        have += static_cast<size_t>(n);
        // Room left over means the end was reached: a 10-byte file gets 11 bytes of buffer, 10
        // arrive, and one pass is enough. A full buffer means the file grew.
        if (have < bytes->size()) break;
        if (have > limit) {
            close(fd);
            bytes->clear();
            return *error = EFBIG, false;
        }
        // The byte beyond the limit is what reveals an oversized file: with limit 100 and a full
        // buffer of 81, the next size is 101, not 163.
        bytes->resize(std::min(limit, bytes->size() * 2) + 1);
    }
    close(fd);
    bytes->resize(have);
    return true;
}

// Returns less than size only at the end of the file; on -1, errno is set and the count already
// read is lost.
long long PlatformReadAll(int fd, void* data, size_t size) {
    size_t total = 0;
    while (total < size) {
        ssize_t n = read(fd, static_cast<char*>(data) + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    return static_cast<long long>(total);
}

bool PlatformWriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Retrying a write that takes nothing could loop forever, so it is reported as a full
            // disk.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PlatformSameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat x, y;
    bool hasA = stat(a.c_str(), &x) == 0, hasB = stat(b.c_str(), &y) == 0;
    // If just one exists they differ; stat follows links, so a link and its target count as the
    // same file.
    if (hasA || hasB) return hasA && hasB && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
    // Neither is there yet: the same name in the same folder.
    auto split = [](const std::string& path, std::string* name) {
        size_t slash = path.rfind('/');
        *name = slash == std::string::npos ? path : path.substr(slash + 1);
        return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    };
    std::string nameA, nameB;
    std::string folderA = split(a, &nameA), folderB = split(b, &nameB);
    // x and y now hold the folders: for a missing "out/a" and "./out/a" the names match and both
    // folders share an inode, giving true.
    return nameA == nameB && stat(folderA.c_str(), &x) == 0 && stat(folderB.c_str(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// True for anything that is not a link; a link must lead to an existing file of the same owner in
// its own folder.
bool PlatformLinkStaysHome(const std::string& hostPath) {
    struct stat link, file;
    if (lstat(hostPath.c_str(), &link) != 0) return false;
    if (!S_ISLNK(link.st_mode)) return true;
    auto folderOf = [](const std::string& path) {
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    };
    char real[PATH_MAX], folder[PATH_MAX];
    // The folder is resolved too, so a path through a linked directory still compares real with
    // real. A dangling link fails here.
    if (!realpath(hostPath.c_str(), real) || !realpath(folderOf(hostPath).c_str(), folder)) return false;
    if (stat(real, &file) != 0 || file.st_uid != link.st_uid) return false;
    return folderOf(real) == folder;
}

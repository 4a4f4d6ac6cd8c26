// Replacing a host file in one step through a temporary file beside it, and
// keeping those temporaries from outliving the process that made them.
#include "platform/kernel/kernel_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/desktop/platform_knobs.h"
#include "platform/desktop/platform_signals.h"
#include "platform/kernel/kernel_signals_held.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_internal.h"

namespace {

constexpr int kSlots = 4;  // temporaries open at once: one per replacement in progress

// Read by the signal hook, on any thread: fixed buffers, each taken only
// while its flag is set.
char pending[kSlots][PATH_MAX];
std::atomic<bool> pendingUsed[kSlots];
int pendingCount = 0;  // changed only with the signals held
int raiseBeforeCommit = 0;

void RemovePending(int) {
    for (int i = 0; i < kSlots; i++)
        if (pendingUsed[i].load()) unlink(pending[i]);
}

void Track(const std::string& path) {
    KernelSignalsHeld held;
    if (path.size() >= PATH_MAX) return;
    for (int i = 0; i < kSlots; i++) {
        if (pendingUsed[i].load()) continue;
        memcpy(pending[i], path.c_str(), path.size() + 1);
        pendingUsed[i].store(true);
        break;
    }
    if (pendingCount++ == 0) PlatformSignalsAdd(RemovePending, PlatformEndingSignals(), PlatformSignalCleanup);
}

void Untrack(const std::string& path) {
    KernelSignalsHeld held;
    for (int i = 0; i < kSlots; i++)
        if (pendingUsed[i].load() && path == pending[i]) pendingUsed[i].store(false);
    if (pendingCount > 0 && --pendingCount == 0) PlatformSignalsRemove(RemovePending);
}

// Removes ".NAME.tmp-PID-XXXXXX" files of this user that no process holds:
// a writer keeps its temporary locked while it lives, so one that can be
// locked was left by a process that is gone (a kill that cannot be caught,
// or the machine going down), whatever its number names now.
void RemoveStale(const std::string& folder, const std::string& prefix) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const char* entry = e->d_name;
        if (strncmp(entry, prefix.c_str(), prefix.size()) != 0) continue;
        char* end = nullptr;
        long pid = strtol(entry + prefix.size(), &end, 10);
        if (end == entry + prefix.size() || *end != '-' || strlen(end + 1) != 6 || pid <= 0) continue;
        std::string path = folder + "/" + entry;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
}

bool ReadOnly(const std::string& path, const struct stat& info) {
    // Root may write anything; a file with no write bit at all is still one
    // the system marks read-only.
    if (geteuid() == 0) return (info.st_mode & 0222) == 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

mode_t CurrentUmask(void) {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

// The bytes first, then the length, so a file the data is shorter than is
// never cut before the new bytes are in it.
PlatformReplaceResult KernelWriteInPlace(const std::string& target, const void* data, size_t size, int* error) {
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = errno;
        return PlatformReplaceCreateFailed;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && PlatformWriteAll(fd, data, size) &&
              ftruncate(fd, (off_t)size) == 0 && fsync(fd) == 0;
    int failure = errno;
    ok = close(fd) == 0 && ok;
    if (ok) return PlatformReplaced;
    *error = failure;
    return PlatformReplaceWriteFailed;
}

std::string KernelSplitPath(const std::string& path, std::string* name) {
    size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void PlatformRaiseBeforeCommit(int signal) { raiseBeforeCommit = signal; }
void KernelReplaceReset(void) { raiseBeforeCommit = 0; }

int PlatformTemporaryOpen(const std::string& folder, const std::string& name, std::string* path) {
    std::string prefix = "." + name + ".tmp-";
    RemoveStale(folder, prefix);
    std::string pattern = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + prefix +
                          std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    KernelSignalsHeld held;  // no signal between the file's making and its tracking
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {  // held for the writer's life: see RemoveStale
        int e = errno;
        close(fd);
        unlink(temp.data());
        errno = e;
        return -1;
    }
    *path = temp.data();
    Track(*path);
    return fd;
}

void PlatformTemporaryCommitPoint(void) {
    if (int signal = raiseBeforeCommit) {
        raiseBeforeCommit = 0;
        raise(signal);
    }
}

void PlatformTemporaryEnd(const std::string& path, bool remove) {
    if (remove) unlink(path.c_str());
    Untrack(path);
}

PlatformReplaceResult PlatformReplaceBegin(const std::string& hostPath, PlatformReplacement* r, int* error,
                                           unsigned how) {
    int scratch = 0;
    if (!error) error = &scratch;
    *r = PlatformReplacement{};
    r->path = r->target = hostPath;
    struct stat info;
    if ((how & PlatformReplaceIntoStreams) && !(how & PlatformReplaceNoFollow) &&
        stat(hostPath.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        // Written straight into, as a tool writes into a pipe or a terminal;
        // a FIFO waits here for its reader.
        r->fd = open(hostPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (r->fd < 0) {
            *error = errno;
            return PlatformReplaceCreateFailed;
        }
        r->stream = true;
        return PlatformReplaced;
    }
    if (lstat(hostPath.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode) && (how & PlatformReplaceNoFollow)) {
            info.st_mode = S_IFREG | 0666;  // the link itself is replaced, as a missing file would be made
            r->replacesLink = true;
        } else if (S_ISLNK(info.st_mode)) {
            char real[PATH_MAX];
            if (!realpath(hostPath.c_str(), real) || stat(real, &info) != 0) {
                *error = errno;
                return errno == ENOENT ? PlatformReplaceRefused : PlatformReplaceCreateFailed;
            }
            r->target = real;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
            return PlatformReplaceRefused;
        }
        if (!r->replacesLink && ReadOnly(r->target, info)) {
            *error = EACCES;
            return PlatformReplaceRefused;
        }
        r->exists = !r->replacesLink;
        r->mode = info.st_mode & 07777;
        r->owner = info.st_uid;
        r->group = info.st_gid;
    } else if (errno != ENOENT) {
        *error = errno;
        return PlatformReplaceCreateFailed;
    }
    return KernelOpenTemporaryBeside(r, error);
}

PlatformReplaceResult PlatformReplaceClose(PlatformReplacement* r, int* error) {
    int scratch = 0;
    if (!error) error = &scratch;
    bool ok = r->fd >= 0;
    errno = EBADF;
    if (ok && r->stream) {
        ok = close(r->fd) == 0;
        r->fd = -1;
        if (ok) return PlatformReplaced;
        *error = errno;
        return PlatformReplaceWriteFailed;
    }
    if (ok && r->exists) {
        ok = fchmod(r->fd, r->mode) == 0;
        // Keep the owner where allowed; the group alone may still be allowed.
        if (ok && fchown(r->fd, r->owner, r->group) != 0 && fchown(r->fd, (uid_t)-1, r->group) != 0) {
        }
    } else if (ok) {
        ok = fchmod(r->fd, 0666 & ~CurrentUmask()) == 0;
    }
    ok = ok && fsync(r->fd) == 0;
    int failure = errno;
    if (r->fd >= 0) ok = close(r->fd) == 0 && ok;
    r->fd = -1;
    if (ok) return PlatformReplaced;
    *error = failure;
    PlatformReplaceAbandon(r);
    return PlatformReplaceWriteFailed;
}

PlatformReplaceResult PlatformReplacePlace(PlatformReplacement* r, int* error) {
    return PlatformReplacePlaceAll(&r, 1, error, nullptr);
}

PlatformReplaceResult PlatformReplacePlaceAll(PlatformReplacement* const* list, size_t count, int* error,
                                              size_t* failed) {
    int scratch = 0;
    if (!error) error = &scratch;
    // How each target took its new file, so a later failure can undo it.
    enum Step { Skipped, Exchanged, Made, Renamed };
    std::vector<Step> steps(count, Skipped);
    PlatformTemporaryCommitPoint();
    KernelSignalsHeld held;  // no signal half-way through the set
    size_t at = 0;
    for (; at < count; at++) {
        PlatformReplacement* r = list[at];
        if (r->stream || r->temporary.empty()) continue;
        const char* from = r->temporary.c_str();
        const char* to = r->target.c_str();
        // An existing target is exchanged, so the temporary's name keeps the
        // old file until every target has its new one.
        if (r->exists && renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
            steps[at] = Exchanged;
        } else if ((!r->exists || errno == ENOENT) &&
                   renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
            steps[at] = Made;  // also an old target removed since: it is made again
        } else if ((errno == EINVAL || errno == ENOSYS) && rename(from, to) == 0) {
            steps[at] = Renamed;  // a file system without exchange: this one cannot be undone
        } else if (r->replacesLink && errno == EEXIST && rename(from, to) == 0) {
            steps[at] = Renamed;  // the link goes, never what it named
        } else {
            break;
        }
    }
    if (at < count) {
        *error = errno;
        if (failed) *failed = at;
        while (at-- > 0) {
            PlatformReplacement* r = list[at];
            if (steps[at] == Exchanged)
                renameat2(AT_FDCWD, r->temporary.c_str(), AT_FDCWD, r->target.c_str(), RENAME_EXCHANGE);
            else if (steps[at] == Made)
                unlink(r->target.c_str());
        }
        for (size_t i = 0; i < count; i++) PlatformReplaceAbandon(list[i]);
        return PlatformReplaceRenameFailed;
    }
    for (size_t i = 0; i < count; i++) {
        PlatformReplacement* r = list[i];
        if (steps[i] == Skipped) continue;
        PlatformTemporaryEnd(r->temporary, steps[i] == Exchanged);  // an exchanged name holds the old file
        r->temporary.clear();
        // The rename itself reaches the disk with the folder.
        int dirFd = open(r->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    return PlatformReplaced;
}

void PlatformReplaceAbandon(PlatformReplacement* r) {
    if (r->fd >= 0) close(r->fd);
    r->fd = -1;
    if (!r->temporary.empty()) PlatformTemporaryEnd(r->temporary, true);
    r->temporary.clear();
}

namespace {

// Copies the parts of `from` that hold data to the same offsets of `to`, then
// gives `to` the length `length`: what lies between stays a hole.
bool CopyShape(int from, int to, off_t length) {
    std::vector<char> buffer;
    for (off_t at = 0; at < length;) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // nothing but a hole to the end
        if (data < 0) data = at;                // a file system that cannot tell: all of it is data
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > length) hole = length;
        for (off_t in = data, out = data; in < hole;) {
            ssize_t n = copy_file_range(from, &in, to, &out, static_cast<size_t>(hole - in), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                if (buffer.empty()) buffer.resize(1 << 16);
                n = pread(from, buffer.data(), static_cast<size_t>(std::min<off_t>(hole - in, buffer.size())), in);
                if (n > 0 && pwrite(to, buffer.data(), static_cast<size_t>(n), out) != n) return false;
                if (n > 0) in += n, out += n;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) errno = EIO;  // the file became shorter while it was copied
            if (n <= 0) return false;
        }
        at = hole;
    }
    return ftruncate(to, length) == 0;
}

}  // namespace

PlatformReplaceResult KernelPatchInPlace(const std::string& target, int64_t offset, const void* data, size_t size,
                                         int* error) {
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = errno;
        return PlatformReplaceCreateFailed;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && offset < info.st_size) {
        size_t cut = static_cast<size_t>(std::min<int64_t>(size, info.st_size - offset));
        ok = pwrite(fd, data, cut, offset) == static_cast<ssize_t>(cut) && fsync(fd) == 0;
    }
    int failure = errno;
    ok = close(fd) == 0 && ok;
    if (ok) return PlatformReplaced;
    *error = failure;
    return PlatformReplaceWriteFailed;
}

// The file's shape copied into the temporary, the patch written over it.
bool KernelFillPatched(int fd, const std::string& target, int64_t offset, const void* data, size_t size) {
    int from = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) return false;
    struct stat info;
    bool ok = fstat(from, &info) == 0 && S_ISREG(info.st_mode);
    const off_t length = info.st_size;
    ok = ok && CopyShape(from, fd, length);
    int failure = errno;
    close(from);
    errno = failure;
    if (!ok || offset >= length) return ok;
    size_t cut = static_cast<size_t>(std::min<int64_t>(size, length - offset));
    if (pwrite(fd, data, cut, offset) == static_cast<ssize_t>(cut)) return true;
    if (errno == 0) errno = EIO;
    return false;
}

PlatformReplaceResult KernelPatchTarget(const std::string& hostPath, int* error) {
    struct stat info;
    if (stat(hostPath.c_str(), &info) == 0) return PlatformReplaced;
    *error = errno;
    return errno == ENOENT ? PlatformReplaceRefused : PlatformReplaceCreateFailed;
}

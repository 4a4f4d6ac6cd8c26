// Replacing a host file in one step through a temporary file beside it, and
// keeping those temporaries from outliving the process that made them.
#include "platform/kernel/kernel_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "platform/desktop/platform_knobs.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_internal.h"

namespace {

// The signals that end a process by default and can be caught.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr int kSlots = 4;  // temporaries open at once: one per replacement in progress

// Read by the signal handler: fixed buffers, no allocation.
char pending[kSlots][PATH_MAX];
int pendingCount = 0;  // changed only with the signals held
struct sigaction previous[kSignalCount];
bool installed[kSignalCount];
int raiseBeforeCommit = 0;

void RemovePending(int signal) {
    for (int i = 0; i < kSlots; i++)
        if (pending[i][0]) unlink(pending[i]);
    for (int i = 0; i < kSignalCount; i++) {
        if (kEndingSignals[i] != signal) continue;
        sigaction(signal, &previous[i], nullptr);
        installed[i] = false;
    }
    raise(signal);  // delivered on return, to whatever was there before us
}

// Signals held off while the table of pending temporaries changes.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigemptyset(&all);
        for (int s : kEndingSignals) sigaddset(&all, s);
        sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

void Track(const std::string& path) {
    SignalsHeld held;
    if (path.size() >= PATH_MAX) return;
    for (int i = 0; i < kSlots; i++) {
        if (pending[i][0]) continue;
        memcpy(pending[i], path.c_str(), path.size() + 1);
        break;
    }
    if (pendingCount++ > 0) return;
    for (int i = 0; i < kSignalCount; i++) {
        struct sigaction current;
        sigaction(kEndingSignals[i], nullptr, &current);
        // An ignored signal ends nothing; a handler of the program's own
        // runs after ours.
        installed[i] = current.sa_handler != SIG_IGN;
        if (!installed[i]) continue;
        struct sigaction ours = {};
        ours.sa_handler = RemovePending;
        sigemptyset(&ours.sa_mask);
        sigaction(kEndingSignals[i], &ours, &previous[i]);
    }
}

void Untrack(const std::string& path) {
    SignalsHeld held;
    for (int i = 0; i < kSlots; i++)
        if (pending[i][0] && path == pending[i]) pending[i][0] = '\0';
    if (pendingCount == 0 || --pendingCount > 0) return;
    for (int i = 0; i < kSignalCount; i++)
        if (installed[i]) sigaction(kEndingSignals[i], &previous[i], nullptr);
}

// Removes ".NAME.tmp-PID-XXXXXX" files of this user whose process is gone.
void RemoveStale(const std::string& folder, const std::string& prefix) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const char* entry = e->d_name;
        if (strncmp(entry, prefix.c_str(), prefix.size()) != 0) continue;
        char* end = nullptr;
        long pid = strtol(entry + prefix.size(), &end, 10);
        if (end == entry + prefix.size() || *end != '-' || strlen(end + 1) != 6 || pid <= 0 || pid == getpid())
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask about
        std::string path = folder + "/" + entry;
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) unlink(path.c_str());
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

// Writes over an existing file where it stands (the folder allows no
// temporary beside it): the bytes first, then the length, so a file the
// data is shorter than is never cut before the new bytes are in it.
PlatformReplaceResult WriteInPlace(const std::string& target, const void* data, size_t size, int* error) {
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

}  // namespace

void PlatformRaiseBeforeCommit(int signal) { raiseBeforeCommit = signal; }
void KernelReplaceReset(void) { raiseBeforeCommit = 0; }

int PlatformTemporaryOpen(const std::string& folder, const std::string& name, std::string* path) {
    std::string prefix = "." + name + ".tmp-";
    RemoveStale(folder, prefix);
    std::string pattern = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + prefix +
                          std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    SignalsHeld held;  // no signal between the file's making and its tracking
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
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

namespace {

// What goes into the temporary file: the target's path (after links) and,
// when it exists, what it is; false with errno set when it cannot be written.
using FillTemporary = bool (*)(int fd, const std::string& target, const struct stat* existing, void* context);
// The same change written over the existing target where it stands, for a
// folder that allows no temporary beside it.
using ChangeInPlace = PlatformReplaceResult (*)(const std::string& target, void* context, int* error);

PlatformReplaceResult ReplaceWith(const std::string& hostPath, bool mustExist, FillTemporary fill,
                                  ChangeInPlace inPlace, void* context, int* error) {
    int scratch = 0;
    if (!error) error = &scratch;
    std::string target = hostPath;
    struct stat info;
    bool exists = false;
    if (lstat(hostPath.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            char real[PATH_MAX];
            if (!realpath(hostPath.c_str(), real) || stat(real, &info) != 0) {
                *error = errno;
                return errno == ENOENT ? PlatformReplaceRefused : PlatformReplaceCreateFailed;
            }
            target = real;
        }
        exists = true;
        if (!S_ISREG(info.st_mode)) {
            *error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
            return PlatformReplaceRefused;
        }
        if (ReadOnly(target, info)) {
            *error = EACCES;
            return PlatformReplaceRefused;
        }
    } else if (errno != ENOENT || mustExist) {
        *error = errno;
        return errno == ENOENT ? PlatformReplaceRefused : PlatformReplaceCreateFailed;
    }
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    std::string temp;
    int fd = PlatformTemporaryOpen(folder, name, &temp);
    if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) return inPlace(target, context, error);
    if (fd < 0) {
        *error = errno;
        return PlatformReplaceCreateFailed;
    }
    bool ok = fill(fd, target, exists ? &info : nullptr, context);
    if (ok && exists) {
        ok = fchmod(fd, info.st_mode & 07777) == 0;
        // Keep the owner where allowed; the group alone may still be allowed.
        if (ok && fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, (uid_t)-1, info.st_gid) != 0) {
        }
    } else if (ok) {
        ok = fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    }
    ok = ok && fsync(fd) == 0;
    int failure = errno;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        *error = failure;
        PlatformTemporaryEnd(temp, true);
        return PlatformReplaceWriteFailed;
    }
    PlatformTemporaryCommitPoint();
    if (rename(temp.c_str(), target.c_str()) != 0) {
        *error = errno;
        PlatformTemporaryEnd(temp, true);
        return PlatformReplaceRenameFailed;
    }
    PlatformTemporaryEnd(temp, false);
    // The rename itself reaches the disk with the folder.
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return PlatformReplaced;
}

// Copies the parts of `from` that hold data to the same offsets of `to`, then
// gives `to` the length `length`: what lies between stays a hole.
bool CopyShape(int from, int to, off_t length) {
    std::vector<char> buffer;
    for (off_t at = 0; at < length;) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // nothing but a hole to the end
        if (data < 0) data = at;                 // a file system that cannot tell: all of it is data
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

PlatformReplaceResult PlatformReplaceFile(const std::string& hostPath, const void* data, size_t size, int* error) {
    struct Bytes {
        const void* data;
        size_t size;
    } bytes{data, size};
    return ReplaceWith(
        hostPath, false,
        [](int fd, const std::string&, const struct stat*, void* context) {
            auto* b = static_cast<Bytes*>(context);
            return PlatformWriteAll(fd, b->data, b->size);
        },
        [](const std::string& target, void* context, int* error) {
            auto* b = static_cast<Bytes*>(context);
            return WriteInPlace(target, b->data, b->size, error);
        },
        &bytes, error);
}

PlatformReplaceResult PlatformPatchFile(const std::string& hostPath, int64_t offset, const void* data, size_t size,
                                        int* error) {
    struct Patch {
        int64_t offset;
        const void* data;
        size_t size;
    } patch{offset, data, size};
    return ReplaceWith(
        hostPath, true,
        [](int fd, const std::string& target, const struct stat* existing, void* context) {
            auto* p = static_cast<Patch*>(context);
            int from = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            if (from < 0) return false;
            const off_t length = existing->st_size;
            bool ok = CopyShape(from, fd, length);
            int failure = errno;
            close(from);
            errno = failure;
            if (!ok || p->offset >= length) return ok;
            size_t size = static_cast<size_t>(std::min<int64_t>(p->size, length - p->offset));
            if (pwrite(fd, p->data, size, p->offset) == static_cast<ssize_t>(size)) return true;
            if (errno == 0) errno = EIO;
            return false;
        },
        [](const std::string& target, void* context, int* error) {
            // Only the patch's bytes change, where they lie.
            auto* p = static_cast<Patch*>(context);
            int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) {
                *error = errno;
                return PlatformReplaceCreateFailed;
            }
            struct stat info;
            bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
            if (ok && p->offset < info.st_size) {
                size_t size = static_cast<size_t>(std::min<int64_t>(p->size, info.st_size - p->offset));
                ok = pwrite(fd, p->data, size, p->offset) == static_cast<ssize_t>(size) && fsync(fd) == 0;
            }
            int failure = errno;
            ok = close(fd) == 0 && ok;
            if (ok) return PlatformReplaced;
            *error = failure;
            return PlatformReplaceWriteFailed;
        },
        &patch, error);
}

std::string PlatformReplaceText(const std::string& hostPath, PlatformReplaceResult result, int error) {
    switch (result) {
        case PlatformReplaced: return hostPath + ": written";
        case PlatformReplaceRefused:
            if (error == EACCES) return hostPath + " is read-only";
            if (error == ENOENT) return hostPath + " is a link to nothing";
            return hostPath + " is not a plain file";
        case PlatformReplaceCreateFailed: return "cannot write " + hostPath + ": " + strerror(error);
        case PlatformReplaceWriteFailed: return "cannot write " + hostPath + ": " + strerror(error);
        case PlatformReplaceRenameFailed: return "cannot replace " + hostPath + ": " + strerror(error);
    }
    return hostPath;
}

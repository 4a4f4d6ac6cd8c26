// The saver's paths on the file system, and replacing a file in one step.
#include "saver/saver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/kernel/kernel_file.h"
#include "platform/win32/win32_kernel.h"

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

mode_t CurrentUmask(void) {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

bool SaverWriteAll(int fd, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SaverHostPath(const char* path, bool creating, std::string* hostPath) {
    DWORD error = 0;
    return PlatformPathOnDisk(path, creating, hostPath, &error);
}

bool SaverWindowsDirectory(char* buffer, unsigned limit) {
    UINT length = GetWindowsDirectoryA(buffer, limit);
    return length > 0 && length < limit;
}

FILE* SaverOpenReadHost(const std::string& hostPath, int64_t* length) {
    FILE* file = fopen(hostPath.c_str(), "rb");
    if (!file) return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    if (length) *length = (int64_t)info.st_size;
    return file;
}

FILE* SaverOpenRead(const char* path, int64_t* length) {
    std::string hostPath;
    if (!SaverHostPath(path, false, &hostPath)) return nullptr;
    return SaverOpenReadHost(hostPath, length);
}

SaverReplaceResult SaverReplaceFile(const std::string& hostPath, const void* data, size_t size) {
    std::string target = hostPath;
    char real[PATH_MAX];
    struct stat info;
    bool exists = false;
    if (realpath(hostPath.c_str(), real)) {
        target = real;
        exists = stat(target.c_str(), &info) == 0;
    }
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    // Hidden and unique (mkstemp opens with O_EXCL), so it can neither clash
    // with a file of the user's nor be redirected through a planted link.
    std::string pattern = Join(folder, "." + name + ".XXXXXX");
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = mkstemp(temp.data());
    if (fd < 0) return SaverReplaceCreateFailed;

    bool ok = SaverWriteAll(fd, data, size);
    if (ok && exists) {
        ok = fchmod(fd, info.st_mode & 07777) == 0;
        // Keep the owner where allowed; the group alone may still be allowed.
        if (ok && fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, (uid_t)-1, info.st_gid) != 0) {
        }
    } else if (ok) {
        ok = fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.data());
        return SaverReplaceWriteFailed;
    }
    if (rename(temp.data(), target.c_str()) != 0) {
        unlink(temp.data());
        return SaverReplaceRenameFailed;
    }
    // The rename itself reaches the disk with the folder.
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return SaverReplaced;
}

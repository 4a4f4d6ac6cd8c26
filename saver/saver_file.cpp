// The saver's paths on the file system, and replacing a file in one step.
#include "saver/saver_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_kernel.h"

bool SaverHostPath(const char* path, bool creating, std::string* hostPath) {
    DWORD error = 0;
    return PlatformPathOnDisk(path, creating, hostPath, &error);
}

bool SaverWindowsDirectory(char* buffer, unsigned limit) {
    UINT length = GetWindowsDirectoryA(buffer, limit);
    return length > 0 && length < limit;
}

FILE* SaverOpenReadHost(const std::string& hostPath, int64_t* length) {
    struct stat info;
    FILE* file = PlatformOpenReadStream(hostPath, &info);
    if (file && length) *length = (int64_t)info.st_size;
    return file;
}

namespace {

SaverReplaceResult Saver(PlatformReplaceResult result) {
    switch (result) {
    case PlatformReplaced:
        return SaverReplaced;
    case PlatformReplaceRefused:
        return SaverReplaceRefused;
    case PlatformReplaceCreateFailed:
        return SaverReplaceCreateFailed;
    case PlatformReplaceWriteFailed:
        return SaverReplaceWriteFailed;
    case PlatformReplaceRenameFailed:
        break;
    }
    return SaverReplaceRenameFailed;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

SaverReplaceResult SaverReplaceFile(const std::string& hostPath, const void* data, size_t size) {
    return Saver(PlatformReplaceFile(hostPath, data, size, nullptr));
}

SaverReplaceResult SaverPatchFile(const std::string& hostPath, int64_t offset, const void* data, size_t size) {
    return Saver(PlatformPatchFile(hostPath, offset, data, size, nullptr));
}

bool SaverLinkStaysHome(const std::string& hostPath) {
    struct stat link, file;
    if (lstat(hostPath.c_str(), &link) != 0) return false;
    if (!S_ISLNK(link.st_mode)) return true;
    char real[PATH_MAX], folder[PATH_MAX];
    if (!realpath(hostPath.c_str(), real) || !realpath(FolderOf(hostPath).c_str(), folder)) return false;
    if (stat(real, &file) != 0 || file.st_uid != link.st_uid) return false;
    return FolderOf(real) == folder;
}

void SaverCurrentDirectory(char* buffer, unsigned limit) {
    std::memset(buffer, 0, limit);
    char* path = getcwd(nullptr, 0);
    if (!path) return;
    std::string cp932;
    if (TextUtf8ToCp932(path, &cp932) && cp932.size() < limit) std::memcpy(buffer, cp932.data(), cp932.size());
    std::free(path);
}

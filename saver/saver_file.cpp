// The saver's paths on the file system, and replacing a file in one step:
// the layer's file calls (platform/kernel), the same on both systems.
#include "saver/saver_file.h"

#include <cstring>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "platform/win32/win32_kernel.h"

bool SaverHostPath(const char* path, bool creating, std::string* hostPath) {
    // The error code ends here: callers learn only that the path was not found, not why.
    DWORD error = 0;
    return PlatformPathOnDisk(path, creating, hostPath, &error);
}

bool SaverWindowsDirectory(char* buffer, unsigned limit) {
    UINT length = GetWindowsDirectoryA(buffer, limit);
    // On success the length leaves out the closing zero; when the buffer is too small it is the
    // size needed, zero included. For a 10-character path, a limit of 11 gives 10 and passes, a
    // limit of 10 gives 11 and fails.
    return length > 0 && length < limit;
}

FILE* SaverOpenReadHost(const std::string& hostPath, int64_t* length) {
    return PlatformOpenReadStream(hostPath, length);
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
    // Leaves the switch for the return below, which also takes a value outside the list, so an
    // unknown outcome is never reported as a success.
    case PlatformReplaceRenameFailed:
        break;
    }
    return SaverReplaceRenameFailed;
}

}  // namespace

SaverReplaceResult SaverReplaceFile(const std::string& hostPath, const void* data, size_t size) {
    return Saver(PlatformReplaceFile(hostPath, data, size, nullptr));
}

SaverReplaceResult SaverPatchFile(const std::string& hostPath, int64_t offset, const void* data, size_t size) {
    return Saver(PlatformPatchFile(hostPath, offset, data, size, nullptr));
}

bool SaverLinkStaysHome(const std::string& hostPath) { return PlatformLinkStaysHome(hostPath); }

void SaverCurrentDirectory(char* buffer, unsigned limit) {
    // Clears the bytes behind the path too, which the call itself need not touch.
    std::memset(buffer, 0, limit);
    DWORD length = GetCurrentDirectoryA(limit, buffer);
    // Wipes whatever a failed call may have left in the buffer.
    if (length == 0 || length >= limit) std::memset(buffer, 0, limit);
}

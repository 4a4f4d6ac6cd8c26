// What a failed read or replacement met, in words for a person. Both builds
// report the file calls' failures as errno values, so one text serves them.
#include <cerrno>
#include <cstring>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"

std::string PlatformReadProblem(int error) {
    switch (error) {
    case ENODEV:
        return "not a plain file";
    case EISDIR:
        return "a folder, not a file";
    case EFBIG:
        return "too large";
    default:
        return strerror(error);
    }
}

std::string PlatformReplaceText(const std::string& hostPath, PlatformReplaceResult result, int error) {
    switch (result) {
    case PlatformReplaced:
        return hostPath + ": written";
    case PlatformReplaceRefused:
        if (error == EACCES) return hostPath + " is read-only";
        if (error == ENOENT) return hostPath + " is a link to nothing";
        return hostPath + " is not a plain file";
    case PlatformReplaceCreateFailed:
        return "cannot write " + hostPath + ": " + strerror(error);
    case PlatformReplaceWriteFailed:
        return "cannot write " + hostPath + ": " + strerror(error);
    case PlatformReplaceRenameFailed:
        return "cannot replace " + hostPath + ": " + strerror(error);
    }
    return hostPath;
}

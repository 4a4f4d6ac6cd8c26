// The hosts' way to the one replace (platform/desktop/platform_files.h).
#include "platform/desktop/platform_files.h"

#include "platform/kernel/kernel_replace.h"

bool PlatformWriteWholeFile(const char* path, const std::string& text) {
    return path && *path && PlatformReplaceFile(path, text.data(), text.size(), nullptr) == PlatformReplaced;
}

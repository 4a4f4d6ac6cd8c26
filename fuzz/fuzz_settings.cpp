// libFuzzer harness for the settings file: any bytes as Lanterna.ini. Whatever
// is read, both paths must come out zero-terminated within their fields.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/platform_knobs.h"
#include "saver/saver_state.h"

namespace {
std::string dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LANTERNA_HOST", "headless", 1);
    dir = "/tmp/lanterna-fuzz-settings-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    setenv("LANTERNA_WINDIR", dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen((dir + "/Lanterna.ini").c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    SetDefaultSettings();
    ReadSettings(nullptr);
    const SaverSettings& s = saverState.settings;
    if (!std::memchr(s.midiPath, 0, sizeof s.midiPath) || !std::memchr(s.picturePath, 0, sizeof s.picturePath))
        std::abort();
    PlatformClearMessageBoxes();
    return 0;
}

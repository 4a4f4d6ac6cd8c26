// libFuzzer harness for the settings file: any bytes as Lanterna.ini. Whatever
// is read, both paths must come out zero-terminated within their fields.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/desktop/platform_knobs.h"
#include "saver/saver_state.h"

namespace {
std::string dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LANTERNA_HOST", "headless", 1);
    dir = FuzzScratchFolder("settings");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPutFile(dir + "/Lanterna.ini", data, size);
    SetDefaultSettings();
    ReadSettings(nullptr);
    const SaverSettings& s = saverState.settings;
    if (!std::memchr(s.midiPath, 0, sizeof s.midiPath) || !std::memchr(s.picturePath, 0, sizeof s.picturePath))
        std::abort();
    PlatformClearMessageBoxes();
    return 0;
}

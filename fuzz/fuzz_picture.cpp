// libFuzzer harness for the background picture: any bytes as the user's BMP,
// through the colour reader (which rewrites a scratch archive) and the pixel
// reader (which writes pattern 1 and the snow mask).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/platform_knobs.h"
#include "saver/saver_picture.h"
#include "saver/saver_state.h"

namespace {
std::string dir;
std::vector<RGBQUAD> colours(256);
std::vector<uint8_t> mask(640 * 480);
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LANTERNA_HOST", "headless", 1);
    dir = "/tmp/lanterna-fuzz-picture-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    setenv("LANTERNA_WINDIR", dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh archive each time: the reader rewrites it with the picture's colours.
    std::vector<uint8_t> archive(1200, 1);
    FILE* f = std::fopen((dir + "/LANTERNA.DAR").c_str(), "wb");
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
    const std::string picture = dir + "/picture.bmp";
    f = std::fopen(picture.c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    saverState.pictureColours = colours.data();
    saverState.snowMask = mask.data();
    std::snprintf(saverState.settings.picturePath, sizeof saverState.settings.picturePath, "%s", picture.c_str());
    if (LoadPicturePalette(nullptr)) LoadPicture(nullptr);
    PlatformClearMessageBoxes();
    return 0;
}

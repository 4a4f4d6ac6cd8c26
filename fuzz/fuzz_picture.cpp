// libFuzzer harness for the background picture: any bytes as the user's BMP,
// through the colour reader (which rewrites a scratch archive) and the pixel
// reader (which writes pattern 1 and the snow mask), and, unless it is a BMP,
// as any picture through the converter of lanterna-picture and --picture
// (gdk-pixbuf's loaders under its bounds), whose memory must stay under the fuzzer's
// -rss_limit_mb (scripts/fuzz). The picture is held in memory (a memfd, named
// by its /proc/self/fd path) and the archive lies on tmpfs, so the runs go to
// the readers rather than to the disk.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "saver/saver_picture.h"
#include "saver/saver_state.h"
#include "tests/support/reset_all.h"
#include "convert/picture_convert.h"

namespace {
std::string dir;
int pictureFd = -1;
std::vector<RGBQUAD> colours(256);
std::vector<uint8_t> mask(640 * 480);
std::vector<uint8_t> archive;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LANTERNA_HOST", "headless", 1);
    dir = FuzzScratchFolder("picture");
    pictureFd = memfd_create("picture.bmp", 0);
    if (pictureFd < 0) std::abort();
    archive = FuzzSaverArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh archive each time: the reader rewrites it with the picture's colours.
    FuzzPutFile(dir + "/LANTERNA.DAR", archive.data(), archive.size());
    if (ftruncate(pictureFd, 0) != 0 || pwrite(pictureFd, data, size, 0) != (ssize_t)size) std::abort();

    ResetAll();
    saverState.pictureColours = colours.data();
    saverState.snowMask = mask.data();
    std::snprintf(saverState.settings.picturePath, sizeof saverState.settings.picturePath, "/proc/self/fd/%d",
                  pictureFd);
    if (LoadPicturePalette(nullptr) && PatEntryDARFile(0, 4, "LANTERNA.DAR") > 0) LoadPicture(nullptr);
    // A BMP's way is the saver's readers above: the converter's quantising
    // of a whole screen would slow their runs a hundredfold.
    std::string error;
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        PictureConvert(saverState.settings.picturePath, dir + "/converted.bmp", PictureOptions{}, &error);
    ResetAll();
    return 0;
}

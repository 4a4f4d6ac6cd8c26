// libFuzzer harness for the settings file as the running saver meets it: any
// bytes as Lanterna.ini, then the whole saver on the headless host for a few
// frames (flake counts, speeds, accumulation, waits and paths taken as they
// come), ended by the outside world closing it after a fixed number of
// paints, whatever the drawing wait. Each run must end and free what it took.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_state.h"
#include "tests/support/reset_all.h"
#include "tests/support/silent_player.h"

namespace {
std::string dir;
constexpr int kPaints = 6;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LANTERNA_HOST", "headless", 1);
    setenv("LANTERNA_EPOCH", "1000", 1);
    dir = FuzzScratchFolder("frames");
    // The saver's data: an archive with a 2 x 2 flake and a sky, a picture
    // with a box that catches snow.
    std::vector<uint8_t> archive = FuzzSaverArchive();
    FuzzPutFile(dir + "/LANTERNA.DAR", archive.data(), archive.size());
    std::vector<uint8_t> bmp(1078 + 640 * 480, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 0x36, bmp[11] = 0x04, bmp[14] = 40;
    bmp[18] = 0x80, bmp[19] = 0x02, bmp[22] = 0xE0, bmp[23] = 0x01, bmp[26] = 1, bmp[28] = 8;
    std::memset(&bmp[54 + 4], 0xFF, 3);  // colour 1 white
    for (int y = 100; y < 300; y++) std::memset(&bmp[1078 + y * 640 + 200], 1, 240);
    FuzzPutFile(dir + "/LANTERNA.BMP", bmp.data(), bmp.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The archive is rewritten with the picture's colours at every start: it
    // keeps its length, so the same bytes serve every run.
    FuzzPutFile(dir + "/Lanterna.ini", data, size);
    ResetAll();
    KBGMSetPlayer(&kSilentPlayer);
    HeadlessScript(kPaints, HostEvent{HostEvent::Quit, 0, 0, 0, 0});
    ScreenSaverMain("s");
    ResetAll();
    return 0;
}

// The Windows program's entry: the screen-saver library's run of the saver.
//
// For the tests that hold this build to the Linux recorder:
// LANTERNA_DUMP_FRAMES (frame numbers, comma-separated, counted from 1 as the
// saver draws them) and LANTERNA_DUMP_DIR (an existing folder) write, after
// each of those frames, Lumen's 8-bit screen as frame-N.idx (width x height
// colour indices, top row first) and frame-N.rgb (the same pixels through the
// display's palette, 3 bytes each), then frame-N.done, so a watcher never
// reads a file half written.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lumen/lumen.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "platform/win32/win32_scrnsave.h"
#include "program/program_music_windows.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"

namespace {

struct FrameDump {
    std::vector<long> wanted;
    std::string folder;
    long seen = 0;
};

// Through the layer's replacement, so a watcher never sees a file half written.
bool WriteWhole(const std::string& path, const void* bytes, size_t size) {
    std::string onDisk;
    DWORD error = 0;
    return PlatformPathOnDisk(path.c_str(), true, &onDisk, &error) &&
           PlatformReplaceFile(onDisk, bytes, size, nullptr) == PlatformReplaced;
}

void DumpScreen(const FrameDump* dump) {
    LumenDisplay* display = &saverState.display;
    if (!LumenLock(display)) return;
    int width = display->width, height = display->height;
    std::vector<uint8_t> indices((size_t)width * height);
    for (int y = 0; y < height; ++y) {
        // Row y of the picture, whichever way the buffer's rows run (a
        // bottom-up DIB section has its top row last and a negative pitch).
        const uint8_t* from = display->pixels + display->topRowOffset + (ptrdiff_t)y * display->pitch;
        std::copy(from, from + width, indices.begin() + (ptrdiff_t)y * width);
    }
    LumenUnlock(display);
    PALETTEENTRY palette[256] = {};
    if (!display->ddPalette || FAILED(display->ddPalette->GetEntries(0, 0, 256, palette))) {
        for (int i = 0; i < 256; ++i)
            palette[i] = {display->colorTable[i].rgbRed, display->colorTable[i].rgbGreen,
                          display->colorTable[i].rgbBlue, 0};
    }
    std::vector<uint8_t> rgb(indices.size() * 3);
    for (size_t i = 0; i < indices.size(); ++i) {
        const PALETTEENTRY& c = palette[indices[i]];
        rgb[i * 3] = c.peRed;
        rgb[i * 3 + 1] = c.peGreen;
        rgb[i * 3 + 2] = c.peBlue;
    }
    std::string base = dump->folder + "\\frame-" + std::to_string(dump->seen);
    if (WriteWhole(base + ".idx", indices.data(), indices.size()) &&
        WriteWhole(base + ".rgb", rgb.data(), rgb.size()))
        WriteWhole(base + ".done", "", 0);
}

void TakeFrame(void* context) {
    FrameDump* dump = static_cast<FrameDump*>(context);
    dump->seen++;
    for (long n : dump->wanted)
        if (n == dump->seen) DumpScreen(dump);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    static FrameDump dump;
    const char* frames = std::getenv("LANTERNA_DUMP_FRAMES");
    const char* folder = std::getenv("LANTERNA_DUMP_DIR");
    if (frames && folder) {
        for (const char* p = frames; *p;) {
            char* end = nullptr;
            long n = std::strtol(p, &end, 10);
            if (end == p) break;
            if (n > 0) dump.wanted.push_back(n);
            p = *end == ',' ? end + 1 : end;
        }
        dump.folder = folder;
        SaverSetFrameObserver(TakeFrame, &dump);
    }
    ProgramMusicHooks();
    return ScreenSaverMain(commandLine);
}

// The recorder's animated GIF (giflib): the screen frame after frame, each
// frame only the rectangle that changed (program_gif_encode.h codes it).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel_replace.h"
#include "platform/win32/win32_types.h"
#include "program/program_gif_encode.h"

// One picture of the screen: 8-bit indices, rows top-down, and its palette.
struct RecordScreen {
    int width = 0, height = 0, pitch = 0;
    const uint8_t* pixels = nullptr;
    const PALETTEENTRY* palette = nullptr;  // 256 entries
};

// The GIF being written: into a temporary file beside the target, renamed
// into place only when the last frame is in. Each frame shows for the time
// until the next one, in hundredths of a second from the clock, at least 2:
// browsers (Chromium, Firefox, WebKit) show a delay of 0 or 1 hundredth as
// a tenth of a second, so 60 frames a second cannot be given as 2, 2 and 1.
// A frame is coded when it is added and written when the next one gives its
// delay.
struct GifLzwDeleter {
    void operator()(GifLzw* lzw) const { GifLzwDestroy(lzw); }
};
struct GifRecording {
    void* gif = nullptr;  // giflib's GifFileType
    std::string path;
    PlatformReplacement file;  // the temporary file the GIF goes to
    int width = 0, height = 0, frames = 0;
    std::vector<uint8_t> shown;              // the picture after the frames added so far
    std::vector<PALETTEENTRY> shownPalette;  // its colours
    std::vector<PALETTEENTRY> globalPalette;
    uint64_t shownCentiseconds = 0;  // the written frames' total delay
    int transparent = -1;            // the index last used for unchanged pixels
    bool pending = false;            // a coded frame waits for the next one's time
    GifRect pendingRect;
    int pendingTransparent = -1;
    bool pendingLocalColours = false;
    std::vector<PALETTEENTRY> pendingPalette;
    std::vector<uint8_t> pendingData;  // its LZW sub-blocks
    DWORD firstTick = 0, pendingTick = 0;
    int lastDelay = 2;
    std::unique_ptr<GifLzw, GifLzwDeleter> lzw;
    std::vector<uint8_t> indices, compact;  // scratch
    std::vector<GifRowChange> rows;
};
// Starts the GIF in a temporary file beside `path` (the layer's replacement:
// platform/kernel/kernel_replace.h); a target that may not be replaced is
// refused here, before any frame.
bool GifBegin(GifRecording* recording, const std::string& path, std::string* error);
bool GifAddFrame(GifRecording* recording, const RecordScreen& screen, DWORD tick, std::string* error);
// Writes the last frame and puts the file in place, together with
// `alongside` (another closed replacement: the PNG) when given, so that
// either both take their places or neither does. False: nothing is left
// and every existing target is as it was.
bool GifFinish(GifRecording* recording, std::string* error, PlatformReplacement* alongside = nullptr);
// Stops without a file: the temporary one is removed.
void GifAbandon(GifRecording* recording);

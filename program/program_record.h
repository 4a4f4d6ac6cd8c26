// `lanterna --record FILE.gif [--frames N]`: the saver runs as with "s" on the
// headless host, and what the screen showed after each drawn frame becomes
// one frame of an animated GIF.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"
#include "program/program_gif_encode.h"
#include "program/program_options.h"

// Runs the saver and writes the GIF; the process's exit status: 0 when all
// frames were written, 1 when the start-up failed or the recording could not
// be written, 128 + the signal when SIGINT, SIGTERM, SIGHUP or SIGXFSZ
// stopped it (in these cases no file is left at the path, nor a temporary
// one). While standard error is a terminal, a line there shows the progress.
int RecordRun(const RecordOptions& options);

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
    std::string path, temporary;
    int width = 0, height = 0, frames = 0;
    std::vector<uint8_t> shown;              // the picture after the frames added so far
    std::vector<PALETTEENTRY> shownPalette;  // its colours
    std::vector<PALETTEENTRY> globalPalette;
    uint64_t shownCentiseconds = 0;          // the written frames' total delay
    int transparent = -1;                    // the index last used for unchanged pixels
    bool pending = false;                    // a coded frame waits for the next one's time
    GifRect pendingRect;
    int pendingTransparent = -1;
    bool pendingLocalColours = false;
    std::vector<PALETTEENTRY> pendingPalette;
    std::vector<uint8_t> pendingData;        // its LZW sub-blocks
    DWORD firstTick = 0, pendingTick = 0;
    int lastDelay = 2;
    std::unique_ptr<GifLzw, GifLzwDeleter> lzw;
    std::vector<uint8_t> indices, compact;   // scratch
    std::vector<GifRowChange> rows;
};
// Removes the temporary files of earlier runs for `path` whose writer is
// gone (a writer holds a lock on its file while it lives), then starts one.
bool GifBegin(GifRecording* recording, const std::string& path, std::string* error);
bool GifAddFrame(GifRecording* recording, const RecordScreen& screen, DWORD tick, std::string* error);
// Writes the last frame and puts the file in place. False: nothing is left.
bool GifFinish(GifRecording* recording, std::string* error);
// Stops without a file: the temporary one is removed.
void GifAbandon(GifRecording* recording);

// The picture after the frames added so far, as a PNG at `path` (through a
// temporary file beside it). False with `error` set; then nothing is left.
bool GifWriteLastAsPng(const GifRecording& recording, const std::string& path, std::string* error);

// `NAME.partial-XXXXXX`, locked while written: removes those of `path` whose
// writer is gone.
void RemoveStalePartials(const std::string& path);
// A new locked temporary file beside `path`: its descriptor and name, or -1.
int MakePartial(const std::string& path, std::string* temporary);
// Renames the finished `temporary` to `path`, readable as the umask allows.
// False with `error` set; then the temporary file is gone.
bool PutPartialInPlace(const std::string& temporary, const std::string& path, std::string* error);

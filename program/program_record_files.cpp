// The recorder's other file: the last frame as a PNG, written through the
// layer's replacement (platform/kernel/kernel_replace.h) and put in place
// with the GIF.
#include <cerrno>
#include <vector>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "program/program_picture.h"
#include "program/program_record.h"

bool PngBegin(PlatformReplacement* png, const std::string& path, std::string* error) {
    int why = 0;
    // `why` carries the system's error number out of the call, so that the message can be built
    // from both the result and its cause.
    PlatformReplaceResult result = PlatformReplaceBegin(path, png, &why, PlatformReplaceIntoStreams);
    if (result == PlatformReplaced) return true;
    *error = PlatformReplaceText(path, result, why);
    return false;
}

bool GifWriteLastAsPng(const GifRecording& recording, PlatformReplacement* png, std::string* error) {
    // A reference into `png`, not a copy, so the messages that name it are built before `png` is
    // abandoned.
    const std::string& path = png->path;
    const int width = recording.width, height = recording.height;
    if (recording.shown.empty()) return *error = "no frame to write as " + path, false;
    // The cast comes first so that the product is computed in size_t, not int; 640 x 480 gives
    // 921600 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3), bytes;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; i++) {
        const PALETTEENTRY& c = recording.shownPalette[recording.shown[i]];
        rgb[3 * i] = c.peRed, rgb[3 * i + 1] = c.peGreen, rgb[3 * i + 2] = c.peBlue;
    }
    std::string problem;
    // The whole PNG is encoded in memory first, so a failure here has written nothing to
    // `png->fd`.
    if (!ProgramEncodePng(rgb.data(), width, height, &bytes, &problem)) {
        *error = "cannot write " + path + ": " + problem;
        return false;
    }
    bool written = PlatformWriteAll(png->fd, bytes.data(), bytes.size());
    // Read at once, before another call can change errno; it matters only when the write failed.
    int why = errno;
    PlatformReplaceResult result = written ? PlatformReplaceClose(png, &why) : PlatformReplaceWriteFailed;
    if (result == PlatformReplaced) return true;
    *error = PlatformReplaceText(path, result, why);
    PlatformReplaceAbandon(png);
    return false;
}

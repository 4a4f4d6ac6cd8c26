// The recorder's GIF file, written through giflib into the layer's
// replacement of its place (platform/kernel/kernel_replace.h).
//
// The GIF keeps the file small without losing a pixel: after the first frame
// each frame covers only the rectangle that changed, and inside it the pixels
// that did not change take a colour index the changed ones do not use, marked
// transparent, so they compress to nothing. A frame whose palette changed is
// written whole with its own colour table.
#include "program/program_gif_file.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "program/program_record.h"

namespace {

constexpr int kMinimumDelay = 2;  // hundredths of a second

GifFileType* Gif(GifRecording* recording) { return static_cast<GifFileType*>(recording->gif); }

std::string GifError(const char* what, int code) {
    const char* text = GifErrorString(code);
    return std::string(what) + ": " + (text ? text : "GIF error");
}

bool SamePalette(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue) return false;
    return true;
}

ColorMapObject* MakeColourMap(const std::vector<PALETTEENTRY>& palette) {
    GifColorType colours[256];
    for (int i = 0; i < 256; i++) colours[i] = {palette[i].peRed, palette[i].peGreen, palette[i].peBlue};
    return GifMakeMapObject(256, colours);
}

bool PutFailed(GifRecording* recording, std::string* error) {
    return *error = GifError("cannot write the GIF", Gif(recording)->Error), false;
}

// Writes the coded frame with `delay`.
bool WriteFrame(GifRecording* recording, int delay, std::string* error) {
    GifFileType* gif = Gif(recording);
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = recording->pendingTransparent;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) return PutFailed(recording, error);

    const GifRect& r = recording->pendingRect;
    ColorMapObject* local = recording->pendingLocalColours ? MakeColourMap(recording->pendingPalette) : nullptr;
    int result = EGifPutImageDesc(gif, r.left, r.top, r.right - r.left, r.bottom - r.top, false, local);
    GifFreeMapObject(local);
    if (result == GIF_ERROR) return PutFailed(recording, error);
    const std::vector<uint8_t>& data = recording->pendingData;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(data[at]) + 1) {
        result = at == 0 ? EGifPutCode(gif, 8, &data[at]) : EGifPutCodeNext(gif, &data[at]);
        if (result == GIF_ERROR) return PutFailed(recording, error);
    }
    if (EGifPutCodeNext(gif, nullptr) == GIF_ERROR) return PutFailed(recording, error);
    // giflib keeps its copy of a local colour table until the next frame, and
    // loses it there when that frame has none: let it go now.
    if (gif->Image.ColorMap) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    recording->shownCentiseconds += static_cast<uint64_t>(delay);
    recording->frames++;
    recording->lastDelay = delay;
    recording->pending = false;
    return true;
}

// Codes the screen `now` (rows `width` bytes apart) as the next frame: after
// the first, only the rectangle that changed, its unchanged pixels in an
// index the changed ones do not use, marked transparent, so they compress
// to almost nothing. A frame whose palette changed is coded whole with its
// own colour table.
void CodeFrame(GifRecording* recording, const uint8_t* now, const PALETTEENTRY* palette) {
    const int width = recording->width, height = recording->height;
    recording->pendingPalette.assign(palette, palette + 256);
    recording->pendingLocalColours = !SamePalette(recording->pendingPalette, recording->globalPalette);
    const bool whole = recording->shown.empty() || !SamePalette(recording->pendingPalette, recording->shownPalette);
    GifRect rect{0, 0, width, height};
    int transparent = -1;
    std::vector<uint8_t>& data = recording->pendingData;
    GifLzw* lzw = recording->lzw.get();
    if (whole) {
        recording->shown.assign(now, now + static_cast<size_t>(width) * height);
        GifLzwEncode(lzw, now, static_cast<size_t>(width) * height, -1, &data);
    } else {
        uint8_t* shown = recording->shown.data();
        rect = GifChangedRect(now, shown, width, height, width, &recording->rows);
        if (rect.Empty()) {
            rect = GifRect{0, 0, 1, 1};  // a frame without change is one unchanged pixel
            GifLzwEncode(lzw, now, 1, -1, &data);
        } else {
            transparent = recording->transparent;
            if (transparent < 0 || !GifLzwEncodeChange(lzw, now, shown, width, rect, recording->rows,
                                                       static_cast<uint8_t>(transparent), &data)) {
                transparent = GifUnusedIndex(now, shown, width, width, rect);
                if (transparent >= 0)
                    GifLzwEncodeChange(lzw, now, shown, width, rect, recording->rows,
                                       static_cast<uint8_t>(transparent), &data);
            }
            if (transparent >= 0) {
                recording->transparent = transparent;
            } else {  // every index is in use: the rectangle as it is
                const size_t w = static_cast<size_t>(rect.right - rect.left);
                recording->indices.resize(w * (rect.bottom - rect.top));
                uint8_t* out = recording->indices.data();
                for (int y = rect.top; y < rect.bottom; y++, out += w) {
                    std::memcpy(out, now + static_cast<size_t>(y) * width + rect.left, w);
                    std::memcpy(shown + static_cast<size_t>(y) * width + rect.left, out, w);
                }
                GifLzwEncode(lzw, recording->indices.data(), recording->indices.size(), -1, &data);
            }
        }
    }
    recording->shownPalette = recording->pendingPalette;
    recording->pendingRect = rect;
    recording->pendingTransparent = transparent < 0 ? NO_TRANSPARENT_COLOR : transparent;
    recording->pending = true;
}

// The pending frame shows until `tick`: its delay makes the written total
// follow the clock, never below the minimum.
bool WritePending(GifRecording* recording, DWORD tick, bool last, std::string* error) {
    int delay = recording->lastDelay;
    if (!last) {
        uint64_t elapsed = static_cast<uint64_t>(static_cast<DWORD>(tick - recording->firstTick));
        uint64_t target = (elapsed + 5) / 10;
        delay = target > recording->shownCentiseconds
                    ? static_cast<int>(std::min<uint64_t>(target - recording->shownCentiseconds, 65535))
                    : 0;
        delay = std::max(delay, kMinimumDelay);
    }
    return WriteFrame(recording, delay, error);
}

}  // namespace

bool GifBegin(GifRecording* recording, const std::string& path, std::string* error) {
    *recording = GifRecording{};
    recording->path = path;
    int failure = 0;
    PlatformReplaceResult begun = PlatformReplaceBegin(path, &recording->file, &failure, PlatformReplaceIntoStreams);
    if (begun != PlatformReplaced) return *error = PlatformReplaceText(path, begun, failure), false;
    // giflib closes the descriptor it is given; the replacement keeps its own.
    int fd = fcntl(recording->file.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        GifAbandon(recording);
        return false;
    }
    int code = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &code);
    if (!gif) {
        close(fd);
        GifAbandon(recording);
        return *error = GifError(("cannot write " + path).c_str(), code), false;
    }
    recording->gif = gif;
    recording->lzw.reset(GifLzwCreate());
    EGifSetGifVersion(gif, true);
    return true;
}

bool GifAddFrame(GifRecording* recording, const RecordScreen& screen, DWORD tick, std::string* error) {
    GifFileType* gif = Gif(recording);
    if (!gif) return *error = "the GIF is not open", false;
    if (recording->width == 0) {
        if (screen.width <= 0 || screen.height <= 0 || screen.width > 65535 || screen.height > 65535)
            return *error = "the screen has no size to record", false;
        recording->width = screen.width;
        recording->height = screen.height;
        recording->globalPalette.assign(screen.palette, screen.palette + 256);
        ColorMapObject* map = MakeColourMap(recording->globalPalette);
        int result = EGifPutScreenDesc(gif, screen.width, screen.height, 8, 0, map);
        GifFreeMapObject(map);
        if (result == GIF_ERROR) return *error = GifError("cannot write the GIF", gif->Error), false;
        // Shown over and over, as a screen saver is.
        static const GifByteType kNetscape[] = "NETSCAPE2.0";
        static const GifByteType kLoopForever[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 11, kNetscape) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 3, kLoopForever) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            return *error = GifError("cannot write the GIF", gif->Error), false;
        recording->firstTick = tick;
    } else if (screen.width != recording->width || screen.height != recording->height) {
        return *error = "the screen changed its size during the recording", false;
    }
    if (recording->pending && !WritePending(recording, tick, false, error)) return false;
    const uint8_t* now = screen.pixels;
    if (screen.pitch != screen.width) {
        recording->compact.resize(static_cast<size_t>(screen.width) * screen.height);
        for (int y = 0; y < screen.height; y++)
            std::memcpy(&recording->compact[static_cast<size_t>(y) * screen.width],
                        screen.pixels + static_cast<ptrdiff_t>(y) * screen.pitch, static_cast<size_t>(screen.width));
        now = recording->compact.data();
    }
    CodeFrame(recording, now, screen.palette);
    recording->pendingTick = tick;
    return true;
}

bool GifFinish(GifRecording* recording, std::string* error, PlatformReplacement* alongside) {
    GifFileType* gif = Gif(recording);
    if (!gif) return *error = "the GIF is not open", false;
    bool ok = !recording->pending || WritePending(recording, recording->pendingTick, true, error);
    if (ok && recording->frames == 0) *error = "no frame was drawn", ok = false;
    int code = 0;
    recording->gif = nullptr;
    if (EGifCloseFile(gif, &code) == GIF_ERROR && ok) *error = GifError("cannot write the GIF", code), ok = false;
    int failure = 0;
    PlatformReplaceResult result = PlatformReplaced;
    if (ok && (result = PlatformReplaceClose(&recording->file, &failure)) == PlatformReplaced) {
        PlatformReplacement* both[] = {&recording->file, alongside};
        size_t failed = 0;
        result = PlatformReplacePlaceAll(both, alongside ? 2 : 1, &failure, &failed);
        if (result != PlatformReplaced) {
            *error = PlatformReplaceText(both[failed]->path, result, failure);
            ok = false;
        }
    } else if (ok) {
        *error = PlatformReplaceText(recording->path, result, failure), ok = false;
    }
    PlatformReplaceAbandon(&recording->file);
    if (alongside) PlatformReplaceAbandon(alongside);
    return ok;
}

void GifAbandon(GifRecording* recording) {
    if (GifFileType* gif = Gif(recording)) {
        int code = 0;
        EGifCloseFile(gif, &code);
        recording->gif = nullptr;
    }
    PlatformReplaceAbandon(&recording->file);
}

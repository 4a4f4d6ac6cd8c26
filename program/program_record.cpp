// The recorder: `lanterna --record FILE.gif [--frames N]`.
//
// The saver runs exactly as with "s", on the headless host and its virtual
// clock, with the settings and files of the Windows directory. After each
// drawn frame the screen (8-bit, in full-screen mode) is taken as it was
// shown, and becomes one GIF frame with the screen's own palette. When N
// frames are in, a key press ends the run the ordinary way, so the saver's
// clean-up runs, and the GIF is put in place. No music plays while
// recording. Runs with the same files and LANTERNA_EPOCH are the same to the
// byte.
//
// The GIF keeps the file small without losing a pixel: after the first frame
// each frame covers only the rectangle that changed, and inside it the pixels
// that did not change take a colour index the changed ones do not use, marked
// transparent, so they compress to nothing. A frame whose palette changed is
// written whole with its own colour table.
#include "program/program_record.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hosts/host_headless.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_file.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"

namespace {

constexpr int kMinimumDelay = 2;  // hundredths of a second
constexpr int kMostFrames = 1000000;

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

// Writes one frame from `pixels` (the whole screen) with `delay`.
bool WriteFrame(GifRecording* recording, const std::vector<uint8_t>& pixels, const std::vector<PALETTEENTRY>& palette,
                int delay, std::string* error) {
    GifFileType* gif = Gif(recording);
    const int width = recording->width, height = recording->height;
    int left = 0, top = 0, right = width, bottom = height;  // the rectangle written
    int transparent = NO_TRANSPARENT_COLOR;
    bool whole = recording->frames == 0 || !SamePalette(palette, recording->shownPalette);
    if (!whole) {
        // The rectangle that changed; a frame without change is one unchanged pixel.
        left = width, top = height, right = 0, bottom = 0;
        bool used[256] = {};
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                size_t i = static_cast<size_t>(y) * width + x;
                if (pixels[i] == recording->shown[i]) continue;
                used[pixels[i]] = true;
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        if (right == 0) {
            left = top = 0;
            right = bottom = 1;
        } else {
            for (int index = 0; index < 256 && transparent == NO_TRANSPARENT_COLOR; index++)
                if (!used[index]) transparent = index;
        }
    }

    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
        return *error = GifError("cannot write the GIF", gif->Error), false;

    ColorMapObject* local = SamePalette(palette, recording->globalPalette) ? nullptr : MakeColourMap(palette);
    int result = EGifPutImageDesc(gif, left, top, right - left, bottom - top, false, local);
    GifFreeMapObject(local);
    if (result == GIF_ERROR) return *error = GifError("cannot write the GIF", gif->Error), false;
    std::vector<GifPixelType> line(static_cast<size_t>(right - left));
    for (int y = top; y < bottom; y++) {
        for (int x = left; x < right; x++) {
            size_t i = static_cast<size_t>(y) * width + x;
            bool same = transparent != NO_TRANSPARENT_COLOR && pixels[i] == recording->shown[i];
            line[x - left] = same ? static_cast<GifPixelType>(transparent) : pixels[i];
        }
        if (EGifPutLine(gif, line.data(), right - left) == GIF_ERROR)
            return *error = GifError("cannot write the GIF", gif->Error), false;
    }
    // giflib keeps its copy of a local colour table until the next frame, and
    // loses it there when that frame has none: let it go now.
    if (gif->Image.ColorMap) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    recording->shown = pixels;
    recording->shownPalette = palette;
    recording->shownCentiseconds += static_cast<uint64_t>(delay);
    recording->frames++;
    recording->lastDelay = delay;
    return true;
}

// The pending frame shows until `tick`: its delay makes the written total
// follow the clock, never below the minimum.
bool WritePending(GifRecording* recording, DWORD tick, bool last, std::string* error) {
    int delay = recording->lastDelay;
    if (!last) {
        uint64_t elapsed = static_cast<uint64_t>(static_cast<DWORD>(tick - recording->firstTick));
        uint64_t target = (elapsed + 5) / 10;
        delay = target > recording->shownCentiseconds ? static_cast<int>(std::min<uint64_t>(
                                                            target - recording->shownCentiseconds, 65535))
                                                      : 0;
        delay = std::max(delay, kMinimumDelay);
    }
    return WriteFrame(recording, recording->pendingPixels, recording->pendingPalette, delay, error);
}

}  // namespace

bool GifBegin(GifRecording* recording, const std::string& path, std::string* error) {
    *recording = GifRecording{};
    recording->path = path;
    std::string temporary = path + ".partial-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return *error = "cannot write " + path + ": " + std::strerror(errno), false;
    recording->temporary = temporary;
    int code = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &code);
    if (!gif) {
        close(fd);
        GifAbandon(recording);
        return *error = GifError(("cannot write " + path).c_str(), code), false;
    }
    recording->gif = gif;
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
    recording->pendingPixels.resize(static_cast<size_t>(screen.width) * screen.height);
    for (int y = 0; y < screen.height; y++)
        std::memcpy(&recording->pendingPixels[static_cast<size_t>(y) * screen.width],
                    screen.pixels + static_cast<size_t>(y) * screen.pitch, static_cast<size_t>(screen.width));
    recording->pendingPalette.assign(screen.palette, screen.palette + 256);
    recording->pendingTick = tick;
    recording->pending = true;
    return true;
}

bool GifFinish(GifRecording* recording, std::string* error) {
    GifFileType* gif = Gif(recording);
    if (!gif) return *error = "the GIF is not open", false;
    bool ok = !recording->pending || WritePending(recording, recording->pendingTick, true, error);
    if (ok && recording->frames == 0) *error = "no frame was drawn", ok = false;
    int code = 0;
    recording->gif = nullptr;
    if (EGifCloseFile(gif, &code) == GIF_ERROR && ok) *error = GifError("cannot write the GIF", code), ok = false;
    if (ok) {
        // mkstemp made it private; a picture is for showing.
        mode_t mask = umask(0);
        umask(mask);
        chmod(recording->temporary.c_str(), 0666 & ~mask);
        if (rename(recording->temporary.c_str(), recording->path.c_str()) != 0) {
            *error = "cannot write " + recording->path + ": " + std::strerror(errno);
            ok = false;
        }
    }
    if (!ok) unlink(recording->temporary.c_str());
    recording->temporary.clear();
    return ok;
}

void GifAbandon(GifRecording* recording) {
    if (GifFileType* gif = Gif(recording)) {
        int code = 0;
        EGifCloseFile(gif, &code);
        recording->gif = nullptr;
    }
    if (!recording->temporary.empty()) unlink(recording->temporary.c_str());
    recording->temporary.clear();
}

bool RecordParseArguments(const std::vector<std::string>& arguments, RecordOptions* options, std::string* error) {
    *options = RecordOptions{};
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        if (argument == "--frames") {
            if (i + 1 >= arguments.size()) return *error = "--frames needs a number of frames", false;
            const std::string& text = arguments[++i];
            char* end = nullptr;
            errno = 0;
            long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > kMostFrames)
                return *error = "--frames " + text + ": give a number of frames from 1 to 1000000", false;
            options->frames = static_cast<int>(value);
        } else if (!argument.empty() && argument[0] == '-') {
            return *error = "unknown option " + argument, false;
        } else if (options->path.empty()) {
            options->path = argument;
        } else {
            return *error = "one GIF file only (" + options->path + " and " + argument + ")", false;
        }
    }
    if (options->path.empty()) return *error = "--record needs the GIF file to write", false;
    return true;
}

namespace {

// One run of the recorder. The desktop hands the screen to the host after
// each message, so when frame k+1 is drawn the host holds what frame k left
// on the screen: each frame is taken at the next one, with its own time.
struct RecordSession {
    GifRecording gif;
    int wanted = 0;
    int taken = 0;
    bool havePrevious = false;
    DWORD previousTick = 0;
    bool failed = false;
    std::string error;
};

void EndTheRun(void) {
    HeadlessQueue(HostEvent{HostEvent::KeyDown, VK_ESCAPE, 0, 0, 0});
}

void TakeFrame(void* context) {
    RecordSession* session = static_cast<RecordSession*>(context);
    DWORD now = GetTickCount();
    if (!session->failed && session->havePrevious && session->taken < session->wanted) {
        const HeadlessScreen& shown = HeadlessLastScreen();
        if (shown.bitsPerPixel != 8 || shown.palette.size() != 256) {
            session->failed = true;
            session->error = "the screen is not in 8-bit mode (" + std::to_string(shown.bitsPerPixel) +
                             " bits per pixel): there is no palette to record";
        } else {
            RecordScreen screen;
            screen.width = shown.width;
            screen.height = shown.height;
            screen.pitch = shown.pitch;
            screen.pixels = shown.pixels.data();
            screen.palette = shown.palette.data();
            if (GifAddFrame(&session->gif, screen, session->previousTick, &session->error))
                session->taken++;
            else
                session->failed = true;
        }
    }
    session->havePrevious = true;
    session->previousTick = now;
    // Until the run ends: the saver ignores input before its second frame.
    if (session->failed || session->taken >= session->wanted) EndTheRun();
}

}  // namespace

namespace {

// The drawing wait of the settings file, checked before the run: a wait
// longer than a GIF frame can show (65535 hundredths of a second) cannot
// be recorded, and on the virtual clock it would take nearly forever.
bool RecordDrawWaitFits(std::string* error) {
    char directory[260];
    if (!SaverWindowsDirectory(directory, sizeof directory)) return true;  // the start-up says so itself
    SaverSettings saved = saverState.settings;
    SetDefaultSettings();
    ReadSettings(nullptr);
    DWORD wait = saverState.settings.drawWait;
    saverState.settings = saved;
    constexpr DWORD kLongestGifDelayMs = 65535 * 10;
    if (wait <= kLongestGifDelayMs) return true;
    *error = "the drawing wait of " + std::to_string(wait) + " ms in the settings file is too long to record (at most " +
             std::to_string(kLongestGifDelayMs) + " ms between frames)";
    return false;
}

}  // namespace

int RecordRun(const RecordOptions& options) {
    if (!HostSelect("headless")) {
        std::fprintf(stderr, "lanterna: the headless host is missing from this build\n");
        return 1;
    }
    std::string tooLong;
    if (!RecordDrawWaitFits(&tooLong)) {
        std::fprintf(stderr, "lanterna: %s; no GIF written\n", tooLong.c_str());
        return 1;
    }
    RecordSession session;
    session.wanted = options.frames;
    if (!GifBegin(&session.gif, options.path, &session.error)) {
        std::fprintf(stderr, "lanterna: %s\n", session.error.c_str());
        return 1;
    }
    // A GIF keeps no sound, and the virtual clock runs far ahead of the
    // music's real time: the recording is made without music.
    KBGMSetPlayer(&KBGMPlayerNone);
    SaverProgramStart();
    SaverSetFrameObserver(TakeFrame, &session);
    ScreenSaverMain("s");
    SaverSetFrameObserver(nullptr, nullptr);
    KBGMSetPlayer(nullptr);

    if (!session.failed && session.taken < session.wanted) {
        session.failed = true;
        session.error = session.taken == 0 && !session.havePrevious
                            ? "the saver did not start"
                            : "the saver stopped after " + std::to_string(session.taken) + " of " +
                                  std::to_string(session.wanted) + " frames";
    }
    if (session.failed) {
        GifAbandon(&session.gif);
        std::fprintf(stderr, "lanterna: %s; no GIF written\n", session.error.c_str());
        return 1;
    }
    if (!GifFinish(&session.gif, &session.error)) {
        std::fprintf(stderr, "lanterna: %s; no GIF written\n", session.error.c_str());
        return 1;
    }
    std::printf("%s: %d frames of %d x %d\n", options.path.c_str(), session.gif.frames, session.gif.width,
                session.gif.height);
    return 0;
}

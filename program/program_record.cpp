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
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_file.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"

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
            if (transparent < 0 ||
                !GifLzwEncodeChange(lzw, now, shown, width, rect, recording->rows, static_cast<uint8_t>(transparent), &data)) {
                transparent = GifUnusedIndex(now, shown, width, width, rect);
                if (transparent >= 0)
                    GifLzwEncodeChange(lzw, now, shown, width, rect, recording->rows, static_cast<uint8_t>(transparent), &data);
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
        delay = target > recording->shownCentiseconds ? static_cast<int>(std::min<uint64_t>(
                                                            target - recording->shownCentiseconds, 65535))
                                                      : 0;
        delay = std::max(delay, kMinimumDelay);
    }
    return WriteFrame(recording, delay, error);
}

}  // namespace

bool GifBegin(GifRecording* recording, const std::string& path, std::string* error) {
    *recording = GifRecording{};
    recording->path = path;
    RemoveStalePartials(path);
    std::string temporary;
    int fd = MakePartial(path, &temporary);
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

bool GifFinish(GifRecording* recording, std::string* error) {
    GifFileType* gif = Gif(recording);
    if (!gif) return *error = "the GIF is not open", false;
    bool ok = !recording->pending || WritePending(recording, recording->pendingTick, true, error);
    if (ok && recording->frames == 0) *error = "no frame was drawn", ok = false;
    int code = 0;
    recording->gif = nullptr;
    if (EGifCloseFile(gif, &code) == GIF_ERROR && ok) *error = GifError("cannot write the GIF", code), ok = false;
    if (ok) {
        ok = PutPartialInPlace(recording->temporary, recording->path, error);
        recording->temporary.clear();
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

namespace {

// The signals that stop a run. The handler removes the temporary file at
// once (unlink is safe there) and leaves the rest to the next frame, which
// ends the run the ordinary way.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
volatile sig_atomic_t stopSignal = 0;
char stopTemporary[4096];

void OnStopSignal(int signal) {
    if (stopSignal == 0) stopSignal = signal;
    if (stopTemporary[0] != '\0') unlink(stopTemporary);
}

// Caught from before the temporary file exists, so no window is left in
// which a signal kills the run with its file behind.
void CatchStopSignals(bool on) {
    stopTemporary[0] = '\0';
    if (on) stopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = on ? OnStopSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

// The file the handler removes, named with the signals held off.
void SetStopTemporary(const std::string& temporary) {
    sigset_t stops, old;
    sigemptyset(&stops);
    for (int signal : kStopSignals) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &old);
    std::snprintf(stopTemporary, sizeof stopTemporary, "%s", temporary.c_str());
    if (stopSignal != 0) unlink(stopTemporary);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGXFSZ: return "SIGXFSZ (the file grew past the size limit)";
    }
    return "a signal";
}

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
    bool progress = false;  // standard error is a terminal
    std::chrono::steady_clock::time_point shownAt;
};

void EndTheRun(void) {
    HeadlessQueue(HostEvent{HostEvent::KeyDown, VK_ESCAPE, 0, 0, 0});
}

// "recording NAME: frame k of N (p %)", rewritten in place a few times a second.
void ShowProgress(RecordSession* session, bool last) {
    auto now = std::chrono::steady_clock::now();
    if (!last && now - session->shownAt < std::chrono::milliseconds(200)) return;
    session->shownAt = now;
    std::fprintf(stderr, "\rrecording %s: frame %d of %d (%d %%)\033[K", session->gif.path.c_str(), session->taken,
                 session->wanted, static_cast<int>(100LL * session->taken / session->wanted));
    if (last) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void TakeFrame(void* context) {
    RecordSession* session = static_cast<RecordSession*>(context);
    DWORD now = GetTickCount();
    if (stopSignal != 0 && !session->failed) {
        session->failed = true;
        session->error = std::string("stopped by ") + SignalName(stopSignal);
    }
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
            if (session->progress && (session->taken & 15) == 0) ShowProgress(session, false);
        }
    }
    session->havePrevious = true;
    session->previousTick = now;
    // Until the run ends: the saver ignores input before its second frame.
    if (session->failed || session->taken >= session->wanted) EndTheRun();
}

// The end of a run that wrote nothing: the reason, and the exit status.
int Abandon(RecordSession* session) {
    GifAbandon(&session->gif);
    // A write refused for the size limit fails before its SIGXFSZ is seen.
    const std::string stopped = std::string("stopped by ") + (stopSignal ? SignalName(stopSignal) : "");
    if (stopSignal != 0 && session->error.compare(0, stopped.size(), stopped) != 0)
        session->error = stopped + ": " + session->error;
    if (session->progress) ShowProgress(session, true);
    std::fprintf(stderr, "lanterna: %s; no GIF written\n", session->error.c_str());
    int signal = stopSignal;
    CatchStopSignals(false);
    return signal != 0 ? 128 + signal : 1;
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
    CatchStopSignals(true);
    if (!GifBegin(&session.gif, options.path, &session.error)) {
        CatchStopSignals(false);
        std::fprintf(stderr, "lanterna: %s\n", session.error.c_str());
        return 1;
    }
    // A GIF keeps no sound, and the virtual clock runs far ahead of the
    // music's real time: the recording is made without music.
    KBGMSetPlayer(&KBGMPlayerNone);
    SetStopTemporary(session.gif.temporary);
    session.progress = isatty(STDERR_FILENO) == 1;
    SaverProgramStart();
    SaverSetFrameObserver(TakeFrame, &session);
    ScreenSaverMain("s");
    SaverSetFrameObserver(nullptr, nullptr);
    KBGMSetPlayer(nullptr);

    if (!session.failed && stopSignal != 0) {
        session.failed = true;
        session.error = std::string("stopped by ") + SignalName(stopSignal);
    }
    if (!session.failed && session.taken < session.wanted) {
        session.failed = true;
        session.error = session.taken == 0 && !session.havePrevious
                            ? "the saver did not start"
                            : "the saver stopped after " + std::to_string(session.taken) + " of " +
                                  std::to_string(session.wanted) + " frames";
    }
    if (session.failed) return Abandon(&session);
    // The PNG is made first, so a GIF is never left without the PNG asked for.
    if (!options.png.empty() && !GifWriteLastAsPng(session.gif, options.png, &session.error)) {
        return Abandon(&session);
    }
    if (!GifFinish(&session.gif, &session.error)) {
        if (!options.png.empty()) unlink(options.png.c_str());
        return Abandon(&session);
    }
    CatchStopSignals(false);
    if (session.progress) ShowProgress(&session, true);
    std::printf("%s: %d frames of %d x %d\n", options.path.c_str(), session.gif.frames, session.gif.width,
                session.gif.height);
    if (!options.png.empty()) std::printf("%s: the last frame\n", options.png.c_str());
    return 0;
}

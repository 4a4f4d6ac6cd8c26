// The SDL2 host: the real desktop (see host_sdl.h for its files).
//
// The desktop is the monitor the pointer is on (full screen, with a window on
// every other monitor showing the same screen), an ordinary window's client
// area (--window), or an outside X window (xscreensaver's, a preview's parent,
// the root window), always at 32 bits. Full screen, the keyboard and the
// pointer are grabbed, as a screen saver holds them. SDL is told not to hold
// off the system's own screen saver, power saving or locking
// (SDL_HINT_VIDEO_ALLOW_SCREENSAVER): a screen saver runs inside the idle time
// they count, it must not stop the count. The window surface is plain memory
// (SDL_HINT_FRAMEBUFFER_ACCELERATION "0"): with it on, SDL backs the surface
// with an OpenGL texture, which on a machine without a GPU driver is software
// OpenGL on every core.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/desktop/platform_first_frame.h"
#include "platform/hosts/sdl/host_sdl_internal.h"

namespace {

// An ordinary window: 1280 x 960 (the 640 x 480 screen at twice its size)
// when the monitor has room for it, else 640 x 480.
const int kWindowWidth = 1280, kWindowHeight = 960, kSmallWidth = 640, kSmallHeight = 480;
const char kTitle[] = "Lanterna";

// Far longer than a slow desktop takes to map a window or answer a
// request, so that only a window manager (or a Wayland compositor) that never
// will, being hung or mapping no such window, ends the start.
const int kAnswerBoundMs = 5000;

// SDL's calls into a Wayland compositor wait for its answers without end
// (its round trips, a window's first configure), and nothing can be put in
// their way: one that has not answered within the bound is hung, and the
// process ends there, with the reason and status 1. Armed for a scope.
class CompositorWatch {
public:
    explicit CompositorWatch(bool armed) {
        if (armed) thread_ = std::thread([this] { Watch(); });
    }
    ~CompositorWatch() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            answered_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (woken_.wait_for(lock, std::chrono::milliseconds(kAnswerBoundMs), [this] { return answered_; })) return;
        char text[160];
        int length = snprintf(text, sizeof text,
                              "lanterna: the Wayland compositor did not answer within %d s (is it hung?); the saver "
                              "ends\n",
                              kAnswerBoundMs / 1000);
        ssize_t written = write(2, text, (size_t)length);  // not through stdio, whose lock the main thread may hold
        (void)written;
        _exit(1);
    }
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool answered_ = false;
};

bool Traced(const char* name) {
    const char* value = getenv(name);
    return value && value[0] == '1';
}

void Close(void) {
    SdlHostState& s = SdlState();
    PlatformFirstFrameShown();  // none is coming now
    if (s.traceFrames && s.framesPresented > 1) {
        double seconds = (double)(s.lastPresentNs - s.firstPresentNs) / 1e9;
        fprintf(stderr, "lanterna: %ld frames presented in %.2f s (%.1f a second)\n", s.framesPresented, seconds,
                seconds > 0 ? (double)(s.framesPresented - 1) / seconds : 0.0);
    }
    if (SdlOutsideWindowGone()) {  // SDL would take down a window that is no more: leave it to the exit
        s.window = nullptr;
        s.outputs.clear();
        s.videoStarted = false;
        return;
    }
    for (SdlOutput& o : s.outputs) {
        if (o.staging) SDL_FreeSurface(o.staging);
        SdlWaylandFree(&o);
        SDL_DestroyWindow(o.window);  // an outside window's wrapper only; the X window stays
    }
    s.outputs.clear();
    s.window = nullptr;
    if (s.placement.kind == HostPlacement::Root) SdlClearWindow(s.placement.window);  // no last frame left behind
    if (s.videoStarted) SDL_Quit();
    s.videoStarted = false;
}

// A variable of the environment set for a while, then put back as it was.
class SetForAWhile {
public:
    SetForAWhile(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~SetForAWhile() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    SetForAWhile(const SetForAWhile&) = delete;
    SetForAWhile& operator=(const SetForAWhile&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// SDL's start opens input methods the saver has no use for (keys end it;
// nothing is typed): libX11 parses the locale's whole Compose table, most of
// SDL's start-up time on the CPU, and SDL connects to the session bus for
// the IBus or Fcitx input method, where libdbus, when no session bus runs,
// forks dbus-launch to start one, and waits for it. An empty Compose table
// and a bus address that is refused at once keep both off the start;
// the user's own values are back once SDL has started (GTK's boxes use them).
bool InitVideo(void) {
    SetForAWhile compose("XCOMPOSEFILE", "/dev/null");
    SetForAWhile bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return SDL_Init(SDL_INIT_VIDEO) == 0;
}

// x11Only: the placement draws into an X window (a preview, -root).
bool StartVideo(char* why, int whySize, bool x11Only = false) {
    SdlHostState& s = SdlState();
    if (s.videoStarted) return true;
    SdlCatchSignals();  // as early as can be: xscreensaver may end a hack right after starting it
    s.traceFirstFrame = Traced("LANTERNA_TRACE_FIRST_FRAME");
    SdlTraceStep("video");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // our own handlers end the run through the saver
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A real display only: SDL would otherwise fall back on its off-screen driver and
    // run the saver where nobody sees it. SDL_VIDEODRIVER still chooses when set.
    // On a Wayland desktop the saver runs natively, not through Xwayland.
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    bool onX11 = x11 && *x11, onWayland = wayland && *wayland && !x11Only;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, onX11 && onWayland ? "wayland,x11" : onWayland ? "wayland" : "x11");
    SdlBlockingCall blocking;  // a display server that does not answer holds SDL_Init
    CompositorWatch watch(onWayland);
    if (!InitVideo()) {
        snprintf(why, (size_t)whySize, "cannot open the display %s (is a display server running there?): %s",
                 onX11       ? x11
                 : onWayland ? wayland
                             : "(unset)",
                 SDL_GetError());
        return false;
    }
    s.videoStarted = true;
    if (onX11 && !SdlOnWayland()) SdlCatchLostDisplay();  // after SDL_Init, which sets a handler of its own
    SdlTraceStep("video started");
    s.traceFrames = Traced("LANTERNA_TRACE_FRAMES");
    std::atexit(Close);
    return true;
}

uint64_t OutsideWindow(void);

bool Place(const HostPlacement* placement, char* why, int whySize) {
    SdlBlockingCall blocking;
    if (!StartVideo(why, whySize,
                    placement->kind == HostPlacement::Outside || placement->kind == HostPlacement::Root))
        return false;
    HostPlacement chosen = *placement;
    if (chosen.kind == HostPlacement::Root) {
        chosen.window = SdlRootWindow();
        if (!chosen.window) {
            snprintf(why, (size_t)whySize, "the display's root window cannot be found");
            return false;
        }
    }
    if ((chosen.kind == HostPlacement::Outside || chosen.kind == HostPlacement::Root) &&
        !SdlCheckOutsideWindow(chosen.window, why, whySize))
        return false;
    SdlState().placement = chosen;
    return true;
}

// Shows a window made hidden; null (SDL_GetError says why) when it is not
// mapped within the bound, destroyed then.
SDL_Window* Shown(SDL_Window* window) {
    if (!window) return nullptr;
    if (SdlMapWindow(window, kAnswerBoundMs) == SdlMapTimedOut) {
        SDL_DestroyWindow(window);  // SDL never took it as shown: no wait for its unmap either
        SDL_SetError("the window manager did not map it within %d s (is the window manager hung?)",
                     kAnswerBoundMs / 1000);
        return nullptr;
    }
    SDL_ShowWindow(window);
    return window;
}

// Whether a window manager manages the windows: asked once for all the
// windows made together (the question takes a connection of its own).
bool Managed(void) { return SdlOnWayland() || SdlWindowManagerRunning(); }

SDL_Window* MakeWindow(const SDL_Rect& monitor, int index, bool managed) {
    SdlBlockingCall blocking;
    CompositorWatch watch(SdlOnWayland());
    const HostPlacement& p = SdlState().placement;
    switch (p.kind) {
    case HostPlacement::FullScreen: {
        // A borderless window of the monitor's size, which is all there is
        // without a window manager (SDL_WINDOW_FULLSCREEN_DESKTOP alone leaves
        // the window at its requested size there, after waiting 100 ms for a
        // manager to answer); with one, the full-screen state also puts it
        // above the panels. A Wayland compositor always manages windows: one
        // not full screen would be tiled beside the others.
        Uint32 fullScreen = managed ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
        return Shown(
            SDL_CreateWindow(kTitle, monitor.x, monitor.y, monitor.w, monitor.h,
                             fullScreen | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN));
    }
    case HostPlacement::Window: {
        bool room = monitor.w >= kWindowWidth && monitor.h >= kWindowHeight + 64;
        return Shown(SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED_DISPLAY(index),
                                      SDL_WINDOWPOS_CENTERED_DISPLAY(index), room ? kWindowWidth : kSmallWidth,
                                      room ? kWindowHeight : kSmallHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
    }
    case HostPlacement::Outside:
    case HostPlacement::Root:
        return SDL_CreateWindowFrom((const void*)(uintptr_t)p.window);
    case HostPlacement::None:
    default:
        return nullptr;
    }
}

// A new output for the window just made; false (said on standard error) when
// its pixels cannot be shown.
bool AddOutput(SDL_Window* window, const SDL_Rect& monitor) {
    SdlHostState& s = SdlState();
    SdlOutput o;
    o.window = window;
    SDL_Surface* surface = SdlOutputSurface(&o);
    char why[256];
    if (!surface && SdlOnWayland()) {
        fprintf(stderr, "lanterna: the window cannot be drawn on: %s\n", SDL_GetError());
        return false;
    }
    if (!surface) {  // SDL makes none on a display of 8 bits or fewer
        fprintf(stderr,
                "lanterna: the window cannot be drawn on (%s); the saver is shown on true-colour displays of 15, 16, "
                "24 or 32 bits only\n",
                SDL_GetError());
        return false;
    }
    if (!SdlSurfaceShowable(surface, why, sizeof why)) {
        fprintf(stderr, "lanterna: %s\n", why);
        SdlWaylandFree(&o);
        return false;
    }
    o.id = SDL_GetWindowID(window);
    o.monitor = monitor;
    s.outputs.push_back(std::move(o));
    return true;
}

// Full screen on the other monitors too; one that cannot have its window is
// left as it is, said once.
void CoverOtherMonitors(int shownOn, bool managed) {
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect m;
        if (i == shownOn || SDL_GetDisplayBounds(i, &m) != 0) continue;
        SDL_Window* window = MakeWindow(m, i, managed);
        if (!window || !AddOutput(window, m)) {
            fprintf(stderr, "lanterna: monitor %d (%dx%d at %d,%d) is left uncovered: %s\n", i + 1, m.w, m.h, m.x,
                    m.y, window ? "its window cannot be drawn on" : SDL_GetError());
            if (window) SDL_DestroyWindow(window);
        }
    }
}

bool Open(int* width, int* height, int* bitsPerPixel) {
    SdlBlockingCall blocking;  // the main loop's polls read the signals from its end on
    SdlHostState& s = SdlState();
    char why[256];
    if (!StartVideo(why, sizeof why)) {
        fprintf(stderr, "lanterna: %s\n", why);
        return false;
    }
    SDL_Rect monitor{0, 0, 0, 0};
    int shownOn = SdlPointerMonitor(&monitor);
    if (shownOn < 0) {
        fprintf(stderr, "lanterna: the display has no monitor: %s\n", SDL_GetError());
        return false;
    }
    *width = monitor.w;
    *height = monitor.h;
    *bitsPerPixel = 32;
    if (s.placement.kind != HostPlacement::None) {
        bool managed = s.placement.kind == HostPlacement::FullScreen && Managed();
        s.window = MakeWindow(monitor, shownOn, managed);
        if (!s.window) {
            fprintf(stderr, "lanterna: the saver's window cannot be made: %s\n", SDL_GetError());
            return false;
        }
        if (!AddOutput(s.window, monitor)) return false;
        s.firstFrameShown = false;
        PlatformFirstFrameComing();
        SdlTraceStep("window made");
        SDL_GetWindowSize(s.window, width, height);
        if (OutsideWindow()) {
            SdlWatchOutsideWindow(OutsideWindow());
            if (!SdlFollowOutsideSize(s.window, OutsideWindow()))
                fprintf(stderr, "lanterna: the outside window's new sizes will not be followed\n");
        }
        if (s.placement.kind == HostPlacement::FullScreen) {
            CoverOtherMonitors(shownOn, managed);
            SDL_RaiseWindow(s.window);
            s.grabbing = SdlGrabInput(s.window, why, sizeof why, 20);  // a second in all
            if (!s.grabbing) fprintf(stderr, "lanterna: %s; the saver still ends on the input it gets\n", why);
            SdlTraceStep("input grabbed");
        }
    }
    s.desktopWidth = *width;
    s.desktopHeight = *height;
    return true;
}

DWORD TickCount(void) { return (DWORD)(uint64_t)(SdlNowNs() / 1000000); }

int64_t TimeSeconds(void) { return (int64_t)time(nullptr); }

// A paint after one that showed nothing (the saver's drawing wait skipping
// frames, or a saver that draws nothing) rests on the input connection until
// the next frame is likely due: a millisecond before the shortest of the
// last few intervals between frames has passed since the last one (one
// late wake-up must not set the pace), at most kMostRestMs (SIGTERM
// does not end the wait). Input ends the rest at once (the wake rule). Past
// the guess the rests are a millisecond, and a frame once the guess is a
// frame behind: nothing is being drawn. Frames that are drawn pace themselves
// (SdlShow). Waking every millisecond instead cost more than drawing.
// The first paint has no paint before it that could have shown anything: it
// is the first frame, drawn at once.
const int kMostRestMs = 50;

void PaintDelivered(void) {
    SdlHostState& s = SdlState();
    bool shown = s.shownSincePaint, first = !s.painted;
    s.shownSincePaint = false;
    s.painted = true;
    if (first || shown || s.outputs.empty() || s.heldEvent) return;
    const int64_t frameNs = 1000000000 / 60, msNs = 1000000;
    int64_t now = SdlNowNs(), rest = frameNs, shortest = 0;
    for (int64_t interval : s.intervalsNs)
        if (interval > 0 && (shortest == 0 || interval < shortest)) shortest = interval;
    if (shortest > 0) {
        int64_t due = s.lastPresentNs + shortest - msNs;
        rest = due > now ? due - now : (now - due < frameNs ? msNs : frameNs);
    }
    // Whole milliseconds, rounded down: a guess that comes late would put
    // the next frame later still, and the frames would drift apart.
    int ms = (int)std::clamp<int64_t>(rest / msNs, 1, kMostRestMs);
    // (Waiting with no event to take returns at once whenever SDL's queue
    // holds anything, its own poll sentinel included.)
    if (SDL_WaitEventTimeout(&s.held, ms)) s.heldEvent = true;
}

void ShowCursor(bool visible) {
    if (SdlState().videoStarted) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

uint64_t OutsideWindow(void) {
    const HostPlacement& p = SdlState().placement;
    return p.kind == HostPlacement::Outside || p.kind == HostPlacement::Root ? p.window : 0;
}

}  // namespace

void SdlFollowMonitors(void) {
    SdlHostState& s = SdlState();
    if (s.placement.kind != HostPlacement::FullScreen || s.outputs.empty()) return;
    int count = SDL_GetNumVideoDisplays();
    std::vector<SDL_Rect> monitors;
    for (int i = 0; i < count; ++i) {
        SDL_Rect m;
        if (SDL_GetDisplayBounds(i, &m) == 0) monitors.push_back(m);
    }
    auto same = [](const SDL_Rect& a, const SDL_Rect& b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    };
    for (size_t i = s.outputs.size(); i-- > 1;) {
        SdlOutput& o = s.outputs[i];
        if (std::none_of(monitors.begin(), monitors.end(), [&](const SDL_Rect& m) { return same(m, o.monitor); })) {
            if (o.staging) SDL_FreeSurface(o.staging);
            SdlWaylandFree(&o);
            SDL_DestroyWindow(o.window);
            s.outputs.erase(s.outputs.begin() + (ptrdiff_t)i);
        }
    }
    int managed = -1;  // not asked yet
    for (int i = 0; i < (int)monitors.size(); ++i) {
        const SDL_Rect& m = monitors[(size_t)i];
        if (std::any_of(s.outputs.begin(), s.outputs.end(), [&](const SdlOutput& o) { return same(m, o.monitor); }))
            continue;
        if (managed < 0) managed = Managed();
        SDL_Window* window = MakeWindow(m, i, managed == 1);
        if (window && AddOutput(window, m)) continue;
        fprintf(stderr, "lanterna: the new monitor at %d,%d is left uncovered\n", m.x, m.y);
        if (window) SDL_DestroyWindow(window);
    }
    if (s.lastScreen.pixels) {
        for (SdlOutput& o : s.outputs) o.redrawAll = true;
        HostScreen last = s.lastScreen;
        SdlShow(&last, RECT{0, 0, last.width, last.height});
    }
}

void SdlTraceStep(const char* step) {
    SdlHostState& s = SdlState();
    if (!s.traceFirstFrame || s.firstFrameTraced || s.stepsTraced == kSdlTracedSteps) return;
    SdlTracedStep& traced = s.steps[s.stepsTraced++];
    traced.name = step;
    clock_gettime(CLOCK_REALTIME, &traced.at);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &traced.cpu);  // all threads: what of the time was not spent waiting
}

void SdlPrintTracedSteps(void) {
    SdlHostState& s = SdlState();
    for (int i = 0; i < s.stepsTraced; ++i) {
        const SdlTracedStep& t = s.steps[i];
        fprintf(stderr, "lanterna: start: %s at %lld.%06ld cpu %.6f\n", t.name, (long long)t.at.tv_sec,
                t.at.tv_nsec / 1000, (double)t.cpu.tv_sec + (double)t.cpu.tv_nsec / 1e9);
    }
    s.stepsTraced = 0;
}

SdlHostState& SdlState(void) {
    static SdlHostState state;
    return state;
}

int64_t SdlNowNs(void) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

const HostOps HostSdl = {
    .name = "sdl",
    .caps = HostHasDisplay | HostHasAudio,
    .open = Open,
    .close = Close,
    .show = SdlShow,
    .poll = SdlPoll,
    .messageBox = SdlMessageBox,
    .tickCount = TickCount,
    .timeSeconds = TimeSeconds,
    .paintDelivered = PaintDelivered,
    .showCursor = ShowCursor,
    .place = Place,
    .outsideWindow = OutsideWindow,
    .reset = nullptr,
    .post = nullptr,
    .lastScreen = nullptr,
};

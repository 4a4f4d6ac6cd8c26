// Inside the SDL2 host only: what its files share.
//
// host_sdl_window.cpp      placing, opening and closing the window, the clock
// host_sdl_present.cpp     showing the screen: changed pixels only, paced to 60 a second
// host_sdl_events.cpp      SDL events and SIGTERM/SIGINT as host events
// host_sdl_keys.cpp        SDL keys as virtual keys (host_sdl_keys.h)
// host_sdl_monitor.cpp     the monitors: the one the pointer is on, each one's window
// host_sdl_wayland.cpp     showing an output on Wayland through the compositor's shared memory
// host_sdl_x11.cpp         Xlib: outside windows (checked before SDL touches them, watched
//                          for their end), the window manager, a lost X connection
// host_sdl_messagebox.cpp  message boxes: GTK 3, else SDL's, else the default answer
// (the GTK 3 box itself is the GTK host's: hosts/gtk/host_gtk.h)
#pragma once
#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/hosts/sdl/host_sdl.h"
#include "platform/hosts/sdl/host_convert.h"

#include <SDL_events.h>
#include <SDL_rect.h>

struct SDL_Window;
struct SDL_Surface;
struct SdlWaylandSurface;

// One window showing the desktop's screen: full screen there is one for
// each monitor, each with the screen fitted to it between its own bars.
struct SdlOutput {
    SDL_Window* window = nullptr;
    uint32_t id = 0;               // SDL's window id, which its events carry
    SDL_Rect monitor{0, 0, 0, 0};  // the monitor it covers (full screen)

    // What the window shows: the screen's mode and where it lands.
    int shownWidth = 0, shownHeight = 0, shownBits = 0;
    ConvertPlace place{0, 0, 0, 0, false};
    int targetWidth = 0, targetHeight = 0;
    bool redrawAll = true;        // the window surface is new, resized or exposed
    std::vector<uint8_t> shadow;  // the screen as last shown here, to find the changed rows
    uint32_t palette[256] = {};
    // Windows whose pixels are not 8 bits a colour (16-bit 565 or 555,
    // 24-bit packed, 10 bits a colour): converted into this 32-bit copy, which
    // SDL's blitter then puts into the window's own format.
    SDL_Surface* staging = nullptr;
    std::vector<ConvertArea> pushed;       // what one show converted, in window pixels
    std::vector<SDL_Rect> rects;           // the same, as SDL pushes it
    SdlWaylandSurface* wayland = nullptr;  // its shared-memory buffers, on Wayland
};

const int kSdlIntervals = 8;

// A step of the start, kept until the first frame tells them all.
struct SdlTracedStep {
    const char* name = nullptr;
    timespec at{}, cpu{};  // on the real-time clock; the process's CPU time by then
};
const int kSdlTracedSteps = 8;

struct SdlHostState {
    bool videoStarted = false;
    HostPlacement placement{HostPlacement::None, 0};
    SDL_Window* window = nullptr;  // the first output's: the desktop's size is its size
    std::vector<SdlOutput> outputs;
    int desktopWidth = 0, desktopHeight = 0;
    HostScreen lastScreen{};       // what the last show was given (pixels stay valid until the mode changes)
    bool grabbing = false;         // full screen with the grabs taken at the start
    bool pointerReported = false;  // a pointer position has been given to the desktop
    int64_t focusLostAtNs = 0;     // one of the windows lost the focus, and none has it since (0: none)

    int64_t nextFrameNs = 0;
    bool painted = false;          // a paint has been delivered
    bool shownSincePaint = false;  // a frame was shown since the last paint began
    SDL_Event held{};              // taken while resting, for the next poll to deliver first
    bool heldEvent = false;
    bool traceFirstFrame = false;  // LANTERNA_TRACE_FIRST_FRAME=1: the first frame and the steps to it
    bool firstFrameTraced = false;
    bool firstFrameShown = false;  // told to the layer (platform_first_frame.h)
    SdlTracedStep steps[kSdlTracedSteps];
    int stepsTraced = 0;
    bool traceFrames = false;  // LANTERNA_TRACE_FRAMES=1: the count and rate, at the end
    long framesPresented = 0;
    int64_t firstPresentNs = 0, lastPresentNs = 0;
    int64_t intervalsNs[kSdlIntervals] = {};  // between the last frames shown (0: none yet)
};

SdlHostState& SdlState(void);

// The monotonic clock in nanoseconds.
int64_t SdlNowNs(void);
// With LANTERNA_TRACE_FIRST_FRAME=1 and before the first frame, notes when
// (on the real-time clock) the start reached `step` and the CPU time spent
// by then; SdlPrintTracedSteps says them on standard error, with the first
// frame (a run that shows none says nothing), so a script that started the
// program can tell where the start-up's time goes, and how much of it is
// waiting.
void SdlTraceStep(const char* step);
void SdlPrintTracedSteps(void);

// The index of the first of `count` monitors holding the point (right and
// bottom edges outside), 0 when none does.
int SdlMonitorAt(const SDL_Rect* monitors, int count, int x, int y);
// The monitor the pointer is on, else the first: its index and bounds; -1
// (SDL_GetError tells why) when the display has no monitor.
int SdlPointerMonitor(SDL_Rect* bounds);

// The output of SDL's window `id`; null when it is none of ours.
SdlOutput* SdlOutputOf(uint32_t id);
// Follows monitors added or removed while full screen: a window for each new
// one, none left on one that has gone (the first output stays: it is the desktop).
void SdlFollowMonitors(void);

// Whether the window's pixels can be shown: true colour of 15, 16, 24 or 32
// bits. False with the reason otherwise (a palette, or too few bits).
bool SdlSurfaceShowable(SDL_Surface* surface, char* why, int whySize);
// Shows what changed (HostOps::show) on every output.
void SdlShow(const HostScreen* screen, RECT dirty);
// Pushes the whole window surface of an output again (after an expose).
void SdlRefresh(SdlOutput* output);
// An output's window coordinates to the desktop's screen coordinates, through
// the place last shown there; a point over a bar lands on the picture's
// nearest edge (the bars are the saver's window too).
void SdlWindowToDesktop(const SdlOutput* output, int x, int y, int* desktopX, int* desktopY);

// Whether SDL runs on its Wayland driver.
bool SdlOnWayland(void);
// The pixels an output's screen is converted into: the window's surface, or
// on Wayland a copy pushed by SdlWaylandPush. Null (SDL_GetError tells why)
// when there are none.
SDL_Surface* SdlOutputSurface(SdlOutput* output);
// Pushes the output's converted rectangles (output->rects) to the
// compositor; false when the output is not on Wayland.
bool SdlWaylandPush(SdlOutput* output);
// Lets an output's Wayland buffers go (before its window is destroyed).
void SdlWaylandFree(SdlOutput* output);

// HostOps::poll, and the signal handlers that turn SIGTERM/SIGINT into Quit.
bool SdlPoll(HostEvent* event, int waitMs);
void SdlCatchSignals(void);
// A SIGTERM or SIGINT has come and not yet been turned into Quit by a poll.
bool SdlQuitSignalled(void);
// For its lifetime the host is inside a call that may block for long before
// any poll (opening the display, making and showing windows): SIGTERM and
// SIGINT end the process at once, with the status their Quit gives.
class SdlBlockingCall {
public:
    SdlBlockingCall();
    ~SdlBlockingCall();
    SdlBlockingCall(const SdlBlockingCall&) = delete;
    SdlBlockingCall& operator=(const SdlBlockingCall&) = delete;
};

// Outside X windows: false with a reason when `window` is none on the display.
bool SdlCheckOutsideWindow(uint64_t window, char* why, int whySize);
// Watches the outside window the desktop is shown in; from then on X errors
// about it (drawing after it went away) are not fatal.
bool SdlWatchOutsideWindow(uint64_t window);
// Has SDL's own X connection told of the outside window's new sizes (SDL
// asks nothing of a window it did not make), so that they come as
// SDL_WINDOWEVENT_SIZE_CHANGED with a surface of the new size.
bool SdlFollowOutsideSize(SDL_Window* window, uint64_t outside);
// True once the watched window has been destroyed.
bool SdlOutsideWindowGone(void);
// Ends the process with a line on standard error when the X connection is lost.
void SdlCatchLostDisplay(void);
// Whether a window manager runs on the display (one that follows the EWMH).
bool SdlWindowManagerRunning(void);
// Maps SDL's hidden window on X and waits at most boundMs for it to be
// mapped. SDL_ShowWindow waits for that without end, and a window manager
// that is hung, or one that maps no such window, never maps it; once it is
// mapped, SDL_ShowWindow asks for no map and waits for none.
enum SdlMapping { SdlMapNotX11, SdlMapped, SdlMapTimedOut };
SdlMapping SdlMapWindow(SDL_Window* window, int boundMs);
// Grabs the keyboard and the pointer for the window, as a screen saver holds
// them, trying `attempts` times 50 ms apart; false with what could not be had.
// SDL lets both go whenever one of its windows gains or loses the focus
// (it holds no grab of its own), so they are taken again after each such event.
bool SdlGrabInput(SDL_Window* window, char* why, int whySize, int attempts);
// Lets them go (a message box must have them).
void SdlReleaseInput(SDL_Window* window);
// Paints a window's own background over what the saver left in it.
void SdlClearWindow(uint64_t window);
// The root window of the default screen; 0 when the display cannot be opened.
uint64_t SdlRootWindow(void);

// HostOps::messageBox for the desktop: GTK 3, else SDL's own box, else standard error.
int SdlMessageBox(const char* text, const char* caption, unsigned style);

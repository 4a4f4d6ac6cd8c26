// SDL's events as the desktop's host events, and the signals that end a run.
//
// SIGTERM (how xscreensaver ends a hack) and SIGINT only set a flag here;
// the next poll turns it into Quit, which the desktop passes to the saver's
// window as WM_CLOSE, so the saver's own clean-up runs and the status is 0.
// While the host sits in a call that may not return for long (SDL opening
// the display, a window manager mapping a window), no poll would read the
// flag: the signal ends the process at once there, with that same status.
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/desktop/platform_signals.h"
#include "platform/hosts/sdl/host_sdl_internal.h"
#include "platform/hosts/sdl/host_sdl_keys.h"
#include "platform/win32/win32_user.h"

namespace {

volatile sig_atomic_t quitSignalled = 0;
std::atomic<int> blockingCalls{0};  // read by the handler on whichever thread the signal lands

void OnSignal(int) {
    // The status an ending by the flag gives; nothing the saver must clear is drawn yet.
    if (blockingCalls.load() > 0) _exit(0);
    quitSignalled = 1;
}

int ButtonOf(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;  // the side buttons: not the saver's
    }
}

// A mouse event: the point in the desktop's coordinates, and in the
// monitors' own pixels (the window's place on them added), where the wake
// rule measures: moves of the window itself (a window manager placing it)
// do not move the pointer there.
HostEvent Mouse(HostEvent::Kind kind, int button, Uint32 windowId, int x, int y) {
    HostEvent e{kind, 0, button, 0, 0, true, x, y};
    SdlOutput* output = SdlOutputOf(windowId);
    SdlWindowToDesktop(output, x, y, &e.x, &e.y);
    if (output) {
        int left = 0, top = 0;
        SDL_GetWindowPosition(output->window, &left, &top);
        e.hostX += left;
        e.hostY += top;
    }
    return e;
}

// Where the pointer is once the windows show, when SDL has not said since:
// its report as the window appears comes before the desktop has a window to
// take it (or, where a pointer rests, not at all), and the wake rule must
// measure the first move from where the pointer rested.
//
// Not on Wayland, where a client learns where the pointer is only as it
// enters one of its surfaces: before that SDL's answer is (0, 0), and the
// enter (a motion without travel, after the first frames) would be taken
// for a move across the monitor.
bool FirstPointerReport(HostEvent* event) {
    SdlHostState& s = SdlState();
    if (s.pointerReported || s.framesPresented == 0 || SdlOnWayland()) return false;
    s.pointerReported = true;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    for (const SdlOutput& o : s.outputs) {
        int left = 0, top = 0, width = 0, height = 0;
        SDL_GetWindowPosition(o.window, &left, &top);
        SDL_GetWindowSize(o.window, &width, &height);
        if (x < left || y < top || x >= left + width || y >= top + height) continue;
        *event = Mouse(HostEvent::MouseMove, 0, o.id, x - left, y - top);
        return true;
    }
    return false;
}

// A window that loses the focus to another of ours (full screen has one on
// each monitor) has not lost it to another program: the loss is told only
// when no window of ours has it back this long after.
const int64_t kFocusSettleNs = 150 * 1000000LL;

// An ordinary window (--window) is for trying things out: only its close
// button, Escape and Q end it; pointer moves, clicks, other keys and the
// focus going elsewhere do not.
bool TriedOut(const HostEvent& e) {
    if (SdlState().placement.kind != HostPlacement::Window) return true;
    switch (e.kind) {
    case HostEvent::Quit:
        return true;
    case HostEvent::KeyDown:
    case HostEvent::KeyUp:
        return e.key == VK_ESCAPE || e.key == 'Q';
    default:
        return false;
    }
}

// One SDL event as a host event; false for those the desktop has no use for.
bool Translate(const SDL_Event& in, HostEvent* out) {
    switch (in.type) {
    case SDL_QUIT:
        *out = HostEvent{HostEvent::Quit, 0, 0, 0, 0};
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        *out = HostEvent{in.type == SDL_KEYDOWN ? HostEvent::KeyDown : HostEvent::KeyUp,
                         SdlVirtualKey(in.key.keysym.sym), 0, 0, 0};
        return true;
    case SDL_MOUSEMOTION:
        // Before the first frame no window of the desktop's is there to take it.
        if (SdlState().framesPresented > 0) SdlState().pointerReported = true;
        *out = Mouse(HostEvent::MouseMove, 0, in.motion.windowID, in.motion.x, in.motion.y);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int button = ButtonOf(in.button.button);
        if (button < 0) return false;
        *out = Mouse(in.type == SDL_MOUSEBUTTONDOWN ? HostEvent::ButtonDown : HostEvent::ButtonUp, button,
                     in.button.windowID, in.button.x, in.button.y);
        return true;
    }
    case SDL_WINDOWEVENT:
        switch (in.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            SdlState().focusLostAtNs = SdlNowNs();
            return false;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (SdlOutputOf(in.window.windowID)) SdlState().focusLostAtNs = 0;
            return false;
        case SDL_WINDOWEVENT_CLOSE:
            *out = HostEvent{HostEvent::Quit, 0, 0, 0, 0};
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
            SdlRefresh(SdlOutputOf(in.window.windowID));  // a new surface, or one the server lost: all of it again
            return false;
        default:
            return false;
        }
    case SDL_DISPLAYEVENT:
        SdlFollowMonitors();
        return false;
    default:
        return false;
    }
}

// The window events after which SDL may have let the grabs go: it does so
// when one of its windows is mapped or gains or loses the focus. Grabbing
// again after every other event too cost two round trips to the server
// each, and the server's answer to a grab taken anew four more of SDL's.
bool MayHaveUngrabbed(const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_TAKE_FOCUS:
        return true;
    default:
        return false;
    }
}

// One SDL event as the host event the desktop is given, if any.
bool Deliver(const SDL_Event& in, HostEvent* out) {
    SdlHostState& s = SdlState();
    if (in.type == SDL_WINDOWEVENT && MayHaveUngrabbed(in.window) && s.grabbing && s.window) {
        char why[160];
        SdlGrabInput(s.window, why, sizeof why, 1);  // SDL may have just let them go
    }
    return Translate(in, out) && TriedOut(*out);
}

// The focus lost a while ago, and no window of ours has it again.
bool FocusGone(HostEvent* event) {
    SdlHostState& s = SdlState();
    if (!s.focusLostAtNs || SdlNowNs() - s.focusLostAtNs < kFocusSettleNs) return false;
    s.focusLostAtNs = 0;
    *event = HostEvent{HostEvent::FocusLost, 0, 0, 0, 0};
    return TriedOut(*event);
}

// A signal to end, or the outside window the desktop lived in destroyed.
bool Signalled(HostEvent* event) {
    if (!quitSignalled && !SdlOutsideWindowGone()) return false;
    quitSignalled = 0;
    *event = HostEvent{HostEvent::Quit, 0, 0, 0, 0};
    return true;
}

// A wait is cut into slices so that a signal is seen within one.
const int kSliceMs = 50;

}  // namespace

bool SdlQuitSignalled(void) { return quitSignalled != 0; }

SdlBlockingCall::SdlBlockingCall() {
    blockingCalls.fetch_add(1);
    // One that came just before is ended here, as it would have been inside.
    if (quitSignalled) _exit(0);
}

SdlBlockingCall::~SdlBlockingCall() { blockingCalls.fetch_sub(1); }

void SdlCatchSignals(void) { PlatformSignalsAdd(OnSignal, 1u << SIGTERM | 1u << SIGINT, PlatformSignalCatch); }

bool SdlPoll(HostEvent* event, int waitMs) {
    if (Signalled(event)) return true;
    if (!SdlState().videoStarted) return false;
    if (FirstPointerReport(event) && TriedOut(*event)) return true;
    Uint32 start = SDL_GetTicks();
    if (SdlState().heldEvent) {
        SdlState().heldEvent = false;
        if (Deliver(SdlState().held, event)) return true;
    }
    for (;;) {
        SDL_Event in;
        while (SDL_PollEvent(&in))
            if (Deliver(in, event)) return true;
        if (Signalled(event) || FocusGone(event)) return true;
        int left = SdlState().focusLostAtNs ? 10 : kSliceMs;
        if (waitMs == 0) return false;
        if (waitMs > 0) {
            int passed = (int)(SDL_GetTicks() - start);
            if (passed >= waitMs) return false;
            left = waitMs - passed < left ? waitMs - passed : left;
        }
        if (SDL_WaitEventTimeout(&in, left) && Deliver(in, event)) return true;
    }
}

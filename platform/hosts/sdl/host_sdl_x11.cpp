// Outside X windows, asked about on a connection of our own before SDL is
// given one: SDL_CreateWindowFrom of a window that does not exist ends the
// process in Xlib's default error handler. The same connection then watches
// the window for its destruction (a preview ends with its parent), and once
// it is gone the errors SDL's drawing into it still raises are let pass.
#include "platform/hosts/sdl/host_sdl_internal.h"  // before Xlib, whose macros (None...) would meet its names

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace {

int xError = 0;

int NoteError(Display*, XErrorEvent* error) {
    xError = error->error_code;
    return 0;
}

struct Watch {
    Display* display = nullptr;
    Window window = 0;
    bool gone = false;
};
Watch watch;

int DrawingError(Display* display, XErrorEvent* error) {
    if (watch.gone || error->resourceid == watch.window) return 0;  // drawing into the window that went away
    char text[128];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "lanterna: X error: %s (request %d, resource 0x%lx)\n", text, error->request_code,
            (unsigned long)error->resourceid);
    return 0;
}

// The connection to the X server is lost: there is no display left to show
// the saver on or to take input from, and Xlib allows no return from here
// (SDL's own handler returns, and the next wait for an event spins for ever).
int DisplayLost(Display*) {
    static const char text[] = "lanterna: the connection to the X server is lost; the saver ends\n";
    ssize_t written = write(2, text, sizeof text - 1);
    (void)written;
    _exit(1);
}

}  // namespace

bool SdlCheckOutsideWindow(uint64_t window, char* why, int whySize) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = getenv("DISPLAY");
        snprintf(why, (size_t)whySize, "cannot open the X display %s", name && *name ? name : "(DISPLAY unset)");
        return false;
    }
    XErrorHandler previous = XSetErrorHandler(NoteError);
    xError = 0;
    XWindowAttributes attributes;
    Status got = window > 0xFFFFFFFFu ? 0 : XGetWindowAttributes(display, (Window)window, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (!got || xError) {
        snprintf(why, (size_t)whySize, "there is no X window %" PRIu64 " (0x%" PRIx64 ") on this display", window,
                 window);
        return false;
    }
    // An InputOnly window shows nothing: drawing into it raises an X error a
    // frame, and no window to show the preview in can be made inside it.
    if (attributes.c_class == InputOnly) {
        snprintf(why, (size_t)whySize,
                 "X window %" PRIu64 " (0x%" PRIx64
                 ") is an InputOnly window, which shows nothing; give a window "
                 "that can be drawn into",
                 window, window);
        return false;
    }
    return true;
}

uint64_t SdlRootWindow(void) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    uint64_t root = (uint64_t)DefaultRootWindow(display);
    XCloseDisplay(display);
    return root;
}

void SdlCatchLostDisplay(void) { XSetIOErrorHandler(DisplayLost); }

bool SdlWatchOutsideWindow(uint64_t window) {
    if (watch.display) return true;
    watch.display = XOpenDisplay(nullptr);
    if (!watch.display) return false;
    watch.window = (Window)window;
    watch.gone = false;
    XSelectInput(watch.display, watch.window, StructureNotifyMask);
    XSync(watch.display, False);
    XSetErrorHandler(DrawingError);
    return true;
}

bool SdlFollowOutsideSize(SDL_Window* window, uint64_t outside) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, (Window)outside, &attributes)) return false;
    // Added to what SDL's connection already asks of the window, never in place of it.
    XSelectInput(display, (Window)outside, attributes.your_event_mask | StructureNotifyMask);
    XFlush(display);
    return true;
}

bool SdlOutsideWindowGone(void) {
    if (!watch.display || watch.gone) return watch.gone;
    while (XPending(watch.display)) {
        XEvent event;
        XNextEvent(watch.display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == watch.window) watch.gone = true;
    }
    return watch.gone;
}

namespace {

Bool IsMapNotifyOf(Display*, XEvent* event, XPointer window) {
    return event->type == MapNotify && event->xmap.window == *(Window*)window;
}

}  // namespace

// On SDL's own connection, as SDL_ShowWindow would map it, so that the
// events SDL waits for come to SDL; only the wait is ours, and the MapNotify
// it takes is the one SDL would have taken itself.
SdlMapping SdlMapWindow(SDL_Window* window, int boundMs) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return SdlMapNotX11;
    Display* display = info.info.x11.display;
    Window target = info.info.x11.window;
    XMapRaised(display, target);
    XFlush(display);
    const int64_t deadline = SdlNowNs() + (int64_t)boundMs * 1000000;
    for (;;) {
        XEvent event;
        if (XCheckIfEvent(display, &event, IsMapNotifyOf, (XPointer)&target)) return SdlMapped;
        int64_t left = deadline - SdlNowNs();
        if (left <= 0) return SdlMapTimedOut;
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, (int)((left + 999999) / 1000000));
        XEventsQueued(display, QueuedAfterReading);
    }
}

bool SdlWindowManagerRunning(void) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // A window manager that follows the EWMH names its check window on the root.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool running = false;
    if (check != 0) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data && count == 1)
            running = true;
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return running;
}

void SdlClearWindow(uint64_t window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XErrorHandler previous = XSetErrorHandler(NoteError);
    XClearArea(display, (Window)window, 0, 0, 0, 0, True);  // its background again, and an expose for its owner
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

// On SDL's own connection, so the grabbed input comes to SDL's windows: with
// owner_events the saver's other windows get theirs as usual, and what happens
// outside them comes to this one. Another program holding a grab (a menu
// open, a game) often lets go within a moment; a screen saver waits that long.
bool SdlGrabInput(SDL_Window* window, char* why, int whySize, int attempts) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;  // Wayland: the compositor's
    Display* display = info.info.x11.display;
    Window target = info.info.x11.window;
    const unsigned pointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    int keyboard = -1, pointer = -1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (keyboard != GrabSuccess)
            keyboard = XGrabKeyboard(display, target, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (pointer != GrabSuccess)
            pointer = XGrabPointer(display, target, True, pointerEvents, GrabModeAsync, GrabModeAsync, 0, 0,
                                   CurrentTime);
        if (keyboard == GrabSuccess && pointer == GrabSuccess) return true;
        if (attempt + 1 < attempts) usleep(50000);
    }
    XFlush(display);
    const char* neither = keyboard != GrabSuccess && pointer != GrabSuccess ? "the keyboard and the pointer"
                          : keyboard != GrabSuccess                         ? "the keyboard"
                                                                            : "the pointer";
    snprintf(why, (size_t)whySize, "another program holds %s (its input may go there, not to the saver)", neither);
    return false;
}

void SdlReleaseInput(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XUngrabKeyboard(info.info.x11.display, CurrentTime);
    XUngrabPointer(info.info.x11.display, CurrentTime);
    XFlush(info.info.x11.display);
}

// The contract between the virtual desktop and the outside world. One table
// per host (headless, sdl, gtk), chosen by name at start; texts are UTF-8.
#pragma once
#include <cstdint>
#include "platform/win32/win32_types.h"

struct HostEvent {
    enum Kind { None, KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp, FocusLost, Quit } kind;
    int key;     // virtual key for KeyDown/KeyUp
    int button;  // 0 left, 1 right, 2 middle
    int x, y;    // desktop coordinates for mouse events
};

// A view of the desktop's screen: 8-bit indices with the hardware palette, or
// 32-bit pixels (blue, green, red, 0), rows top-down `pitch` bytes apart.
struct HostScreen {
    int width, height, bitsPerPixel, pitch;
    const uint8_t* pixels;
    const PALETTEENTRY* palette;  // 256 entries; used at 8 bits per pixel
};

// Where a host with real windows shows the desktop; chosen before the desktop opens.
struct HostPlacement {
    enum Kind {
        None,        // no window of its own (settings, message boxes)
        FullScreen,  // a borderless window over the whole monitor
        Window,      // an ordinary window
        Outside,     // inside the outside window `window` (an X window id)
        Root         // inside the root window of the display
    } kind;
    uint64_t window;
};

struct HostOps {
    const char* name;
    // Called once when the desktop starts: the desktop's size and depth. False: no display.
    bool (*open)(int* width, int* height, int* bitsPerPixel);
    // Called when the program ends.
    void (*close)(void);
    // Called after each message that changed the screen; dirty is the changed part.
    void (*show)(const HostScreen* screen, RECT dirty);
    // Next outside event; waits up to waitMs (0: do not wait). False: none.
    bool (*poll)(HostEvent* event, int waitMs);
    // A modal message box; returns IDOK, IDCANCEL, IDYES or IDNO.
    int (*messageBox)(const char* text, const char* caption, unsigned style);
    // The clock: milliseconds since an arbitrary start, and the time in seconds.
    DWORD (*tickCount)(void);
    int64_t (*timeSeconds)(void);
    // Called as each WM_PAINT is delivered (the headless virtual clock steps here).
    void (*paintDelivered)(void);
    // The cursor over the desktop.
    void (*showCursor)(bool visible);
    // Where open is to show the desktop (the program's entry calls this before
    // anything draws). False, with a one-line reason in `why`, when that cannot
    // be: no display, no such window. Null: a host with no windows.
    bool (*place)(const HostPlacement* placement, char* why, int whySize);
    // The outside window the desktop is shown in (placed Outside or Root), else 0.
    uint64_t (*outsideWindow)(void);
};

const HostOps* HostCurrent(void);
// Chooses a host by name ("headless", "sdl", "gtk"); false if there is none by that name.
bool HostSelect(const char* name);
void HostRegister(const HostOps* host);
// Asks the current host to show the desktop there; false with the reason when it cannot.
bool HostPlace(const HostPlacement& placement, char* why, int whySize);
extern const HostOps HostHeadless;
extern const HostOps HostSdl;

// The contract between the virtual desktop and the outside world. One table
// per host, chosen by name at start; texts are UTF-8. The layer knows a host
// only through its table and its capabilities: the tables themselves are
// declared by each host's own header in platform/hosts/.
#pragma once
#include <cstdint>
#include <string>
#include "platform/win32/win32_types.h"

// What a host can do, as bits of HostOps::caps and HostDialogOps::caps.
enum HostCapability : unsigned {
    HostHasDisplay = 1u << 0,  // shows real windows on a display
    HostHasAudio = 1u << 1,    // plays sound on the default device (else only on a driver named by SDL_AUDIODRIVER)
    HostKeepsScreens =
        1u << 2,  // keeps the last screen shown whole and takes events from the program (a recorder runs on it)
};

struct HostEvent {
    enum Kind { None, KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp, FocusLost, Quit } kind;
    int key;     // virtual key for KeyDown/KeyUp
    int button;  // 0 left, 1 right, 2 middle
    int x, y;    // desktop coordinates for mouse events
    // Mouse events from a host that scales the desktop: the same point in the
    // host's own pixels (the monitor's, across all monitors), where a rule
    // that counts real pixels measures.
    bool hasHostPoint = false;
    int hostX = 0, hostY = 0;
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
    unsigned caps;  // HostCapability bits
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
    // The host's clock: milliseconds since an arbitrary start, and the time in
    // seconds. The kernel adds what tests set and advance (PlatformSetTick,
    // PlatformAdvanceClock) on top, the same way for every host.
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
    // Back to the start for a clean test: what the host keeps between calls
    // (PlatformReset calls it for every registered host). Null: nothing kept.
    void (*reset)(void);
    // HostKeepsScreens: hands the host an event from the program, delivered
    // at a next poll after those already waiting. Null for other hosts.
    void (*post)(const HostEvent* event);
    // HostKeepsScreens: the screen as last shown, valid until the next show;
    // false when nothing was shown (or kept). Null for other hosts.
    bool (*lastScreen)(HostScreen* screen);
};

const HostOps* HostCurrent(void);
// Chooses a host by name; false if there is none by that name.
bool HostSelect(const char* name);
// The registered host of that name, else null.
const HostOps* HostFind(const char* name);
// Chooses the first host registered that has every capability in `caps`; false if none has.
bool HostSelectWith(unsigned caps);
void HostRegister(const HostOps* host);
// Asks the current host to show the desktop there; false with the reason when it cannot.
bool HostPlace(const HostPlacement& placement, char* why, int whySize);
// LANTERNA_HOST unset or empty, or the name of a host of this build: true.
// Else false, with the names of the hosts there are, as "headless, sdl", in `known`.
bool HostEnvironmentNamesAHost(std::string* known);
// Each registered host's reset slot, then each dialog host's (PlatformReset).
void HostResetAll(void);

// ---- Dialogs ------------------------------------------------------------------
// A second table, chosen apart from the desktop's host: the dialog manager
// (platform/user/user_dialog*.cpp) shows one modal dialog at a time through
// it. Texts are UTF-8; positions are pixels in the dialog's client area.

enum HostControlKind {
    HostControlPushButton,
    HostControlDefaultButton,  // Enter presses it
    HostControlCheckBox,
    HostControlGroupBox,
    HostControlStatic,
    HostControlEdit,
    HostControlTrackbar,  // horizontal
};

struct HostDialogControl {
    HostControlKind kind;
    int id;  // the control's id (-1: none); for debugging and scripted drivers
    int x, y, width, height;
    const char* text;  // UTF-8, never null
    bool enabled;
    bool checked;                      // check boxes
    int rangeMin, rangeMax, position;  // trackbars
};

struct HostDialogEvent {
    enum Kind {
        None,
        Clicked,      // a button or check box; the manager then sets the box's state and tells the host
        TextChanged,  // an edit's text is now `text`
        Scrolled,     // a trackbar's thumb is now at `value`
        Enter,        // the default button's key
        Escape,       // the cancel key
        Close,        // the close box
    } kind;
    int control;  // index given by addControl
    int value;
    const char* text;  // UTF-8, valid until the next wait
};

struct HostFileRequest {
    const char* title;                  // UTF-8; null: the host's own
    const char* const* filterNames;     // filterCount names, UTF-8
    const char* const* filterPatterns;  // each ";"-separated, as "*.BMP" or "*.*"
    int filterCount;
    int filterIndex;          // 0-based, the one shown first
    const char* initialPath;  // UTF-8 path to offer (empty: none)
    const char* initialDir;   // UTF-8; null: the host's choice
};

struct HostDialogOps {
    const char* name;
    unsigned caps;  // HostCapability bits: HostHasDisplay for real widgets
    // The dialog font's base units in pixels: the average width of its
    // letters and its height (a dialog unit is baseX/4 across, baseY/8 down).
    // face is UTF-8. False when the host cannot lay a dialog out at all (no
    // font, or the host itself is not to be had); it has then said why, in
    // one line, since only it knows.
    bool (*fontBaseUnits)(const char* face, int points, int* baseX, int* baseY);
    // Makes the (not yet shown) dialog window with its client size in pixels,
    // the font its controls use and its caption. False: it cannot be shown.
    bool (*create)(const char* caption, int width, int height, const char* face, int points);
    // Adds a control in template order; returns its index (0, 1, ...) or -1.
    int (*addControl)(const HostDialogControl* control);
    // A control's state changed (text, enabled, check, range, position).
    void (*updateControl)(int index, const HostDialogControl* control);
    // Shows the dialog after WM_INITDIALOG filled it.
    void (*show)(void);
    // The next thing the user did, waiting up to waitMs (-1: as long as it takes).
    // False: nothing yet.
    bool (*wait)(HostDialogEvent* event, int waitMs);
    // Takes the dialog down (after EndDialog).
    void (*destroy)(void);
    // A modal open-file chooser over the dialog. 1: a file chosen, its UTF-8
    // path in `path` (size bytes); 0: cancelled; -1: the chooser failed, or
    // the path does not fit in `size`.
    int (*chooseFile)(const HostFileRequest* request, char* path, int size);
    // Back to the start for a clean test (PlatformReset). Null: nothing kept.
    void (*reset)(void);
};

// The dialog host: with LANTERNA_HOST naming a desktop host without a
// display, the first dialog host without one; otherwise the first with a
// display when a display is there, else the first without.
const HostDialogOps* HostDialogCurrent(void);
void HostDialogRegister(const HostDialogOps* host);
bool HostDialogSelect(const char* name);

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
    bool checked;                     // check boxes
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
    int control;       // index given by addControl
    int value;
    const char* text;  // UTF-8, valid until the next wait
};

struct HostFileRequest {
    const char* title;      // UTF-8; null: the host's own
    const char* const* filterNames;     // filterCount names, UTF-8
    const char* const* filterPatterns;  // each ";"-separated, as "*.BMP" or "*.*"
    int filterCount;
    int filterIndex;        // 0-based, the one shown first
    const char* initialPath;  // UTF-8 path to offer (empty: none)
    const char* initialDir;   // UTF-8; null: the host's choice
};

struct HostDialogOps {
    const char* name;
    // The dialog font's base units in pixels: the average width of its
    // letters and its height (a dialog unit is baseX/4 across, baseY/8 down).
    // face is UTF-8. False when the host has no font at all.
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
};

// The dialog host: LANTERNA_HOST=headless picks the scripted one; otherwise
// "gtk" when it is linked in and a display is there, else the scripted one.
const HostDialogOps* HostDialogCurrent(void);
void HostDialogRegister(const HostDialogOps* host);
bool HostDialogSelect(const char* name);
extern const HostDialogOps HostHeadlessDialog;
extern const HostDialogOps HostGtkDialog;

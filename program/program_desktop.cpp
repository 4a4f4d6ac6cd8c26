// The desktop's place (see program_desktop.h).
#include "program/program_desktop.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/host.h"

namespace {

// The window xscreensaver gives its hack: 0 when it gives none, false when
// what it gives is no window id.
bool XScreensaverWindow(uint64_t* window, std::string* error) {
    *window = 0;
    const char* given = getenv("XSCREENSAVER_WINDOW");
    if (!given || !*given) return true;
    int64_t id = 0;
    if (!ProgramReadWindowId(given, &id)) {
        *error = std::string("XSCREENSAVER_WINDOW=") + given + " is not a window id";
        return false;
    }
    *window = static_cast<uint64_t>(id);
    return true;
}

bool NoDisplay(void) {
    const char* chosen = getenv("LANTERNA_HOST");
    return !(chosen && *chosen) && !(HostCurrent()->caps & HostHasDisplay);
}

}  // namespace

int ProgramPlaceDesktop(const ProgramOptions& options, std::string* error) {
    const ProgramPlacement& asked = options.placement;
    const char mode = options.mode;
    // xscreensaver's window is where --root draws, and where s draws when no
    // other place is asked for; a window id given is always the place.
    const bool given = asked.window || asked.root || asked.windowId != 0;
    const bool inXScreensaverWindow = asked.windowId == 0 && (asked.root || (mode == 's' && !given));
    uint64_t xscreensaver = 0;
    std::string xscreensaverError;
    const bool xscreensaverOk = !inXScreensaverWindow || XScreensaverWindow(&xscreensaver, &xscreensaverError);
    if (!xscreensaverOk && asked.root) {  // an option asked for it: a usage error
        *error = xscreensaverError;
        return kExitUsage;
    }
    // The password mode has nothing to show here, and a command line the
    // library does not understand is better told by the library itself.
    const bool needsDisplay = mode == 0 || mode == 's' || mode == 'c' || mode == 'p' || mode == 'l';
    if (needsDisplay && NoDisplay()) {
        *error =
            "no display to show the saver on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            "try lanterna --record FILE.gif";
        return kExitCannotRun;
    }
    if (!xscreensaverOk) {
        *error = xscreensaverError;
        return kExitCannotRun;
    }
    HostPlacement placement{HostPlacement::None, 0};
    if (asked.window)
        placement = HostPlacement{HostPlacement::Window, 0};
    else if (asked.windowId != 0)
        placement = HostPlacement{HostPlacement::Outside, asked.windowId};
    else if (asked.root)
        placement = HostPlacement{HostPlacement::Root, 0};
    else if (mode == 's')
        placement = HostPlacement{HostPlacement::FullScreen, 0};
    if (inXScreensaverWindow && xscreensaver != 0) placement = HostPlacement{HostPlacement::Outside, xscreensaver};
    if ((mode == 'p' || mode == 'l') && HostCurrent()->place) {
        if (!asked.previewProblem.empty()) {
            *error = asked.previewProblem;
            return kExitCannotRun;
        }
        placement = HostPlacement{HostPlacement::Outside, asked.previewParent};
    }
    char why[256] = "";
    if (needsDisplay && !HostPlace(placement, why, sizeof why)) {
        *error = why;
        return kExitCannotRun;
    }
    return -1;
}

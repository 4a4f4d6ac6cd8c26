// The desktop's place (see program_desktop.h).
#include "program/program_desktop.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/host.h"
#include "platform/win32/win32_scrnsave.h"

namespace {

// A window id: decimal, or hexadecimal after 0x; false for anything else.
bool WindowId(const std::string& text, uint64_t* id) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (!*digits) return false;
    for (const char* p = digits; *p; ++p)
        if (!(hex ? isxdigit((unsigned char)*p) : isdigit((unsigned char)*p))) return false;
    if (strlen(digits) > (hex ? 8u : 10u)) return false;
    uint64_t value = strtoull(digits, nullptr, hex ? 16 : 10);
    if (value == 0 || value > 0xFFFFFFFFu) return false;
    *id = value;
    return true;
}

std::string CommandLineOf(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) line += (line.empty() ? "" : " ") + a;
    return line;
}

// The options that say where; false with a reason when one is used wrongly.
bool TakeWindowOptions(std::vector<std::string>* arguments, HostPlacement* placement, bool* given,
                       std::string* error) {
    std::vector<std::string> rest;
    *given = false;
    for (size_t i = 0; i < arguments->size(); ++i) {
        const std::string& a = (*arguments)[i];
        HostPlacement chosen{HostPlacement::None, 0};
        if (a == "--window") {
            chosen.kind = HostPlacement::Window;
        } else if (a == "-root" || a == "--root") {
            const char* xscreensaver = getenv("XSCREENSAVER_WINDOW");
            chosen.kind = HostPlacement::Root;
            if (xscreensaver && *xscreensaver) {
                if (!WindowId(xscreensaver, &chosen.window)) {
                    *error = std::string("XSCREENSAVER_WINDOW=") + xscreensaver + " is not a window id";
                    return false;
                }
                chosen.kind = HostPlacement::Outside;
            }
        } else if (a == "-window-id" || a == "--window-id") {
            if (i + 1 >= arguments->size() || !WindowId((*arguments)[i + 1], &chosen.window)) {
                *error = a + " needs an X window id, in decimal or as 0x hex";
                return false;
            }
            chosen.kind = HostPlacement::Outside;
            ++i;
        } else {
            rest.push_back(a);
            continue;
        }
        if (*given) {
            *error = "give only one of --window, -window-id and -root";
            return false;
        }
        *given = true;
        *placement = chosen;
    }
    *arguments = rest;
    return true;
}

bool NoDisplay(void) {
    const char* chosen = getenv("LANTERNA_HOST");
    return !(chosen && *chosen) && strcmp(HostCurrent()->name, "headless") == 0;
}

}  // namespace

char ProgramModeLetter(const std::string& commandLine) {
    for (char c : commandLine) {
        if (c == ' ' || c == '\t' || c == '-' || c == '/') continue;
        return static_cast<char>(tolower((unsigned char)c));
    }
    return 0;
}

int ProgramPlaceDesktop(std::vector<std::string>* arguments, std::string* error) {
    HostPlacement placement{HostPlacement::None, 0};
    bool given = false;
    if (!TakeWindowOptions(arguments, &placement, &given, error)) return 2;
    char mode = ProgramModeLetter(CommandLineOf(*arguments));
    if (given && mode == 0) {
        arguments->push_back("s");
        mode = 's';
    }
    if (given && mode != 's') {
        *error = "--window, -window-id and -root run the saver; they do not go with this mode";
        return 2;
    }
    // The password mode has nothing to show here, and a command line the
    // library does not understand is better told by the library itself.
    bool needsDisplay = mode == 0 || mode == 's' || mode == 'c' || mode == 'p' || mode == 'l';
    if (needsDisplay && NoDisplay()) {
        *error = "no display to show the saver on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "try lanterna --record FILE.gif";
        return 1;
    }
    if (mode == 's' && !given) {
        const char* xscreensaver = getenv("XSCREENSAVER_WINDOW");
        placement.kind = HostPlacement::FullScreen;
        if (xscreensaver && *xscreensaver) {
            if (!WindowId(xscreensaver, &placement.window)) {
                *error = std::string("XSCREENSAVER_WINDOW=") + xscreensaver + " is not a window id";
                return 1;
            }
            placement.kind = HostPlacement::Outside;
        }
    }
    if ((mode == 'p' || mode == 'l') && HostCurrent()->place) {
        ScreenSaverCommand command = ScreenSaverParseCommandLine(CommandLineOf(*arguments).c_str());
        if (command.mode != ScreenSaverModePreview) {
            *error = command.error ? command.error : "the preview needs the id of its parent window";
            return 1;
        }
        placement = HostPlacement{HostPlacement::Outside, (uint64_t)(uintptr_t)command.window};
    }
    char why[256] = "";
    if (needsDisplay && !HostPlace(placement, why, sizeof why)) {
        *error = why;
        return 1;
    }
    return -1;
}

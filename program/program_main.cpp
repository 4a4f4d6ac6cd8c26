// The saver program: `lanterna s|p N|l N|c|a N|<none>` goes to the screen-saver
// library as its command line; `lanterna --record FILE.gif [--frames N]` runs
// the saver on the headless host and writes what it showed as a GIF.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/win32/win32_scrnsave.h"
#include "program/program_firstrun.h"
#include "saver/saver_proc.h"
#include "program/program_record.h"

namespace {

void Usage(FILE* out) {
    std::fputs(
        "usage: lanterna s          run the saver full screen\n"
        "       lanterna p|l ID     show the preview inside window ID\n"
        "       lanterna c          configure (also with no argument)\n"
        "       lanterna a ID       change the screen-saver password\n"
        "       lanterna --record FILE.gif [--frames N]\n"
        "                           run the saver without a display and write N drawn\n"
        "                           frames (600 by default) as an animated GIF\n",
        out);
}

// The first run's problems do not stop the saver: it names what it cannot find itself.
void FirstRun(void) {
    std::vector<std::string> problems;
    if (SaverFirstRun(SaverWindowsDirectory(), SaverDataDirectories(), &problems)) return;
    for (const std::string& problem : problems) std::fprintf(stderr, "lanterna: %s\n", problem.c_str());
}

// The mode letter of a screen-saver command line, as the library reads it:
// leading blanks, '-' and '/' skipped; 0 for none.
char ModeLetter(const std::string& commandLine) {
    for (char c : commandLine) {
        if (c == ' ' || c == '\t' || c == '-' || c == '/') continue;
        return static_cast<char>(c | 0x20);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        Usage(stdout);
        return 0;
    }
    if (!arguments.empty() && arguments[0] == "--record") {
        RecordOptions options;
        std::string error;
        if (!RecordParseArguments({arguments.begin() + 1, arguments.end()}, &options, &error)) {
            std::fprintf(stderr, "lanterna: %s\n", error.c_str());
            Usage(stderr);
            return 2;
        }
        FirstRun();
        return RecordRun(options);
    }

    std::string commandLine;
    for (const std::string& argument : arguments) commandLine += (commandLine.empty() ? "" : " ") + argument;
    char mode = ModeLetter(commandLine);
    const char* chosen = std::getenv("LANTERNA_HOST");
    // The password mode has nothing to show here, and a command line the
    // library does not understand is better told by the library itself.
    // The dialog has a host of its own (GTK), so configuring needs only that one.
    const bool configure = mode == 0 || mode == 'c';
    bool needsDisplay = configure || mode == 's' || mode == 'p' || mode == 'l';
    const char* shownBy = configure ? HostDialogCurrent()->name : HostCurrent()->name;
    if (needsDisplay && !(chosen && *chosen) && std::strcmp(shownBy, "headless") == 0) {
        const bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "lanterna: no display to show the saver on (%s); try lanterna --record FILE.gif\n",
                     desktop ? "this build has no desktop host yet" : "neither DISPLAY nor WAYLAND_DISPLAY is set");
        return 1;
    }
    FirstRun();
    SaverProgramStart();
    return ScreenSaverMain(commandLine.c_str());
}

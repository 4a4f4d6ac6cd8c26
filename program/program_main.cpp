// The saver program: `lanterna s|p N|l N|c|a N|<none>` goes to the screen-saver
// library as its command line, once the options that say where the desktop is
// shown (--window, -window-id, -root: program_desktop.h) are taken out;
// `lanterna --record FILE.gif [--frames N]` runs the saver on the headless host
// and writes what it showed as a GIF.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/win32/win32_scrnsave.h"
#include "program/program_desktop.h"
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
        "       lanterna --window   run the saver in an ordinary window\n"
        "       lanterna -window-id ID | -root\n"
        "                           run the saver inside X window ID (decimal or 0x hex) or\n"
        "                           on the root window (for xscreensaver, which also sets\n"
        "                           XSCREENSAVER_WINDOW)\n"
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

    std::string error;
    int status = ProgramPlaceDesktop(&arguments, &error);
    if (status >= 0) {
        std::fprintf(stderr, "lanterna: %s\n", error.c_str());
        if (status == 2) Usage(stderr);
        return status;
    }
    std::string commandLine;
    for (const std::string& argument : arguments) commandLine += (commandLine.empty() ? "" : " ") + argument;
    FirstRun();
    SaverProgramStart();
    return ScreenSaverMain(commandLine.c_str());
}

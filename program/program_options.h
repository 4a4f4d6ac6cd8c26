// The lanterna command line: the screen-saver letters (s, p ID, l ID, c, a ID,
// with '-' or '/', "/c:HWND"), the Linux options and the settings for one run,
// in any order. One table (program_options.cpp) holds every option, its
// argument and its line of --help.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "settings/settings.h"

enum class ProgramAction {
    Saver,    // hand `commandLine` to the screen-saver library
    Record,   // --record: hand `recordArguments` to the recorder
    Help,     // --help
    Version,  // --version
};

struct ProgramOptions {
    ProgramAction action = ProgramAction::Saver;
    std::string commandLine;                  // the screen-saver letters and their handles as given
    char mode = 0;                            // the letter in lower case, 0 for none
    std::vector<std::string> recordArguments; // the recorder's part: FILE.gif [--frames N]
    bool window = false;                      // --window: an ordinary window
    bool root = false;                        // -root: the root window (or $XSCREENSAVER_WINDOW)
    std::string windowId;                     // -window-id ID: draw into this X window
    SettingsOverride settings{};              // --snow ... --no-music, for this run only
    std::string picture;                      // --picture FILE, as a path on disk (converted later)
};

// The process's exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotRun = 1;
inline constexpr int kExitUsage = 2;

// Parses the arguments after the program's name. False with one line for the
// user in `error` (without the program's name) when they are not a command
// line lanterna takes; --help and --version win over everything after them.
bool ProgramParseOptions(const std::vector<std::string>& arguments, ProgramOptions* options, std::string* error);

// The option lines of --help, from the table.
void ProgramPrintOptions(FILE* out);

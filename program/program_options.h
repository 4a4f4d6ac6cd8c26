// The lanterna command line: the screen-saver letters (s, p ID, l ID, c, a ID,
// with '-' or '/', "/c:HWND"), the Linux options and the settings for one run,
// in any order. One table (program_options.cpp) holds every option, its
// argument and its line of --help. The words are read once, here, into
// ProgramOptions; the desktop and the recorder take that record as it is.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "settings/settings.h"

enum class ProgramAction {
    Saver,    // hand `commandLine` to the screen-saver library
    Record,   // --record: hand `record` to the recorder
    Help,     // --help
    Version,  // --version
};

// Where the saver is shown, as the command line asks it. The desktop
// (program_desktop.cpp) adds what xscreensaver says through
// $XSCREENSAVER_WINDOW and asks the host for the place.
struct ProgramPlacement {
    bool window = false;         // --window: an ordinary window
    bool root = false;           // --root: the root window (or $XSCREENSAVER_WINDOW)
    uint32_t windowId = 0;       // --window-id ID: inside this X window; 0 for none
    uint64_t previewParent = 0;  // p ID, l ID: the preview's parent, as the library reads the handle
    std::string previewProblem;  // why the handle of p or l names no window ("" when it does)
};

// --record FILE.gif [--frames N] [--png FILE.png].
inline constexpr int kRecordMostFrames = 1000000;
struct RecordOptions {
    std::string path;  // the GIF to write
    int frames = 600;  // drawn frames to record
    std::string png;   // also the last frame as a PNG here, when not empty
};

struct ProgramOptions {
    ProgramAction action = ProgramAction::Saver;
    std::string commandLine;         // the screen-saver letters and their handles as given ("s" when implied)
    char mode = 0;                   // the letter in lower case, 0 for none
    ProgramPlacement placement;      // --window, --window-id, --root, the preview's parent
    RecordOptions record;            // for ProgramAction::Record
    SettingsOverride settings{};     // --snow ... --no-music, for this run only
    std::string picture;             // --picture FILE, as a path on disk (converted later)
    std::vector<std::string> notes;  // lines to say before the run (a --music file that is gone)
};

// The process's exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotRun = 1;
inline constexpr int kExitUsage = 2;

// Parses the arguments after the program's name. False with one line for the
// user in `error` (without the program's name) when they are not a command
// line lanterna takes; --help and --version win over everything after them.
bool ProgramParseOptions(const std::vector<std::string>& arguments, ProgramOptions* options, std::string* error);

// An X window id as xwininfo prints it: decimal, or hexadecimal after 0x;
// from 1 to 2^32 - 1. False for anything else.
bool ProgramReadWindowId(const std::string& text, int64_t* id);

// The option lines of --help, from the table.
void ProgramPrintOptions(FILE* out);

// Where the saver is shown, from the command line's placement
// (ProgramPlacement) and what xscreensaver says in the environment:
//   --window                 an ordinary window (the saver runs as with s)
//   --window-id ID           inside X window ID
//   --root                   on the root window, or in $XSCREENSAVER_WINDOW when set
//   $XSCREENSAVER_WINDOW     with s or no mode letter: inside that window
//   p ID, l ID               the preview inside X window ID
#pragma once
#include <string>

#include "program/program_options.h"

// Places the desktop for `options` as the parser left them. Returns -1 to go
// on, else the exit status, with the one-line reason in *error: 2 for a
// $XSCREENSAVER_WINDOW that is no window id with --root, 1 when there is no
// display or no such window.
int ProgramPlaceDesktop(const ProgramOptions& options, std::string* error);

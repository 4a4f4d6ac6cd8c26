// Where the saver is shown: the Linux options that choose it, taken out of the
// command line before the screen-saver library reads the rest.
//   --window                 an ordinary window (the saver runs as with s)
//   -window-id ID, --window-id ID   inside X window ID (decimal or 0x hex)
//   -root, --root            on the root window, or in $XSCREENSAVER_WINDOW when set
//   $XSCREENSAVER_WINDOW     with s or no mode letter: inside that window
//   p ID, l ID               the preview inside X window ID
// Any of the window options without a mode letter runs the saver (as s).
#pragma once
#include <string>
#include <vector>

// The mode letter of a screen-saver command line as the library reads it
// (blanks, '-' and '/' skipped; lower case); 0 for none.
char ProgramModeLetter(const std::string& commandLine);

// Takes the window options out of *arguments (adding "s" where they imply it)
// and places the desktop. Returns -1 to go on, else the exit status, with the
// one-line reason in *error: 2 for options used wrongly, 1 when there is no
// display or no such window.
int ProgramPlaceDesktop(std::vector<std::string>* arguments, std::string* error);

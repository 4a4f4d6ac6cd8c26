// A saver that cannot start inside a window it does not own (xscreensaver's,
// a preview's parent, the root window) has nobody to show a message box to:
// its reason goes into that window instead, in plain English, until whoever
// started it ends it, and a window left black or a status of "crashed" tells
// nothing.
#pragma once
#include <string>

// Shows `text` in the desktop's window and waits until the program is asked
// to end (SIGTERM, the window going away). Returns at once, false, when the
// desktop is not shown inside an outside window.
bool ProgramShowDiagnosis(const std::string& text);

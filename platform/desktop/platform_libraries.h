// The program's own libraries, loaded only by a run that needs them: GTK's
// dialog and message boxes (lanterna-gtk.so), FluidSynth's music
// (lanterna-fluidsynth.so). A start that needs neither maps neither library
// nor what they pull in. They sit in lib/lanterna (Debian's
// lib/<triplet>/lanterna under /usr) beside the program's bin folder, in the
// build tree and in an installed prefix alike, as the data sits in
// share/lanterna. The kernel part of the layer holds it (kernel_library.cpp).
#pragma once
#include <string>

// The entry `entry` of the program's library `file`, loaded on first use and
// kept for the life of the process. Null when the library is missing, does
// not load or has no such entry; then *why (when not null) is one line that
// names the file and what is wrong, the same each time it is asked.
void* PlatformLibraryEntry(const char* file, const char* entry, std::string* why);
// Starts loading the library `file` on a thread of its own and returns at
// once, so that its linking (FluidSynth's is some 11 ms) overlaps the
// start's waits for the display server; PlatformLibraryEntry then waits for
// that load and takes what came of it.
void PlatformLibraryLoadAhead(const char* file);
// The folder the program's libraries are sought in: bin/../lib/lanterna.
std::string PlatformLibraryDirectory(void);

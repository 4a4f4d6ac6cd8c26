// The GTK 3 host's face: the dialog host with real widgets, and the message
// box the SDL host shows through it. GTK is the heaviest of the program's
// libraries and a run of the saver rarely shows a box, so the host is a
// library of its own, lanterna-gtk.so (platform/desktop/platform_libraries.h),
// loaded the first time a box or the dialog is shown: the program holds only
// the loader (platform/hosts/host_gtk_loader.cpp), and where the library is
// missing or refuses to load a box falls back as it does when GTK cannot
// open the display, and the dialog cannot be shown.
#pragma once
#include "platform/desktop/host.h"
#include "platform/desktop/platform_signals.h"

#include <string>

// In the program: the dialog host "gtk", whose slots load the library.
extern const HostDialogOps HostGtkDialog;

// A GTK 3 message box; false when GTK cannot open a display or its library
// is not to be had (answer untouched). Once `ended` (may be null) says true,
// the box is answered as closing it would be. A box over the dialog is
// answered so too once SIGTERM or SIGINT closes the dialog.
bool GtkMessageBox(const char* text, const char* caption, unsigned style, bool (*ended)(void), int* answer);

// ---- Between the program and its GTK library -----------------------------------
// Changed together on both sides; a library of another build is refused.
constexpr int kGtkLibraryVersion = 1;
constexpr char kGtkLibraryFile[] = "lanterna-gtk.so";
constexpr char kGtkLibraryEntry[] = "LanternaGtkLibrary";

// What the library takes from the program: the layer's one handler of the
// ending signals and its one replace of files live in the program.
struct GtkLibraryNeeds {
    int version;
    bool (*signalsAdd)(PlatformSignalHook hook, unsigned mask, PlatformSignalRole role);
    bool (*writeWholeFile)(const char* path, const std::string& text);
};

struct GtkLibrary {
    int version;
    const HostDialogOps* dialog;
    bool (*messageBox)(const char* text, const char* caption, unsigned style, bool (*ended)(void), int* answer);
};

// The library's entry: its table, or null when `needs` is of another version.
using GtkLibraryEntry = const GtkLibrary* (*)(const GtkLibraryNeeds* needs);

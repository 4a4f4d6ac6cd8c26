// What the files of the GTK library (lanterna-gtk.so) share.
#pragma once
#include "platform/hosts/gtk/host_gtk.h"

// The dialog host's slots and the box, as the library's table hands them on.
extern const HostDialogOps GtkDialogOps;
bool GtkShowMessageBox(const char* text, const char* caption, unsigned style, bool (*ended)(void), int* answer);
// SIGTERM or SIGINT came while the dialog host was up: the dialog ends as Cancel.
bool GtkDialogEndingSignalled(void);
// What the program gave the library when it was loaded.
const GtkLibraryNeeds& GtkNeeds(void);

// The GTK 3 host's face: the dialog host with real widgets, and the message
// box the SDL host shows through it.
#pragma once
#include "platform/desktop/host.h"

extern const HostDialogOps HostGtkDialog;

// A GTK 3 message box; false when GTK cannot open a display (answer untouched).
// Once `ended` (may be null) says true, the box is answered as closing it would be.
// A box over the dialog is answered so too once SIGTERM or SIGINT closes the dialog.
bool GtkMessageBox(const char* text, const char* caption, unsigned style, bool (*ended)(void), int* answer);
// SIGTERM or SIGINT came while the dialog host was up: the dialog ends as Cancel.
bool GtkDialogEndingSignalled(void);

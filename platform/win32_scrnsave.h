// The screen-saver library: it owns the process entry, the command line, the
// saver window and its class, the message loop and closing on input. The
// saver supplies ScreenSaverProc, ScreenSaverConfigureDialog,
// RegisterDialogClasses and dialog template 2003.
#pragma once
#include "platform/win32_user.h"

#define DLG_SCRNSAVECONFIGURE 2003
#define IDS_DESCRIPTION 1

// Supplied by the saver.
LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RegisterDialogClasses(HINSTANCE instance);

// Supplied by the library.
LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern HINSTANCE hMainInstance;
extern HWND hMainWindow;
extern BOOL fChildPreview;

// The process entry: parses the screen-saver command line ("s", "p"/"l" +
// handle, "c", none, "a" + handle; either case; leading blanks, '-' and '/'
// skipped), runs the mode and returns the process exit status.
int ScreenSaverMain(const char* commandLine);

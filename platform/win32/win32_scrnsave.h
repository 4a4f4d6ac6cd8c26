// The screen-saver library: it owns the process entry, the command line, the
// saver window and its class, the message loop and closing on input. The
// saver supplies ScreenSaverProc, ScreenSaverConfigureDialog,
// RegisterDialogClasses and dialog template 2003.
#pragma once
#include "platform/win32/win32_user.h"

#ifdef _WIN32
#include <scrnsave.h>
#else
#define DLG_SCRNSAVECONFIGURE 2003
#define IDS_DESCRIPTION 1

// Supplied by the saver.
LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI RegisterDialogClasses(HANDLE instance);

// Supplied by the library.
LRESULT WINAPI DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern HINSTANCE hMainInstance;
extern HWND hMainWindow;
extern BOOL fChildPreview;
#endif

// What the command line asks for.
enum ScreenSaverMode {
    ScreenSaverModeFullScreen,  // "s"
    ScreenSaverModePreview,     // "p" or "l" and the parent window's handle in decimal
    ScreenSaverModeConfigure,   // "c" (owner: the foreground window) or nothing (no owner)
    ScreenSaverModePassword,    // "a" and a window handle: no password on this platform, nothing to do
    ScreenSaverModeInvalid,     // anything else; `error` says what is wrong
};
struct ScreenSaverCommand {
    ScreenSaverMode mode;
    HWND window;           // preview: the parent; password: the handle given, if any
    bool foregroundOwner;  // configure: "c" was given
    const char* error;     // invalid: a sentence for the user
};
// Letters in either case; leading blanks, '-' and '/' are skipped; text after
// "s", "c" or "a" is ignored; a preview handle must be decimal digits only.
ScreenSaverCommand ScreenSaverParseCommandLine(const char* commandLine);

// The three functions the library calls, as a table so that tests can run
// the library with window and dialog procedures of their own.
struct ScreenSaverEntries {
    WNDPROC saverProc;
    // As the saver declares it (BOOL); the library hands the dialog a DLGPROC
    // that calls it.
    BOOL(WINAPI* configureDialog)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL(WINAPI* registerDialogClasses)(HANDLE instance);
};
// Runs the mode the command line asks for and returns the process exit status:
// the quit message's code after a run or preview, 0 after configuring or the
// password mode, 1 when the mode could not run (told in a message box).
int ScreenSaverRun(const char* commandLine, const ScreenSaverEntries* entries);

// The process entry, with the saver's own three functions. Inline so that
// only the program that calls it needs the saver.
inline int ScreenSaverMain(const char* commandLine) {
    static const ScreenSaverEntries saver = {ScreenSaverProc, ScreenSaverConfigureDialog, RegisterDialogClasses};
    return ScreenSaverRun(commandLine, &saver);
}

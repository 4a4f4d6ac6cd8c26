// The screen-saver library's process entry: the command line, the saver's
// window class and window, and the message loop.
//
// Command line (the first letter decides, in either case, after any blanks,
// '-' and '/'):
//   s          full screen
//   p N, l N   preview inside the window whose handle is N, in decimal (or
//              hexadecimal after 0x, as X window ids are often written)
//   c          configure, owned by the foreground window
//   (nothing)  configure without an owner
//   a N        change the password: there is none on this platform, so nothing happens
// Whatever follows "s", "c" or "a" is ignored; the preview handle must be
// digits only (hex digits after 0x) (blanks or a ':' may come before it, blanks after it). When the
// host shows the desktop inside an outside window, the preview handle may
// name that window (an X window id).
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/scrnsave/scrnsave_internal.h"
#ifndef _WIN32
#include "platform/user/user_layer.h"
#endif
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"

HINSTANCE hMainInstance = nullptr;
HWND hMainWindow = nullptr;
BOOL fChildPreview = FALSE;

namespace {

const char kClassName[] = "WindowsScreenSaverClass";
const char kFullScreenTitle[] = "Screen Saver";
const char kPreviewTitle[] = "Preview";
const char kBoxCaption[] = "Screen Saver";

const char kUnknownOption[] =
    "This command line is not understood. Use s (full screen), p or l with a window handle (preview), "
    "c (settings), a with a window handle (password), or nothing (settings).";
const char kMissingHandle[] =
    "The preview needs the handle of its parent window in decimal (or hexadecimal after 0x), as in \"p 1234\".";
const char kBadHandle[] =
    "The preview window's handle must be a whole decimal number (or hexadecimal after 0x), as in \"p 1234\".";
const char kZeroHandle[] = "Window handle 0 names no window, so there is nothing to show the preview in.";

const uint64_t kLargestHandle = 0xFFFFFFFFu;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads digits in `base` (10 or 16) into *value; false on overflow. *end is past the digits.
bool Digits(const char* text, const char** end, uint64_t* value, int base = 10) {
    auto digit = [base](char c) {
        return base == 16 ? isxdigit((unsigned char)c) != 0 : isdigit((unsigned char)c) != 0;
    };
    uint64_t v = 0;
    const char* p = text;
    for (; digit(*p); ++p) {
        v = v * (uint64_t)base +
            (uint64_t)(isdigit((unsigned char)*p) ? *p - '0' : tolower((unsigned char)*p) - 'a' + 10);
        if (v > kLargestHandle) {
            while (digit(*p)) ++p;
            *end = p;
            return false;
        }
    }
    *end = p;
    *value = v;
    return true;
}

ScreenSaverCommand Invalid(const char* why) {
    return ScreenSaverCommand{ScreenSaverModeInvalid, nullptr, false, why};
}

ScreenSaverCommand Preview(const char* rest) {
    while (Blank(*rest) || *rest == ':') ++rest;
    if (!isdigit((unsigned char)*rest)) return Invalid(*rest ? kBadHandle : kMissingHandle);
    bool hex = rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    if (hex && !isxdigit((unsigned char)rest[2])) return Invalid(kBadHandle);
    const char* end;
    uint64_t value;
    if (!Digits(hex ? rest + 2 : rest, &end, &value, hex ? 16 : 10)) return Invalid(kBadHandle);
    while (Blank(*end)) ++end;
    if (*end) return Invalid(kBadHandle);
    if (value == 0) return Invalid(kZeroHandle);
    return ScreenSaverCommand{ScreenSaverModePreview, (HWND)(uintptr_t)value, false, nullptr};
}

ScreenSaverCommand Password(const char* rest) {
    while (Blank(*rest) || *rest == ':') ++rest;
    const char* end;
    uint64_t value = 0;
    if (!Digits(rest, &end, &value)) value = 0;
    return ScreenSaverCommand{ScreenSaverModePassword, (HWND)(uintptr_t)value, false, nullptr};
}

// The saver's configure procedure, for the DLGPROC the dialog calls.
BOOL(WINAPI* configureDialog)(HWND, UINT, WPARAM, LPARAM) = nullptr;
INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return configureDialog(dialog, message, wParam, lParam);
}

void Tell(HWND owner, const char* text) { MessageBoxA(owner, text, kBoxCaption, MB_OK | MB_ICONERROR); }

int Configure(const ScreenSaverEntries* entries, HWND owner) {
    if (!entries->configureDialog) {
        Tell(owner, "This screen saver has no settings dialog.");
        return 1;
    }
    if (entries->registerDialogClasses && !entries->registerDialogClasses(hMainInstance)) return 1;
    configureDialog = entries->configureDialog;
    INT_PTR result = DialogBoxParamA(hMainInstance, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), owner,
                                     ConfigureDialogProc, 0);
    return result == -1 ? 1 : 0;
}

bool RegisterSaverClass(void) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_SAVEBITS | CS_DBLCLKS;
    windowClass.lpfnWndProc = ScrnsaveLibraryProc;
    windowClass.hInstance = hMainInstance;
    windowClass.hCursor = nullptr;  // the saver shows no cursor
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass)) return true;
    // Left over from an earlier run in this process: take it back if no window uses it.
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS && UnregisterClassA(kClassName, hMainInstance))
        return RegisterClassA(&windowClass) != FALSE;
    return false;
}

// Full screen (parent null) or a preview in parent; returns the exit status.
int RunSaver(HWND parent) {
    if (!RegisterSaverClass()) {
        Tell(nullptr,
             "The screen saver's window class cannot be registered; is another saver running in this program?");
        return 1;
    }
    BOOL wasRunning = FALSE;
    if (!parent) SystemParametersInfoA(SPI_SCREENSAVERRUNNING, TRUE, &wasRunning, 0);
    HWND window;
    if (parent) {
        RECT area{};
        GetClientRect(parent, &area);
        window = CreateWindowExA(0, kClassName, kPreviewTitle, WS_CHILD | WS_VISIBLE, 0, 0, area.right, area.bottom,
                                 parent, nullptr, hMainInstance, nullptr);
    } else {
        window = CreateWindowExA(WS_EX_TOPMOST, kClassName, kFullScreenTitle, WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                 hMainInstance, nullptr);
    }
    int status = 1;
    if (window) {
        MSG message;
        for (;;) {
            BOOL got = GetMessageA(&message, nullptr, 0, 0);
            if (got == 0) {
                status = (int)message.wParam;
                break;
            }
            if (got < 0) break;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    } else {
        Tell(parent, "The screen saver's window cannot be created.");
    }
    // A saver that ended its loop without its window being destroyed (a failed
    // start-up posts WM_DESTROY itself) still gets the real destruction; the
    // quit message that brings is not for anyone.
    if (hMainWindow && IsWindow(hMainWindow)) DestroyWindow(hMainWindow);
#ifndef _WIN32
    UserDiscardQuit();  // on Windows the quit message was the loop's last
#endif
    UnregisterClassA(kClassName, hMainInstance);
    ScrnsaveState& s = ScrnsaveStateOf();
    if (s.cursorHidden) {
        ShowCursor(TRUE);
        s.cursorHidden = false;
    }
    if (!parent) SystemParametersInfoA(SPI_SCREENSAVERRUNNING, wasRunning, nullptr, 0);
    return status;
}

}  // namespace

ScreenSaverCommand ScreenSaverParseCommandLine(const char* commandLine) {
    const char* p = commandLine ? commandLine : "";
    while (Blank(*p) || *p == '-' || *p == '/') ++p;
    if (!*p) return ScreenSaverCommand{ScreenSaverModeConfigure, nullptr, false, nullptr};
    switch (tolower((unsigned char)*p)) {
    case 's':
        return ScreenSaverCommand{ScreenSaverModeFullScreen, nullptr, false, nullptr};
    case 'c':
        return ScreenSaverCommand{ScreenSaverModeConfigure, nullptr, true, nullptr};
    case 'p':
    case 'l':
        return Preview(p + 1);
    case 'a':
        return Password(p + 1);
    default:
        return Invalid(kUnknownOption);
    }
}

int ScreenSaverRun(const char* commandLine, const ScreenSaverEntries* entries) {
    if (!entries || !entries->saverProc) {
        Tell(nullptr, "The screen saver has no window procedure to run.");
        return 1;
    }
    hMainInstance = GetModuleHandleA(nullptr);
    ScrnsaveBeginRun(entries->saverProc);  // hMainWindow none, fChildPreview FALSE
    ScreenSaverCommand command = ScreenSaverParseCommandLine(commandLine);
    switch (command.mode) {
    case ScreenSaverModeFullScreen:
        return RunSaver(nullptr);
    case ScreenSaverModePreview: {
#ifndef _WIN32
        // On a desktop shown inside an outside window, the handle names that window.
        if (HWND outside = UserWindowForOutside((uint64_t)(uintptr_t)command.window)) command.window = outside;
#endif
        if (!IsWindow(command.window)) {
            char text[160];
            snprintf(text, sizeof text, "There is no window %lu to show the preview in.",
                     (unsigned long)(uintptr_t)command.window);
            Tell(nullptr, text);
            return 1;
        }
        fChildPreview = TRUE;
        return RunSaver(command.window);
    }
    case ScreenSaverModeConfigure:
        return Configure(entries, command.foregroundOwner ? GetForegroundWindow() : nullptr);
    case ScreenSaverModePassword:
        return 0;
    case ScreenSaverModeInvalid:
    default:
        Tell(nullptr, command.error ? command.error : kUnknownOption);
        return 1;
    }
}

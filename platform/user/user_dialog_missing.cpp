// Stands in for the dialog manager until it exists: asking for a dialog says
// so plainly and fails, so the settings mode neither crashes nor pretends.
// Remove this file when DialogBoxParamA is built.
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_user.h"

INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam) {
    MessageBoxA(owner, "The settings dialog cannot be shown: this build has no dialogs yet.", "Screen Saver",
                MB_OK | MB_ICONERROR);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
}

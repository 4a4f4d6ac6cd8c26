// lanterna-preview-host SCR: stands in for the Display control panel's little
// monitor. It makes a 152 x 112 window, starts "SCR /p HWND" with that
// window's handle, and checks that the saver's window appears inside it as a
// shown child filling it; then it closes its window, as the panel does, and
// the saver must end by itself with status 0. Exit status 0 when all of that
// held; otherwise 1, with what went wrong on standard error.
#include <windows.h>

#include <cstdio>

namespace {

const char kClass[] = "LanternaPreviewHost";

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Runs the window's messages for `ms` milliseconds (the saver's child sends some).
void Pump(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    while ((LONG)(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

int Fail(const char* what) {
    std::fprintf(stderr, "lanterna-preview-host: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: lanterna-preview-host SCR");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = kClass;
    if (!RegisterClassA(&windowClass)) return Fail("cannot register the host's window class");
    HWND host = CreateWindowExA(0, kClass, "Preview host", WS_POPUP | WS_VISIBLE, 10, 10, 152, 112, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    if (!host) return Fail("cannot make the host's window");

    char line[MAX_PATH + 64];
    std::snprintf(line, sizeof line, "\"%s\" /p %llu", argv[1], (unsigned long long)(uintptr_t)host);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return Fail("cannot start the saver");

    HWND child = nullptr;
    for (int i = 0; i < 200 && !child; ++i) {
        Pump(50);
        child = FindWindowExA(host, nullptr, "WindowsScreenSaverClass", nullptr);
    }
    if (!child) return Fail("no saver window appeared inside the host's window");
    Pump(1000);  // a while of the preview running
    RECT area{};
    GetClientRect(child, &area);
    if (!IsWindowVisible(child) || area.right != 152 || area.bottom != 112)
        return Fail("the saver's window is not shown filling the host's window");

    DestroyWindow(host);
    DWORD status = 1;
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
        return Fail("the saver did not end with its parent");
    GetExitCodeProcess(process.hProcess, &status);
    if (status != 0) return Fail("the saver ended with a status other than 0");
    std::printf("lanterna-preview-host: the preview ran inside the window and ended with it\n");
    return 0;
}

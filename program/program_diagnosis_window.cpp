// The diagnosis in the outside window (see program_diagnosis_window.h): a
// window of the desktop's size, white text on black, words wrapped to its width.
#include "program/program_diagnosis_window.h"

#include <vector>

#include "platform/desktop/host.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_user.h"

namespace {

// Wraps a message into a shared list of lines, then shows a window whose procedure paints that
// list afresh at each WM_PAINT. The list has to be filled before the window exists, since painting
// reads nothing else. The call blocks in its message loop until destruction of the window posts
// the quit message.
const char kClass[] = "LanternaDiagnosis";
const int kLineHeight = 16, kMargin = 16;
const int kAverageWidth = 9;  // the text font's letters, near enough to wrap by

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

// Greedy wrap: a word joins the current line while it fits. One longer than `columns` is never
// split and gets a line to itself; a newline ends the line, but blank lines are dropped.
std::vector<std::string> Wrap(const std::string& text, int columns) {
    std::vector<std::string> lines;
    std::string line, word;
    auto put = [&] {
        if (word.empty()) return;
        // The 1 is the joining space: with 20 columns, a line of 12 takes a word of 7 (20) but not
        // one of 8 (21).
        if (!line.empty() && (int)(line.size() + 1 + word.size()) > columns) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    // The added space makes the loop flush the last word.
    for (char c : text + " ") {
        if (c == ' ' || c == '\n')
            put();
        else
            word += c;
        if (c == '\n' && !line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

LRESULT DiagnosisProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        FillRect(dc, &area, (HBRUSH)GetStockObject(BLACK_BRUSH));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        int y = kMargin;
        for (const std::string& line : Lines()) {
            TextOutA(dc, kMargin, y, line.c_str(), (int)line.size());
            y += kLineHeight + 4;
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

bool ProgramShowDiagnosis(const std::string& text) {
    const HostOps* host = HostCurrent();
    if (!host || !host->outsideWindow || !host->outsideWindow()) return false;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // A width of 640 gives (640 - 32) / 9 = 67 columns; the floor of 20 below covers tiny or
    // negative results.
    int columns = (width - 2 * kMargin) / kAverageWidth;
    Lines() = Wrap("Lanterna cannot run here. " + text, columns < 20 ? 20 : columns);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DiagnosisProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = kClass;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, kClass, "Lanterna", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (!window) return false;
    // GetMessageA gives 0 for WM_QUIT and -1 on an error, so `> 0` stops at both.
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    UnregisterClassA(kClass, windowClass.hInstance);
    return true;
}

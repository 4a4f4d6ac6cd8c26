// What the window-manager and screen-saver tests share: a window procedure
// that logs every message and lets a test answer some of them, a class of
// such windows, a host that records the cursor's visibility, and a fixture
// that starts each test from a clean layer on the headless host.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/hosts/headless/host_headless.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32.h"
#include "support/reset_all.h"

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct MessageLog {
    std::vector<Seen> seen;
    // Answers a message itself (true, with *result) or leaves it to `fallback`.
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> handler;
    WNDPROC fallback = DefWindowProcA;

    // The messages one window got (all windows when null), in order, as names.
    std::vector<std::string> Names(HWND window = nullptr, const std::vector<UINT>& only = {}) const;
    int Count(UINT message, HWND window = nullptr) const {
        int n = 0;
        for (const Seen& s : seen) n += s.message == message && (!window || s.window == window);
        return n;
    }
};

inline MessageLog& Log() {
    static MessageLog log;
    return log;
}

inline LRESULT LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().seen.push_back(Seen{window, message, wParam, lParam});
    LRESULT result = 0;
    if (Log().handler && Log().handler(window, message, wParam, lParam, &result)) return result;
    return Log().fallback(window, message, wParam, lParam);
}

inline std::string MessageName(UINT message) {
    switch (message) {
#define NAME(m) \
    case m:     \
        return #m
        NAME(WM_CREATE);
        NAME(WM_DESTROY);
        NAME(WM_MOVE);
        NAME(WM_SIZE);
        NAME(WM_ACTIVATE);
        NAME(WM_SETFOCUS);
        NAME(WM_KILLFOCUS);
        NAME(WM_ENABLE);
        NAME(WM_SETTEXT);
        NAME(WM_GETTEXT);
        NAME(WM_GETTEXTLENGTH);
        NAME(WM_PAINT);
        NAME(WM_CLOSE);
        NAME(WM_QUIT);
        NAME(WM_ERASEBKGND);
        NAME(WM_SHOWWINDOW);
        NAME(WM_ACTIVATEAPP);
        NAME(WM_SETCURSOR);
        NAME(WM_NCCREATE);
        NAME(WM_NCDESTROY);
        NAME(WM_NCACTIVATE);
        NAME(WM_KEYDOWN);
        NAME(WM_KEYUP);
        NAME(WM_CHAR);
        NAME(WM_SYSKEYDOWN);
        NAME(WM_SYSKEYUP);
        NAME(WM_SYSCOMMAND);
        NAME(WM_MOUSEMOVE);
        NAME(WM_LBUTTONDOWN);
        NAME(WM_LBUTTONUP);
        NAME(WM_RBUTTONDOWN);
        NAME(WM_RBUTTONUP);
        NAME(WM_MBUTTONDOWN);
        NAME(WM_MBUTTONUP);
#undef NAME
    default:
        return "message " + std::to_string(message);
    }
}

inline std::vector<std::string> MessageLog::Names(HWND window, const std::vector<UINT>& only) const {
    std::vector<std::string> names;
    for (const Seen& s : seen) {
        if (window && s.window != window) continue;
        bool wanted = only.empty();
        for (UINT m : only) wanted = wanted || m == s.message;
        if (wanted) names.push_back(MessageName(s.message));
    }
    return names;
}

inline const char kTestClass[] = "UserTestWindow";

inline void RegisterTestClass(HBRUSH background = nullptr, int extraBytes = 0) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = LoggingProc;
    windowClass.lpszClassName = kTestClass;
    windowClass.hbrBackground = background;
    windowClass.cbWndExtra = extraBytes;
    if (!RegisterClassA(&windowClass)) {
        UnregisterClassA(kTestClass, nullptr);
        RegisterClassA(&windowClass);
    }
}

inline HWND MakeWindow(DWORD style, int x, int y, int width, int height, HWND parent = nullptr, DWORD exStyle = 0,
                       HMENU menu = nullptr) {
    return CreateWindowExA(exStyle, kTestClass, "test", style, x, y, width, height, parent, menu, nullptr, nullptr);
}

// A host like the headless one that also records what it is told about the cursor.
inline std::vector<bool>& CursorCalls() {
    static std::vector<bool> calls;
    return calls;
}

inline void UseCursorRecordingHost() {
    static HostOps ops = [] {
        HostOps made = HostHeadless;
        made.name = "user-test-cursor";
        made.showCursor = [](bool visible) { CursorCalls().push_back(visible); };
        return made;
    }();
    HostRegister(&ops);
    HostSelect(ops.name);
    CursorCalls().clear();
}

// Runs a message loop until WM_QUIT; returns the quit code.
inline int RunLoop() {
    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    EXPECT_EQ(got, 0) << "GetMessageA failed instead of ending with WM_QUIT";
    return (int)message.wParam;
}

class UserTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSelect("headless");
        ResetAll();
        Log() = MessageLog();
        RegisterTestClass();
    }
    void TearDown() override {
        Log() = MessageLog();
        HostSelect("headless");
        ResetAll();
    }
};

inline std::string RectText(const RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

// The screen's 32-bit pixel at (x, y) as 0xRRGGBB, as the host last saw it.
inline uint32_t ScreenPixel(int x, int y) {
    const HeadlessScreen& s = HeadlessLastScreen();
    const uint8_t* p = s.pixels.data() + (size_t)y * s.pitch + (size_t)x * 4;
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

inline HostEvent KeyEvent(HostEvent::Kind kind, int key) { return HostEvent{kind, key, 0, 0, 0}; }
inline HostEvent MouseEvent(HostEvent::Kind kind, int x, int y, int button = 0) {
    return HostEvent{kind, 0, button, x, y};
}
inline HostEvent PlainEvent(HostEvent::Kind kind) { return HostEvent{kind, 0, 0, 0, 0}; }

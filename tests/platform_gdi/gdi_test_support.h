// Small fixtures for the screen, GDI and DirectDraw tests: 8-bit pictures
// made in code, windows on the headless desktop, and pixel comparisons that
// say where they differ.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32.h"
#include "support/reset_all.h"

// An 8-bit bitmap-info block: the header and all 256 colours behind it.
struct Dib8 {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// Colour i of a table whose 256 colours all differ and none is a static colour
// of the screen except where a test puts one.
inline RGBQUAD DistinctColour(int i) { return RGBQUAD{(BYTE)(i * 7 + 3), (BYTE)(255 - i), (BYTE)i, 0}; }

// height > 0: bottom-up, < 0: top-down.
inline Dib8 MakeDib8(int width, int height) {
    Dib8 d{};
    d.header.biSize = sizeof(BITMAPINFOHEADER);
    d.header.biWidth = width;
    d.header.biHeight = height;
    d.header.biPlanes = 1;
    d.header.biBitCount = 8;
    d.header.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i) d.colours[i] = DistinctColour(i);
    return d;
}

inline int Stride8(int width) { return (width + 3) & ~3; }

// A bottom-up 8-bit frame whose pixel (x, y), y counted from the top, is value(x, y).
template <class F>
std::vector<uint8_t> BottomUpFrame(int width, int height, F value) {
    std::vector<uint8_t> bits((size_t)Stride8(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits[(size_t)(height - 1 - y) * Stride8(width) + x] = (uint8_t)value(x, y);
    return bits;
}

inline uint32_t QuadColour(const RGBQUAD& q) { return (uint32_t)(q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue); }
inline uint32_t EntryColour(const PALETTEENTRY& e) { return (uint32_t)(e.peRed << 16 | e.peGreen << 8 | e.peBlue); }

// The stored value of screen pixel (x, y): an index at 8 bits, else 0xRRGGBB.
inline uint32_t ScreenValue(int x, int y) {
    HostScreen s;
    DesktopScreenView(&s);
    const uint8_t* p = s.pixels + (size_t)y * s.pitch;
    if (s.bitsPerPixel == 8) return p[x];
    p += 4 * x;
    return (uint32_t)(p[2] << 16 | p[1] << 8 | p[0]);
}

// The colour screen pixel (x, y) shows, 0xRRGGBB.
inline uint32_t ScreenColour(int x, int y) {
    HostScreen s;
    DesktopScreenView(&s);
    uint32_t v = ScreenValue(x, y);
    return s.bitsPerPixel == 8 ? EntryColour(s.palette[v]) : v;
}

inline std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", v);
    return text;
}

// Compares every pixel of a w x h area against expected(x, y), with got(x, y)
// read the same way; reports the first differences as "pixel (x, y): expected E, got G".
template <class Expected, class Got>
::testing::AssertionResult SamePixels(int w, int h, Expected expected, Got got) {
    int wrong = 0;
    std::string report;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t e = expected(x, y), g = got(x, y);
            if (e == g) continue;
            if (++wrong <= 5)
                report += "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " + Hex(e) +
                          ", got " + Hex(g) + "\n";
        }
    if (!wrong) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ\n" << report;
}

// A 32-bit top-down DIB section in its own memory DC, every pixel `fill`.
struct Target32 {
    int width, height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    uint32_t* pixels = nullptr;
    Target32(int w, int h, uint32_t fill) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        old = (HBITMAP)SelectObject(dc, bitmap);
        for (int i = 0; i < w * h; ++i) pixels[i] = fill;
    }
    ~Target32() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Target32(const Target32&) = delete;
    Target32& operator=(const Target32&) = delete;
    uint32_t At(int x, int y) const { return pixels[y * width + x] & 0xFFFFFF; }
};

inline LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A visible pop-up window (no frame: the client area is the whole window).
inline HWND MakeWindow(int x, int y, int width, int height) {
    static const char* kClass = "LanternaGdiTestWindow";
    WNDCLASSA c{};
    c.lpfnWndProc = TestWindowProc;
    c.lpszClassName = kClass;
    RegisterClassA(&c);  // again after a reset; a class that is there already is fine
    return CreateWindowExA(0, kClass, "test", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
};

// What the display tests share: a clean layer per test, the knobs that make
// the first open choose each back-end, a window, pictures and palettes made in
// code, a 32-bit canvas to present into, and a spy for DirectDraw surfaces.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32.h"
#include "support/reset_all.h"

inline const char* BackendName(LumenBackend backend) {
    switch (backend) {
    case LumenBackendGdi:
        return "GDI";
    case LumenBackendWinG:
        return "WinG";
    case LumenBackendDibSection:
        return "DIB section";
    case LumenBackendDirectDraw:
        return "DirectDraw";
    }
    return "?";
}

// A 16-bit Windows with the 32-bit extension (3.10), where WinG is tried.
constexpr DWORD kWin32sVersion = 0x80000A03;

// Sets the knobs so that the next first open chooses `backend`
// (DirectDraw: the DIB section with DirectDraw there, the default).
inline void ArrangeBackend(LumenBackend backend) {
    switch (backend) {
    case LumenBackendGdi:
        PlatformRemoveEntryPoint("GDI32", "CreateDIBSection");
        break;
    case LumenBackendWinG:
        PlatformSetVersion(kWin32sVersion);
        PlatformSetModulePresent("WING32.DLL", true);
        break;
    case LumenBackendDibSection:
        PlatformSetModulePresent("DDRAW.DLL", false);
        break;
    case LumenBackendDirectDraw:
        break;
    }
}

// Frame pixel (x, y) of the test pictures; never a static colour index.
inline uint8_t PicturePixel(int x, int y) { return static_cast<uint8_t>(10 + (x * 7 + y * 13) % 236); }

// 256 colours that differ from each other and from every static colour.
inline void DistinctColours(RGBQUAD colours[256]) {
    for (int i = 0; i < 256; i++) {
        colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>((i * 5 + 1) & 255),
                             0};
    }
}

inline uint32_t Rgb(const RGBQUAD& c) { return (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue; }
inline uint32_t Rgb(const PALETTEENTRY& c) {
    return (uint32_t(c.peRed) << 16) | (uint32_t(c.peGreen) << 8) | c.peBlue;
}

// The byte of frame pixel (x, y) while the display is locked.
inline uint8_t* FramePixel(LumenDisplay* display, int x, int y) {
    return display->pixels + display->topRowOffset + static_cast<ptrdiff_t>(y) * display->pitch + x;
}

// Fills the frame with f(x, y) through LumenLock; false if the lock failed.
template <typename F>
bool PaintFrame(LumenDisplay* display, F f) {
    if (!LumenLock(display)) return false;
    for (int y = 0; y < display->height; y++)
        for (int x = 0; x < display->width; x++) *FramePixel(display, x, y) = f(x, y);
    LumenUnlock(display);
    return true;
}

// Compares the frame with f(x, y) over w x h from the top-left corner;
// returns "" or the first difference.
template <typename F>
std::string CheckFrame(LumenDisplay* display, int w, int h, F f) {
    if (!LumenLock(display)) return "the frame could not be locked";
    std::string fault;
    for (int y = 0; y < h && fault.empty(); y++)
        for (int x = 0; x < w && fault.empty(); x++) {
            int got = *FramePixel(display, x, y), expected = f(x, y);
            if (got != expected)
                fault = "frame pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                        std::to_string(expected) + ", got " + std::to_string(got);
        }
    LumenUnlock(display);
    return fault;
}

// A memory DC holding a 32-bit top-down DIB section, filled with one colour:
// what a presenter draws into can be read back as red/green/blue.
struct Canvas32 {
    int width = 0, height = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;

    Canvas32(int w, int h, uint32_t fill) : width(w), height(h) {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[1];
        } info{};
        info.header = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* pixels = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<uint32_t*>(pixels);
        previous = SelectObject(dc, bitmap);
        for (int i = 0; bits && i < w * h; i++) bits[i] = fill;
    }
    ~Canvas32() {
        if (dc) DeleteObject(SelectObject(dc, previous));
        if (dc) DeleteDC(dc);
    }
    uint32_t At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
};

// Presents the whole frame into a canvas of its size and compares every pixel
// with the colour of index f(x, y); returns "" or the first difference.
template <typename F>
std::string CheckPresented(LumenDisplay* display, F f) {
    Canvas32 canvas(display->width, display->height, 0x123456);
    LumenPresent(display, canvas.dc, 0, 0);
    for (int y = 0; y < display->height; y++)
        for (int x = 0; x < display->width; x++) {
            uint32_t expected = Rgb(display->colorTable[f(x, y)]);
            if (canvas.At(x, y) != expected)
                return "presented pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                       std::to_string(expected) + ", got " + std::to_string(canvas.At(x, y));
        }
    return "";
}

// Forwards every call to a real surface and counts the ones the lock uses.
struct SurfaceSpy : IDirectDrawSurface {
    explicit SurfaceSpy(IDirectDrawSurface* surface) : real(surface) {}
    ~SurfaceSpy() override = default;
    IDirectDrawSurface* real;
    int locks = 0, unlocks = 0, restores = 0;

    ULONG Release() override { return real->Release(); }
    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) override {
        locks++;
        return real->Lock(rect, desc, flags, event);
    }
    HRESULT Unlock(void* pixels) override {
        unlocks++;
        return real->Unlock(pixels);
    }
    HRESULT Restore() override {
        restores++;
        return real->Restore();
    }
    HRESULT IsLost() override { return real->IsLost(); }
    HRESULT Blt(RECT* dst, IDirectDrawSurface* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) override {
        return real->Blt(dst, Unwrap(src), srcRect, flags, fx);
    }
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* srcRect, DWORD flags) override {
        return real->BltFast(x, y, Unwrap(src), srcRect, flags);
    }
    HRESULT GetBltStatus(DWORD flags) override { return real->GetBltStatus(flags); }
    HRESULT GetDC(HDC* dc) override { return real->GetDC(dc); }
    HRESULT ReleaseDC(HDC dc) override { return real->ReleaseDC(dc); }
    HRESULT SetPalette(IDirectDrawPalette* palette) override { return real->SetPalette(palette); }
    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override { return real->SetColorKey(flags, key); }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override { return real->GetSurfaceDesc(desc); }

    // Another spy handed as a blit source stands for its real surface.
    static SurfaceSpy* registry[8];
    static IDirectDrawSurface* Unwrap(IDirectDrawSurface* s) {
        for (SurfaceSpy* spy : registry)
            if (spy && spy == s) return spy->real;
        return s;
    }
};
inline SurfaceSpy* SurfaceSpy::registry[8] = {};

// Puts a spy in place of *slot for the scope, and the real surface back after.
struct SpyOn {
    IDirectDrawSurface** slot;
    SurfaceSpy spy;
    explicit SpyOn(IDirectDrawSurface** s) : slot(s), spy(*s) {
        *slot = &spy;
        for (SurfaceSpy*& entry : SurfaceSpy::registry)
            if (!entry) {
                entry = &spy;
                break;
            }
    }
    ~SpyOn() {
        if (*slot == &spy) *slot = spy.real;
        for (SurfaceSpy*& entry : SurfaceSpy::registry)
            if (entry == &spy) entry = nullptr;
    }
};

// A DAR archive of one 4 x 1 opaque record, with the given colours.
inline std::vector<uint8_t> MakeArchive(const RGBQUAD colours[256]) {
    std::vector<uint8_t> a(1036 + 8 + 8, 0);
    std::memcpy(a.data(), "DAR:8", 5);
    a[5] = 0;  // version
    a[6] = 1;  // one record
    a[8] = 4;  // colour table 4 bytes on
    std::memcpy(a.data() + 12, colours, 1024);
    uint8_t* record = a.data() + 1036;
    record[0] = 4;     // width
    record[2] = 1;     // height
    record[4] = 8;     // pitch
    record[6] = 0xFF;  // no transparent colour
    record[7] = 0xFF;
    record[8 + 2] = 4;  // one run: skip 0, copy 4
    for (int i = 0; i < 4; i++) record[12 + i] = static_cast<uint8_t>(20 + i);
    return a;
}

// Registers MakeArchive(colours) at `slot` as an archive file the store owns.
inline bool RegisterPatternAt(int slot, const RGBQUAD colours[256]) {
    std::vector<uint8_t> archive = MakeArchive(colours);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, archive.size());
    void* memory = GlobalLock(block);
    if (!memory) return false;
    std::memcpy(memory, archive.data(), archive.size());
    return PatEntryDARMemory(slot, 1, ArchiveFile, memory) == 1;
}
inline bool RegisterPatternZero(const RGBQUAD colours[256]) { return RegisterPatternAt(0, colours); }

// The colour table of a registered pattern.
inline RGBQUAD* PatternColours(int slot) {
    uint8_t* header = static_cast<uint8_t*>(patternTable.slots[slot].header);
    uint32_t distance;
    std::memcpy(&distance, header, 4);
    return reinterpret_cast<RGBQUAD*>(header + distance);
}

// The 20 static colours of a 256-colour screen, as red, green, blue.
inline uint32_t StaticColour(int index) {
    static const uint32_t low[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                     0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    static const uint32_t high[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                      0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    return index < 10 ? low[index] : high[index - 246];
}
inline bool IsStaticIndex(int i) { return i < 10 || i >= 246; }

inline int ScreenBits() {
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return bits;
}

inline UINT ShowCommandOf(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return ~0u;
    return placement.showCmd;
}

class LumenTest : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override {
        // The fixture's display may still be open; displays of a test's own are
        // closed by the test, and ResetAll forgets Lumen's state.
        LumenClose(&display);
        ResetAll();
    }

    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    HWND MakeWindow(int showCommand = SW_SHOWNORMAL) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.lpszClassName = "LumenTestWindow";
        RegisterClassA(&windowClass);
        HWND window = CreateWindowExA(0, "LumenTestWindow", "Lumen test", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                      nullptr, nullptr);
        ShowWindow(window, showCommand);
        return window;
    }

    // Opens `display` on a new window with `backend` chosen, and gives it a
    // width x height frame holding the test picture.
    // Pattern 0 is registered first with DistinctColours, so that every index
    // shows a colour of its own.
    void OpenSetUp(LumenDisplay* display, LumenBackend backend, int width = 640, int height = 480) {
        if (patternTable.usedSlots == 0) {
            RGBQUAD colours[256];
            DistinctColours(colours);
            ASSERT_TRUE(RegisterPatternZero(colours));
        }
        ArrangeBackend(backend);
        LumenOpen(display, MakeWindow());
        ASSERT_EQ(LumenSetScreen(display, width, height, 0, nullptr), 1);
        ASSERT_TRUE(PaintFrame(display, PicturePixel));
    }

    // A layer and pattern store as at program start, within one test.
    void Fresh() { ResetAll(); }

    // Runs body(d, backend) for each windowed back-end, each time on a fresh
    // layer with a display d set up with the test picture, closed after.
    template <typename F>
    void ForEachWindowedBackend(F body) {
        for (LumenBackend backend : {LumenBackendGdi, LumenBackendWinG, LumenBackendDibSection}) {
            SCOPED_TRACE(BackendName(backend));
            Fresh();
            LumenDisplay d{};
            OpenSetUp(&d, backend);
            if (!HasFatalFailure()) body(d, backend);
            LumenClose(&d);
        }
    }

    LumenDisplay display{};  // zero, as the saver's global display is
};

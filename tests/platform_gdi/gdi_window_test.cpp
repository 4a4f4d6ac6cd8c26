// Drawing into windows: an 8-bit bottom-up frame put on a window at 32 and at
// 8 bits lands the right way up with the right colours, clipped to the
// client area.
#include "gdi_test_support.h"
#include "platform/win32/win32_lanterna.h"
#include "support/reset_all.h"

namespace {

const int kX = 30, kY = 20, kW = 16, kH = 12;

int FrameValue(int x, int y) { return 10 + (x + kW * y) % 236; }

class GdiWindowTest : public GdiTest {
protected:
    // The frame as the display keeps it: 8-bit, bottom-up, DistinctColour table.
    Dib8 dib = MakeDib8(kW, kH);
    std::vector<uint8_t> frame = BottomUpFrame(kW, kH, FrameValue);

    // Puts an identity palette for DistinctColour into the hardware palette, as
    // a full-screen program would, so that an 8-bit screen can show the frame exactly.
    void RealiseFrameColours() {
        HDC screen = GetDC(nullptr);
        LOGPALETTE256 lp{0x300, 256, {}};
        GetSystemPaletteEntries(screen, 0, 256, lp.palPalEntry);
        for (int i = 10; i < 246; ++i) {
            RGBQUAD q = DistinctColour(i);
            lp.palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, PC_NOCOLLAPSE};
        }
        HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
        HPALETTE old = SelectPalette(screen, palette, FALSE);
        RealizePalette(screen);
        SelectPalette(screen, old, FALSE);
        ReleaseDC(nullptr, screen);
    }

    ::testing::AssertionResult FrameOnScreen(bool indices) {
        return SamePixels(
            kW, kH,
            [&](int x, int y) {
                return indices ? (uint32_t)FrameValue(x, y) : QuadColour(DistinctColour(FrameValue(x, y)));
            },
            [&](int x, int y) { return indices ? ScreenValue(kX + x, kY + y) : ScreenColour(kX + x, kY + y); });
    }
};

TEST_F(GdiWindowTest, FrameLandsTopRowFirstAt32And8Bits) {
    for (int depth : {32, 8}) {
        for (bool dibSection : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, " +
                         (dibSection ? "BitBlt of a DIB section" : "SetDIBitsToDevice"));
            ResetAll();
            PlatformSetDesktop(640, 480, depth);
            if (depth == 8) RealiseFrameColours();
            HWND window = MakeWindow(kX, kY, kW, kH);
            ASSERT_NE(window, nullptr);
            HDC dc = GetDC(window);
            ASSERT_NE(dc, nullptr);
            EXPECT_EQ(DesktopWindowOfDC(dc), window);
            if (dibSection) {
                HDC memory = CreateCompatibleDC(dc);
                void* bits = nullptr;
                HBITMAP section = CreateDIBSection(memory, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
                std::copy(frame.begin(), frame.end(), static_cast<uint8_t*>(bits));
                HGDIOBJ old = SelectObject(memory, section);
                ASSERT_TRUE(BitBlt(dc, 0, 0, kW, kH, memory, 0, 0, SRCCOPY));
                SelectObject(memory, old);
                DeleteObject(section);
                DeleteDC(memory);
            } else {
                // The display's presenter: the source row counted from the bottom edge.
                ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, kH - 0 - kH, 0, kH, frame.data(), dib.info(),
                                            DIB_RGB_COLORS),
                          kH);
            }
            EXPECT_TRUE(FrameOnScreen(depth == 8));
            EXPECT_EQ(ScreenValue(kX - 1, kY), 0u) << "left of the window";
            EXPECT_EQ(ScreenValue(kX, kY + kH), 0u) << "below the window";
            ReleaseDC(window, dc);
            DestroyWindow(window);
        }
    }
}

TEST_F(GdiWindowTest, EightBitScreenShowsTheNearestHardwareColours) {
    PlatformSetDesktop(640, 480, 8);  // only the static colours in the hardware palette
    Dib8 near = MakeDib8(4, 1);
    near.colours[0] = RGBQUAD{5, 5, 250, 0};      // near red: 249
    near.colours[1] = RGBQUAD{250, 250, 250, 0};  // near white: 255
    near.colours[2] = RGBQUAD{190, 218, 194, 0};  // near 8 (192, 220, 192)
    near.colours[3] = RGBQUAD{130, 0, 0, 0};      // near navy: 4
    uint8_t bits[4] = {0, 1, 2, 3};
    HWND window = MakeWindow(kX, kY, 4, 1);
    HDC dc = GetDC(window);
    ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 1, 0, 0, 0, 1, bits, near.info(), DIB_RGB_COLORS), 1);
    const uint32_t expected[4] = {249, 255, 8, 4};
    EXPECT_TRUE(SamePixels(
        4, 1, [&](int x, int) { return expected[x]; }, [&](int x, int) { return ScreenValue(kX + x, kY); }));
    ReleaseDC(window, dc);
}

TEST_F(GdiWindowTest, WindowDCsDrawFromTheClientCornerAndStayInside) {
    HWND window = MakeWindow(kX, kY, kW, kH);
    HDC dc = GetDC(window);
    HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
    RECT big{-5, -5, kW + 5, kH + 5};
    ASSERT_TRUE(FillRect(dc, &big, brush));
    EXPECT_TRUE(SamePixels(
        kW + 4, kH + 4,
        [&](int x, int y) {
            bool inside = x >= 2 && x < kW + 2 && y >= 2 && y < kH + 2;
            return inside ? 0xC86432u : 0u;
        },
        [&](int x, int y) { return ScreenColour(kX - 2 + x, kY - 2 + y); }));

    // The screen DC draws anywhere, from the screen's corner.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(DesktopWindowOfDC(screen), nullptr);
    RECT corner{0, 0, 1, 1};
    FillRect(screen, &corner, brush);
    EXPECT_EQ(ScreenColour(0, 0), 0xC86432u);
    ReleaseDC(nullptr, screen);

    // A hidden window shows nothing of what is drawn into it.
    ShowWindow(window, SW_HIDE);
    HBRUSH white = (HBRUSH)GetStockObject(WHITE_BRUSH);
    EXPECT_TRUE(FillRect(dc, &big, white));
    EXPECT_EQ(ScreenColour(kX, kY), 0xC86432u);
    ReleaseDC(window, dc);

    // A window that is gone has no DC, and its old DC draws nothing.
    ShowWindow(window, SW_SHOW);
    HDC stale = GetDC(window);
    DestroyWindow(window);
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_FALSE(FillRect(stale, &big, white));
    EXPECT_EQ(ScreenColour(kX, kY), 0xC86432u);
    DeleteObject(brush);
}

}  // namespace

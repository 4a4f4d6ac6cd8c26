// The display as the saver uses it, seen on the screen: opened on a window,
// set up from pattern 0, put into full screen, drawn into and presented.
#include "lumen_fixture.h"
#include "render/render.h"

namespace {

class LumenOnScreen : public LumenTest {};

// Where pattern 0 (4 x 1, colours 20 to 23) is put in full screen.
constexpr int kPutX = 100, kPutY = 300;

uint8_t Drawn(int x, int y) {
    if (y == kPutY && x >= kPutX && x < kPutX + 4) return static_cast<uint8_t>(20 + x - kPutX);
    // The top half was drawn before full screen, the bottom half in it.
    return y < 240 ? PicturePixel(x, y) : static_cast<uint8_t>(10 + (x * 3 + y) % 236);
}

TEST_F(LumenOnScreen, AFullScreenDisplayShowsExactlyItsPixelsInThePalettesColours) {
    RGBQUAD colours[256];
    DistinctColours(colours);
    ASSERT_TRUE(RegisterPatternZero(colours));
    HWND window = MakeWindow();
    LumenOpen(&display, nullptr);  // at start-up
    LumenOpen(&display, window);   // on window creation
    ASSERT_EQ(LumenSetScreen(&display, 640, 480, 0, nullptr), 1);
    ASSERT_TRUE(PaintFrame(&display, PicturePixel));
    ASSERT_EQ(LumenFullScreen(&display, 1), 1);

    ASSERT_EQ(LumenLock(&display), 1);
    for (int y = 240; y < 480; y++)
        for (int x = 0; x < 640; x++) *FramePixel(&display, x, y) = Drawn(x, y);
    LumenUnlock(&display);
    EXPECT_NE(PatPut(&display, kPutX, kPutY, 0, 256, RopCopy, 0), 0);
    HDC paint = GetDC(window);
    LumenPresent(&display, paint, 0, 0);
    ReleaseDC(window, paint);

    // The screen's own indices.
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DDSURFACEDESC);
    ASSERT_EQ(lumenState.primarySurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_EQ(desc.dwWidth, 640u);
    ASSERT_EQ(desc.dwHeight, 480u);
    std::string fault;
    for (int y = 0; y < 480 && fault.empty(); y++)
        for (int x = 0; x < 640 && fault.empty(); x++) {
            int got = static_cast<const uint8_t*>(desc.lpSurface)[y * desc.lPitch + x];
            if (got != Drawn(x, y))
                fault = "screen index (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                        std::to_string(Drawn(x, y)) + ", got " + std::to_string(got);
        }
    lumenState.primarySurface->Unlock(desc.lpSurface);
    EXPECT_EQ(fault, "");

    // The hardware palette is the built one: the static colours at the ends,
    // pattern 0's colours between them.
    HDC screen = GetDC(nullptr);
    PALETTEENTRY hardware[256];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, hardware), 256u);
    for (int i = 0; i < 256; i++) {
        uint32_t expected = IsStaticIndex(i) ? StaticColour(i) : Rgb(colours[i]);
        EXPECT_EQ(Rgb(hardware[i]), expected) << "hardware palette entry " << i;
        EXPECT_EQ(Rgb(display.colorTable[i]), expected) << "display colour " << i;
    }

    // And the colours a reader of the screen sees.
    Canvas32 seen(640, 480, 0);
    ASSERT_TRUE(BitBlt(seen.dc, 0, 0, 640, 480, screen, 0, 0, SRCCOPY));
    ReleaseDC(nullptr, screen);
    for (int y = 0; y < 480 && fault.empty(); y++)
        for (int x = 0; x < 640 && fault.empty(); x++) {
            uint32_t expected = Rgb(colours[Drawn(x, y)]);
            if (seen.At(x, y) != expected)
                fault = "screen colour (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                        std::to_string(expected) + ", got " + std::to_string(seen.At(x, y));
        }
    EXPECT_EQ(fault, "");

    LumenClose(&display);
    EXPECT_EQ(ScreenBits(), 32) << "closing gives the desktop its mode back";
}

}  // namespace

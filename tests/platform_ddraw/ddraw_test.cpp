// DirectDraw over the desktop: exclusive mode and the display mode it brings
// and takes back, surfaces with their pitch, blits with clipping, fills and
// colour keys, lost surfaces, surface DCs and the screen palette.
#include "../platform_gdi/gdi_test_support.h"

namespace {

// Width and height are filled in whether or not the flags announce them, so a test can describe a
// surface whose size is present but not declared.
DDSURFACEDESC Describe(DWORD flags, DWORD caps, DWORD width = 0, DWORD height = 0) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(DDSURFACEDESC);
    d.dwFlags = flags;
    d.ddsCaps.dwCaps = caps;
    d.dwWidth = width;
    d.dwHeight = height;
    return d;
}

// Gives each test a window and a DirectDraw object, with no cooperative level set yet. Tests that
// need surfaces call FullScreen first, then create them with Primary or OffScreen and release them
// themselves. Paint and Pixel reach the memory through Lock, so neither works while a surface is
// locked, lost or lent out as a DC.
class DirectDrawTest : public GdiTest {
protected:
    HWND window = nullptr;
    IDirectDraw* dd = nullptr;

    void SetUp() override {
        GdiTest::SetUp();
        window = MakeWindow(0, 0, 800, 600);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    }
    void TearDown() override {
        // The object goes before the desktop beneath it is torn down. A test that releases it
        // early must set dd to null, or it would be released twice here.
        if (dd) dd->Release();
        GdiTest::TearDown();
    }
    // Exclusive full screen at 640 x 480 x 8, as the display enters it.
    void FullScreen() {
        // The order matters: without exclusive mode, SetDisplayMode answers DDERR_NOEXCLUSIVEMODE.
        ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(dd->SetDisplayMode(640, 480, 8), DD_OK);
    }
    IDirectDrawSurface* Primary() {
        // No size is given, because the primary surface takes its size from the display mode.
        DDSURFACEDESC d = Describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
    IDirectDrawSurface* OffScreen(DWORD width, DWORD height) {
        DDSURFACEDESC d = Describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY,
                                   width, height);
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
    // Writes value(x, y) into every pixel of an 8-bit surface.
    template <class F>
    void Paint(IDirectDrawSurface* s, F value) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(DDSURFACEDESC);
        // Lock fills in the size and pitch that the loops use. Rows are lPitch bytes apart, which
        // can be more than the width.
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        for (DWORD y = 0; y < d.dwHeight; ++y)
            for (DWORD x = 0; x < d.dwWidth; ++x)
                static_cast<uint8_t*>(d.lpSurface)[y * d.lPitch + x] = (uint8_t)value((int)x, (int)y);
        ASSERT_EQ(s->Unlock(d.lpSurface), DD_OK);
    }
    uint32_t Pixel(IDirectDrawSurface* s, int x, int y) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(DDSURFACEDESC);
        // 0xDEAD is above 255, so a failed lock cannot pass for a pixel of an 8-bit surface.
        if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEAD;
        uint32_t v = static_cast<uint8_t*>(d.lpSurface)[y * d.lPitch + x];
        s->Unlock(d.lpSurface);
        return v;
    }
};

TEST_F(DirectDrawTest, DisplayModeComesAndGoesWithTheObject) {
    // No cooperative level is set yet, so the mode may not change. The next two calls show that
    // exclusive mode needs a window and the full-screen flag with it.
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 8), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd->SetCooperativeLevel(window, 17), DD_OK);  // exclusive | full screen
    IDirectDraw* other = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
    EXPECT_EQ(other->SetCooperativeLevel(window, 17), DDERR_EXCLUSIVEMODEALREADYSET);
    // The refused object goes away without disturbing the exclusive mode that dd holds.
    other->Release();

    EXPECT_EQ(dd->SetDisplayMode(640, 480, 7), DDERR_INVALIDMODE);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 8), DD_OK);
    // This one DC is read before and after the switches, so its answers must follow the current
    // mode and not the one it was obtained in.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 480);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    ASSERT_EQ(dd->SetDisplayMode(320, 240, 8), DD_OK);  // a second switch still returns to the first mode
    // The count reaches 0, which ends the object and brings the desktop back to 800 x 600 at 32
    // bits, not to the 640 x 480 mode set in between.
    EXPECT_EQ(dd->Release(), 0u);
    dd = nullptr;
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 600);
    ReleaseDC(nullptr, screen);

    // The exclusive mode went with it: a new object may take it.
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    EXPECT_EQ(dd->SetCooperativeLevel(window, 17), DD_OK);
    // Starts as a value other than null, so that the last check proves the failed call cleared it.
    IDirectDraw* none = (IDirectDraw*)1;
    EXPECT_EQ(DirectDrawCreate((void*)1, &none, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DirectDrawTest, LockGivesTheMemoryAndItsPitch) {
    FullScreen();
    IDirectDrawSurface* off = OffScreen(10, 3);
    IDirectDrawSurface* primary = Primary();
    DDSURFACEDESC d{};
    d.dwSize = sizeof(DDSURFACEDESC);
    ASSERT_EQ(off->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_NE(d.lpSurface, nullptr);
    // The pitch may exceed the width but must be a multiple of four, so 10 pixels take at least 12
    // bytes. Code that steps by the width would drift from row to row.
    EXPECT_GE(d.lPitch, 10);
    EXPECT_EQ(d.lPitch % 4, 0);
    EXPECT_EQ(d.dwWidth, 10u);
    EXPECT_EQ(d.dwHeight, 3u);
    // The fourth DWORD of the pixel format is the number of bits per pixel.
    EXPECT_EQ(d.ddpfPixelFormat[3], 8u);
    DDSURFACEDESC again{};
    again.dwSize = sizeof(DDSURFACEDESC);
    // One lock at a time: the second is refused and the first stays valid, as the successful
    // Unlock after it shows.
    EXPECT_EQ(off->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(off->Unlock(d.lpSurface), DD_OK);
    EXPECT_EQ(off->Unlock(d.lpSurface), DDERR_NOTLOCKED);
    // Only whole-surface locks are supported here; a rectangle is refused even when it lies inside
    // the surface.
    RECT part{0, 0, 1, 1};
    EXPECT_EQ(off->Lock(&part, &d, DDLOCK_WAIT, nullptr), DDERR_UNSUPPORTED);
    d.dwSize = 100;
    EXPECT_EQ(off->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);

    // The primary surface is the screen.
    d.dwSize = sizeof(DDSURFACEDESC);
    ASSERT_EQ(primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(d.dwWidth, 640u);
    EXPECT_EQ(d.lPitch, 640);
    // Byte 2 * 640 + 3 is the pixel at (3, 2), and it appears on the screen with no blit in
    // between.
    static_cast<uint8_t*>(d.lpSurface)[2 * d.lPitch + 3] = 77;
    primary->Unlock(d.lpSurface);
    EXPECT_EQ(ScreenValue(3, 2), 77u);
    primary->Release();
    off->Release();
}

TEST_F(DirectDrawTest, BltClipsToBothSurfacesAndFills) {
    FullScreen();
    IDirectDrawSurface* primary = Primary();
    IDirectDrawSurface* src = OffScreen(8, 6);
    // The values run from 1 to 58 and differ for each pixel, so a shifted copy shows up, and none
    // of them is the 0 of an untouched screen.
    Paint(src, [](int x, int y) { return 1 + 10 * y + x; });
    struct Case {
        const char* what;
        RECT dst, src;
        int firstX, firstY;  // screen pixel of the first pixel drawn
        int fromX, fromY;    // the source pixel it shows
        int lastX, lastY;    // last screen pixel drawn
    };
    // Clipping trims both rectangles together and does not stretch. In the last case the source
    // has only columns 4 to 7 and rows 3 to 5 left, so 4 x 3 pixels land at (20, 20) to (23, 22),
    // the last showing 1 + 10 * 5 + 7 = 58.
    const Case cases[] = {
        {"inside", {10, 10, 18, 16}, {0, 0, 8, 6}, 10, 10, 0, 0, 17, 15},
        {"past the screen's corner", {636, 476, 644, 482}, {0, 0, 8, 6}, 636, 476, 0, 0, 639, 479},
        {"source past its own edge", {20, 20, 28, 26}, {4, 3, 12, 9}, 20, 20, 4, 3, 23, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blt takes pointers to rectangles that are not const, so the case's own are copied first.
        RECT dst = c.dst, from = c.src;
        ASSERT_EQ(primary->Blt(&dst, src, &from, DDBLT_WAIT, nullptr), DD_OK);
        EXPECT_EQ(ScreenValue(c.firstX, c.firstY), (uint32_t)(1 + 10 * c.fromY + c.fromX));
        int lastFromX = c.fromX + (c.lastX - c.firstX), lastFromY = c.fromY + (c.lastY - c.firstY);
        EXPECT_EQ(ScreenValue(c.lastX, c.lastY), (uint32_t)(1 + 10 * lastFromY + lastFromX));
    }
    EXPECT_EQ(ScreenValue(24, 20), 0u) << "no source there: nothing drawn";

    // Stretching doubles pixels.
    RECT big{100, 100, 116, 112};
    ASSERT_EQ(primary->Blt(&big, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(ScreenValue(101, 101), 1u);
    // The target is 16 x 12 for a source of 8 x 6. Its last pixel is 15 across and 11 down, which
    // halves to source pixel (7, 5).
    EXPECT_EQ(ScreenValue(115, 111), (uint32_t)(1 + 10 * 5 + 7));

    // Colour fill of a rectangle, clipped; the whole surface with no rectangle.
    DDBLTFX fx{};
    fx.dwSize = sizeof(DDBLTFX);
    fx.dwFillColor = 42;
    // Only 3 x 2 pixels of this rectangle lie on the screen. The check covers 4 x 3, so a fill
    // reaching one column or row too far would be noticed.
    RECT corner{-5, -5, 3, 2};
    ASSERT_EQ(primary->Blt(&corner, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_TRUE(SamePixels(
        4, 3, [](int x, int y) { return (x < 3 && y < 2) ? 42u : 0u; },
        [](int x, int y) { return ScreenValue(x, y); }));
    fx.dwFillColor = 0;
    ASSERT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(ScreenValue(10, 10), 0u);
    EXPECT_EQ(ScreenValue(639, 479), 0u);

    // The size field is checked before anything is drawn, as with the surface descriptions.
    fx.dwSize = 99;
    EXPECT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDPARAMS);
    RECT inverted{5, 5, 2, 8};
    EXPECT_EQ(primary->Blt(&inverted, src, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    // With neither a source nor the fill flag there is nothing to draw from.
    EXPECT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(primary->Blt(nullptr, src, nullptr, 0x00000800 /* a key from the description */, nullptr),
              DDERR_UNSUPPORTED);
    EXPECT_EQ(primary->GetBltStatus(DDGBS_CANBLT), DD_OK);
    EXPECT_EQ(primary->GetBltStatus(0), DDERR_INVALIDPARAMS);
    src->Release();
    primary->Release();
}

TEST_F(DirectDrawTest, BltFastSkipsTheSourceColourKey) {
    FullScreen();
    IDirectDrawSurface* src = OffScreen(4, 1);
    IDirectDrawSurface* dst = OffScreen(6, 1);
    const uint8_t row[4] = {5, 0, 6, 0};
    Paint(src, [&](int x, int) { return row[x]; });
    Paint(dst, [](int, int) { return 9; });
    // The flag asks for a key that the source does not have yet. The call fails instead of copying
    // everything.
    EXPECT_EQ(dst->BltFast(1, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
    // Low and high end of the key are both 0, so just index 0 counts as transparent.
    DDCOLORKEY key{0, 0};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    ASSERT_EQ(dst->BltFast(1, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    // The source lands on pixels 1 to 4. Its 5 and 6 arrive at 1 and 3, while its two zeros leave
    // the 9 beneath them at 2 and 4.
    const uint32_t keyed[6] = {9, 5, 9, 6, 9, 9};
    EXPECT_TRUE(SamePixels(
        6, 1, [&](int x, int) { return keyed[x]; }, [&](int x, int) { return Pixel(dst, x, 0); }));

    // Without the key every pixel goes; past the right edge it is cut.
    ASSERT_EQ(dst->BltFast(4, 0, src, nullptr, DDBLTFAST_NOCOLORKEY), DD_OK);
    // From pixel 4 on there is room for the source's 5 and 0; its 6 and last 0 fall past the edge.
    // The 0 now overwrites a 9, because no key applies.
    const uint32_t plain[6] = {9, 5, 9, 6, 5, 0};
    EXPECT_TRUE(SamePixels(
        6, 1, [&](int x, int) { return plain[x]; }, [&](int x, int) { return Pixel(dst, x, 0); }));
    EXPECT_EQ(src->SetColorKey(0x2 /* destination key */, &key), DDERR_UNSUPPORTED);
    dst->Release();
    src->Release();
}

TEST_F(DirectDrawTest, LostSurfacesRefuseUntilRestored) {
    FullScreen();
    IDirectDrawSurface* primary = Primary();
    IDirectDrawSurface* off = OffScreen(4, 4);
    Paint(off, [](int, int) { return 3; });
    // Both surfaces are lost at once, so from here each needs its own Restore before it can be
    // used.
    PlatformLoseSurfaces();
    DDSURFACEDESC d{};
    d.dwSize = sizeof(DDSURFACEDESC);
    EXPECT_EQ(off->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(off->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(primary->Blt(nullptr, off, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    HDC dc = nullptr;
    EXPECT_EQ(off->GetDC(&dc), DDERR_SURFACELOST);

    PlatformSurfacesStayLost(true);
    // A failed Restore leaves the surface lost, so a caller has to be ready to try again later.
    EXPECT_NE(off->Restore(), DD_OK);
    EXPECT_EQ(off->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    PlatformSurfacesStayLost(false);
    EXPECT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(off->Restore(), DD_OK);
    EXPECT_EQ(off->IsLost(), DD_OK);
    // Restore returns memory but not its contents: the 3 painted earlier reads 0, so the picture
    // must be drawn again.
    EXPECT_EQ(Pixel(off, 1, 1), 0u) << "what the lost memory held is gone";
    EXPECT_EQ(off->Restore(), DD_OK) << "restoring a surface that is not lost is fine";

    // A mode switch loses every surface for good: Restore cannot bring back the old mode's memory.
    ASSERT_EQ(dd->SetDisplayMode(800, 600, 8), DD_OK);
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
    // This differs from the loss above, which Restore could mend. After a mode switch the surface
    // has to be released and created anew.
    EXPECT_EQ(primary->Restore(), DDERR_WRONGMODE);
    off->Release();
    primary->Release();
}

TEST_F(DirectDrawTest, SurfaceDCTakesGdiBlitsIndexForIndex) {
    FullScreen();
    IDirectDrawSurface* off = OffScreen(6, 4);
    // An 8-bit DIB section with colours the hardware palette does not have.
    Dib8 dib = MakeDib8(6, 4);
    HDC memory = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    // The values run from 100 to 123, one for each pixel. The check at the end expects these same
    // indices, so matching by colour on the way would show up as other numbers.
    std::vector<uint8_t> frame = BottomUpFrame(6, 4, [](int x, int y) { return 100 + 6 * y + x; });
    std::copy(frame.begin(), frame.end(), static_cast<uint8_t*>(bits));
    HGDIOBJ old = SelectObject(memory, section);

    HDC dc = nullptr;
    ASSERT_EQ(off->GetDC(&dc), DD_OK);
    ASSERT_NE(dc, nullptr);
    HDC second = nullptr;
    // A surface lends out one DC at a time, and while it is out Lock is refused as well. Drawing
    // through GDI and writing to the memory therefore have to take turns.
    EXPECT_EQ(off->GetDC(&second), DDERR_DCALREADYCREATED);
    DDSURFACEDESC d{};
    d.dwSize = sizeof(DDSURFACEDESC);
    EXPECT_EQ(off->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_FALSE(DeleteDC(dc));  // it goes back through the surface
    ASSERT_TRUE(BitBlt(dc, 0, 0, 6, 4, memory, 0, 0, SRCCOPY));
    // A DC that did not come from this surface is refused, and the borrowed one stays out until it
    // is handed back below.
    EXPECT_EQ(off->ReleaseDC(memory), DDERR_INVALIDPARAMS);
    ASSERT_EQ(off->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(off->ReleaseDC(dc), DDERR_NODC);
    EXPECT_TRUE(SamePixels(
        6, 4, [](int x, int y) { return (uint32_t)(100 + 6 * y + x); },
        [&](int x, int y) { return Pixel(off, x, y); }));

    // The section must leave the DC before it is deleted, since GDI does not delete a bitmap that
    // is still selected.
    SelectObject(memory, old);
    DeleteObject(section);
    DeleteDC(memory);
    off->Release();
}

TEST_F(DirectDrawTest, PalettesOnThePrimarySetTheHardwarePalette) {
    FullScreen();
    IDirectDrawSurface* primary = Primary();
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i) {
        RGBQUAD q = DistinctColour(i);
        entries[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    IDirectDrawPalette* palette = nullptr;
    // DDPCAPS_ALLOW256 only modifies an 8-bit palette, so without DDPCAPS_8BIT it describes
    // nothing that can be made.
    EXPECT_EQ(dd->CreatePalette(DDPCAPS_ALLOW256, entries, &palette, nullptr), DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr), DD_OK);
    ASSERT_EQ(primary->SetPalette(palette), DD_OK);
    HDC screen = GetDC(nullptr);
    PALETTEENTRY hardware[256];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, hardware), 256u);
    EXPECT_TRUE(SamePixels(
        256, 1, [&](int i, int) { return EntryColour(entries[i]); },
        [&](int i, int) { return EntryColour(hardware[i]); }));

    PALETTEENTRY red{255, 0, 0, 0};
    // The palette is already attached to the primary surface, so changing an entry reaches the
    // hardware without another SetPalette.
    ASSERT_EQ(palette->SetEntries(0, 200, 1, &red), DD_OK);
    // One entry is read, so colour 200 arrives in element 0 of the array.
    GetSystemPaletteEntries(screen, 200, 1, hardware);
    EXPECT_EQ(EntryColour(hardware[0]), 0xFF0000u);
    // Entries 255 and 256 are asked for, and the second lies past the end of the palette.
    EXPECT_EQ(palette->SetEntries(0, 255, 2, &red), DDERR_INVALIDPARAMS);
    PALETTEENTRY back;
    ASSERT_EQ(palette->GetEntries(0, 200, 1, &back), DD_OK);
    EXPECT_EQ(EntryColour(back), 0xFF0000u);

    // Without DDPCAPS_ALLOW256 the first and last entries stay black and white.
    IDirectDrawPalette* limited = nullptr;
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, entries, &limited, nullptr), DD_OK);
    // Setting another palette makes the surface drop its hold on the first. The caller's reference
    // is then the last one, which is why releasing it below gives 0.
    ASSERT_EQ(primary->SetPalette(limited), DD_OK);
    GetSystemPaletteEntries(screen, 0, 256, hardware);
    EXPECT_EQ(EntryColour(hardware[0]), 0u);
    EXPECT_EQ(EntryColour(hardware[255]), 0xFFFFFFu);
    EXPECT_EQ(EntryColour(hardware[1]), EntryColour(entries[1]));
    // The surface holds its palette: released by the caller, it lives on until the surface lets go.
    EXPECT_EQ(palette->Release(), 0u);
    // One reference is left, the surface's own; it goes when the primary is released.
    EXPECT_EQ(limited->Release(), 1u);
    primary->Release();
    ReleaseDC(nullptr, screen);
}

TEST_F(DirectDrawTest, CreateSurfaceRefusesWhatItCannotMake) {
    DDSURFACEDESC primary = Describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
    // Starts as a value other than null, so that the check after the refused call proves it was
    // cleared.
    IDirectDrawSurface* s = (IDirectDrawSurface*)1;
    EXPECT_EQ(dd->CreateSurface(&primary, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    EXPECT_EQ(s, nullptr);
    FullScreen();
    struct Case {
        const char* what;
        DDSURFACEDESC desc;
        HRESULT expected;
    };
    DDSURFACEDESC shortDesc = primary;
    shortDesc.dwSize = 100;
    // Each row has one fault, so a wrong answer points to the check that missed it. In the second
    // the caps are filled in but not announced by DDSD_CAPS, which counts as missing.
    const Case cases[] = {
        {"wrong size field", shortDesc, DDERR_INVALIDPARAMS},
        {"no caps flag", Describe(0, DDSCAPS_PRIMARYSURFACE), DDERR_INVALIDPARAMS},
        {"off-screen without a size", Describe(DDSD_CAPS, DDSCAPS_OFFSCREENPLAIN), DDERR_INVALIDPARAMS},
        {"off-screen of width 0", Describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 0, 4),
         DDERR_INVALIDPARAMS},
        {"a flipping chain", Describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | 0x8 /* flip */), DDERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        // CreateSurface takes a pointer to a description that is not const, so the case is copied.
        DDSURFACEDESC d = c.desc;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), c.expected) << c.what;
    }
    IDirectDrawSurface* first = Primary();
    // The display has one primary surface, so a second is refused while the first is alive.
    EXPECT_EQ(dd->CreateSurface(&primary, &s, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
    // Makes the memory for the next surface fail, so that a description which is otherwise valid
    // gets DDERR_OUTOFMEMORY.
    PlatformFailBitmapAllocation(1);
    DDSURFACEDESC off = Describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 4, 4);
    EXPECT_EQ(dd->CreateSurface(&off, &s, nullptr), DDERR_OUTOFMEMORY);
    EXPECT_EQ(dd->FlipToGDISurface(), DD_OK);
    first->Release();
}

TEST_F(DirectDrawTest, SurfacesOutlivingTheirObjectAnswerInvalidObject) {
    FullScreen();
    IDirectDrawSurface* off = OffScreen(2, 2);
    // The count reaches 0 although a surface is still alive, so a surface does not keep its object
    // going.
    EXPECT_EQ(dd->Release(), 0u);
    dd = nullptr;
    DDSURFACEDESC d{};
    d.dwSize = sizeof(DDSURFACEDESC);
    EXPECT_EQ(off->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDOBJECT);
    // The orphaned surface can no longer be locked, but its holder still has to release it, and
    // that works without the object.
    EXPECT_EQ(off->Release(), 0u);
}

}  // namespace

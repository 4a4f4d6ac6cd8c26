// The screen's modes, its hardware palette with the static colours, and
// logical palettes realised into it.
#include "gdi_test_support.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_lanterna.h"
#include "support/reset_all.h"

namespace {

struct StaticColour {
    int index;
    BYTE red, green, blue;
};
const StaticColour kStatic[] = {
    {0, 0, 0, 0},         {1, 128, 0, 0},       {2, 0, 128, 0},       {3, 128, 128, 0},   {4, 0, 0, 128},
    {5, 128, 0, 128},     {6, 0, 128, 128},     {7, 192, 192, 192},   {8, 192, 220, 192}, {9, 166, 202, 240},
    {246, 255, 251, 240}, {247, 160, 160, 164}, {248, 128, 128, 128}, {249, 255, 0, 0},   {250, 0, 255, 0},
    {251, 255, 255, 0},   {252, 0, 0, 255},     {253, 255, 0, 255},   {254, 0, 255, 255}, {255, 255, 255, 255},
};

// A palette of n entries, entry i = DistinctColour(i) with the given flags.
HPALETTE MakePalette(int n, BYTE flags) {
    LOGPALETTE256 lp{0x300, (WORD)n, {}};
    for (int i = 0; i < n; ++i) {
        RGBQUAD q = DistinctColour(i);
        lp.palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, flags};
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

class ScreenTest : public GdiTest {};

TEST_F(ScreenTest, StartsAs800x600At32BitsAndTakesTheDesktopKnob) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 600);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 0);
    ReleaseDC(nullptr, screen);

    PlatformSetDesktop(640, 480, 8);
    HDC memory = CreateCompatibleDC(nullptr);  // a memory DC reports the screen it is compatible with
    EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 8);
    EXPECT_NE(GetDeviceCaps(memory, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(memory, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(memory, NUMRESERVED), 20);
    DeleteDC(memory);

    PlatformSetDesktop(0, 480, 8);  // refused: the mode stays
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    int w, h, bits;
    DesktopScreenSize(&w, &h, &bits);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(bits, 8);

    ResetAll();
    DesktopScreenSize(&w, &h, &bits);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(bits, 32);
}

// A host that says what its desktop is, or that it has none.
bool gHostHasDisplay = true;
bool TestHostOpen(int* width, int* height, int* bits) {
    *width = 1024, *height = 768, *bits = 8;
    return gHostHasDisplay;
}

TEST_F(ScreenTest, TakesTheHostsDesktopOrSaysThereIsNone) {
    static HostOps host = HostHeadless;
    host.name = "screen-test";
    host.open = TestHostOpen;
    HostRegister(&host);
    ASSERT_TRUE(HostSelect("screen-test"));
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "a display" : "no display");
        gHostHasDisplay = display;
        ResetAll();
        EXPECT_EQ(DesktopStart(), display);
        int w, h, bits;
        DesktopScreenSize(&w, &h, &bits);
        EXPECT_EQ(w, display ? 1024 : 800);
        EXPECT_EQ(bits, display ? 8 : 32);
    }
    PlatformSetDesktop(640, 480, 8);  // the knob stands for a desktop
    EXPECT_TRUE(DesktopStart());
    ASSERT_TRUE(HostSelect("headless"));
    gHostHasDisplay = true;
    ResetAll();
    EXPECT_TRUE(DesktopStart());
}

TEST_F(ScreenTest, HardwarePaletteHoldsTheTwentyStaticColours) {
    PlatformSetDesktop(640, 480, 8);
    HDC screen = GetDC(nullptr);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, entries), 256u);
    for (const StaticColour& s : kStatic) {
        SCOPED_TRACE("entry " + std::to_string(s.index));
        EXPECT_EQ(EntryColour(entries[s.index]), (uint32_t)(s.red << 16 | s.green << 8 | s.blue));
    }
    // A part of it, as the palette builder reads it: 10 entries from 246.
    PALETTEENTRY high[10];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 246, 10, high), 10u);
    EXPECT_EQ(EntryColour(high[0]), 0xFFFBF0u);
    EXPECT_EQ(GetSystemPaletteEntries(screen, 250, 20, high), 6u);  // cut at the end
    // The default palette is the same 20 colours.
    HPALETTE stock = (HPALETTE)GetStockObject(DEFAULT_PALETTE);
    ASSERT_EQ(GetPaletteEntries(stock, 0, 0, nullptr), 20u);
    PALETTEENTRY def[20];
    GetPaletteEntries(stock, 0, 20, def);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(EntryColour(def[i]), EntryColour(entries[i < 10 ? i : 236 + i])) << i;
    ReleaseDC(nullptr, screen);

    // Without a hardware palette there is none to read.
    ResetAll();
    screen = GetDC(nullptr);
    EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 256, entries), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, ForegroundNoCollapsePaletteTakesTheFreeSlotsInOrder) {
    PlatformSetDesktop(640, 480, 8);
    HDC screen = GetDC(nullptr);
    // An identity palette as the display builds it: static colours in 0-9
    // and 246-255 with flags 0, its own colours between with PC_NOCOLLAPSE.
    LOGPALETTE256 lp{0x300, 256, {}};
    PALETTEENTRY system[256];
    GetSystemPaletteEntries(screen, 0, 256, system);
    for (int i = 0; i < 256; ++i) {
        RGBQUAD q = DistinctColour(i);
        bool fixed = i < 10 || i >= 246;
        lp.palPalEntry[i] = fixed ? PALETTEENTRY{system[i].peRed, system[i].peGreen, system[i].peBlue, 0}
                                  : PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, PC_NOCOLLAPSE};
    }
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
    ASSERT_NE(palette, nullptr);
    HPALETTE old = SelectPalette(screen, palette, FALSE);
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(screen), 236u);
    PALETTEENTRY now[256];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, now), 256u);
    EXPECT_TRUE(SamePixels(
        256, 1, [&](int i, int) { return EntryColour(lp.palPalEntry[i]); },
        [&](int i, int) { return EntryColour(now[i]); }));
    EXPECT_EQ(now[3].peFlags, 0);

    // Realising again in the foreground gives the same slots, not new ones.
    EXPECT_EQ(RealizePalette(screen), 236u);
    GetSystemPaletteEntries(screen, 10, 1, now);
    EXPECT_EQ(EntryColour(now[0]), QuadColour(DistinctColour(10)));

    // The palette is in use: it is not deleted until it is selected out.
    EXPECT_FALSE(DeleteObject(palette));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
    SelectPalette(screen, old, FALSE);
    EXPECT_TRUE(DeleteObject(palette));
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, RealisingMapsPlainEntriesToExistingColoursAndBackgroundTakesOnlyFreeSlots) {
    PlatformSetDesktop(640, 480, 8);
    HDC screen = GetDC(nullptr);
    // Plain entries whose colours are there already (red, white) take no slot;
    // a new colour takes one; a no-collapse entry takes one even when its colour exists.
    LOGPALETTE256 lp{0x300, 4, {}};
    lp.palPalEntry[0] = PALETTEENTRY{255, 0, 0, 0};
    lp.palPalEntry[1] = PALETTEENTRY{255, 255, 255, 0};
    lp.palPalEntry[2] = PALETTEENTRY{1, 2, 3, 0};
    lp.palPalEntry[3] = PALETTEENTRY{255, 0, 0, PC_NOCOLLAPSE};
    HPALETTE mixed = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
    HPALETTE old = SelectPalette(screen, mixed, FALSE);
    EXPECT_EQ(RealizePalette(screen), 2u);
    PALETTEENTRY slots[2];
    GetSystemPaletteEntries(screen, 10, 2, slots);
    EXPECT_EQ(EntryColour(slots[0]), 0x010203u);
    EXPECT_EQ(EntryColour(slots[1]), 0xFF0000u);

    // A background palette in another DC takes only what the foreground left free.
    HPALETTE many = MakePalette(240, PC_NOCOLLAPSE);
    HDC other = CreateCompatibleDC(nullptr);
    SelectPalette(other, many, TRUE);
    EXPECT_EQ(RealizePalette(other), 234u);
    GetSystemPaletteEntries(screen, 10, 2, slots);
    EXPECT_EQ(EntryColour(slots[0]), 0x010203u);  // the foreground's slots are kept
    PALETTEENTRY last;
    GetSystemPaletteEntries(screen, 245, 1, &last);
    EXPECT_EQ(EntryColour(last), EntryColour(PALETTEENTRY{DistinctColour(233).rgbRed, DistinctColour(233).rgbGreen,
                                                          DistinctColour(233).rgbBlue, 0}));
    SelectPalette(other, (HPALETTE)GetStockObject(DEFAULT_PALETTE), TRUE);
    DeleteDC(other);
    DeleteObject(many);
    SelectPalette(screen, old, FALSE);
    DeleteObject(mixed);
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, RealisingBlackNoCollapseEntriesBlanksEveryFreeSlot) {
    PlatformSetDesktop(640, 480, 8);
    HDC screen = GetDC(nullptr);
    HPALETTE colourful = MakePalette(236, PC_NOCOLLAPSE);
    HPALETTE old = SelectPalette(screen, colourful, FALSE);
    RealizePalette(screen);
    SelectPalette(screen, old, FALSE);
    DeleteObject(colourful);

    LOGPALETTE256 black{0x300, 256, {}};
    for (PALETTEENTRY& e : black.palPalEntry) e = PALETTEENTRY{0, 0, 0, PC_NOCOLLAPSE};
    HPALETTE blank = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&black));
    old = SelectPalette(screen, blank, FALSE);
    EXPECT_EQ(RealizePalette(screen), 236u);  // 20 entries find no slot: they show the nearest colour
    PALETTEENTRY now[256];
    GetSystemPaletteEntries(screen, 0, 256, now);
    for (int i = 10; i < 246; ++i) EXPECT_EQ(EntryColour(now[i]), 0u) << "entry " << i;
    for (const StaticColour& s : kStatic)
        EXPECT_EQ(EntryColour(now[s.index]), (uint32_t)(s.red << 16 | s.green << 8 | s.blue)) << s.index;
    EXPECT_EQ(SelectPalette(screen, old, FALSE), blank);
    EXPECT_TRUE(DeleteObject(blank));
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, DeepScreensRealiseNothing) {
    HDC screen = GetDC(nullptr);
    HPALETTE palette = MakePalette(16, PC_NOCOLLAPSE);
    SelectPalette(screen, palette, FALSE);
    EXPECT_EQ(RealizePalette(screen), 0u);
    SelectPalette(screen, (HPALETTE)GetStockObject(DEFAULT_PALETTE), FALSE);
    DeleteObject(palette);
    ReleaseDC(nullptr, screen);
}

TEST_F(ScreenTest, PaletteEntriesNearestIndexAndCount) {
    HPALETTE palette = MakePalette(16, 0);
    WORD count = 0;
    EXPECT_EQ(GetObjectA(palette, sizeof count, &count), (int)sizeof count);
    EXPECT_EQ(count, 16);

    struct Case {
        COLORREF colour;
        UINT expected;
    };
    // DistinctColour(i) is red i, green 255 - i, blue 7i + 3.
    const Case cases[] = {
        {RGB(5, 250, 38), 5u},    // exact
        {RGB(6, 249, 44), 6u},    // near 6
        {RGB(0, 255, 0), 0u},     // nearest to entry 0 (0, 255, 3)
        {RGB(255, 0, 255), 15u},  // far from all: the last is nearest
    };
    for (const Case& c : cases) EXPECT_EQ(GetNearestPaletteIndex(palette, c.colour), c.expected) << Hex(c.colour);

    PALETTEENTRY set[2] = {{9, 9, 9, 0}, {8, 8, 8, 0}};
    EXPECT_EQ(SetPaletteEntries(palette, 15, 2, set), 1u);  // cut at the end
    PALETTEENTRY got[16];
    EXPECT_EQ(GetPaletteEntries(palette, 0, 99, got), 16u);
    EXPECT_EQ(EntryColour(got[15]), 0x090909u);
    EXPECT_EQ(GetPaletteEntries(palette, 16, 1, got), 0u);
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0), CLR_INVALID);  // deleted: the handle names nothing

    LOGPALETTE256 bad{0x200, 4, {}};
    EXPECT_EQ(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&bad)), nullptr);
    bad.palVersion = 0x300;
    bad.palNumEntries = 0;
    EXPECT_EQ(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&bad)), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(ScreenTest, PresentHandsOnlyTheChangedPartToTheHost) {
    DesktopPresent();  // a new screen is shown whole once
    int shows = HeadlessShowCount();
    DesktopPresent();
    EXPECT_EQ(HeadlessShowCount(), shows) << "nothing changed, nothing shown";

    HDC screen = GetDC(nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    RECT a{10, 20, 30, 25}, b{40, 5, 41, 6};
    FillRect(screen, &a, brush);
    FillRect(screen, &b, brush);
    DesktopPresent();
    ASSERT_EQ(HeadlessShowCount(), shows + 1);
    const HeadlessScreen& shown = HeadlessLastScreen();
    EXPECT_EQ(shown.dirty.left, 10);
    EXPECT_EQ(shown.dirty.top, 5);
    EXPECT_EQ(shown.dirty.right, 41);
    EXPECT_EQ(shown.dirty.bottom, 25);
    ASSERT_EQ(shown.bitsPerPixel, 32);
    const uint8_t* p = shown.pixels.data() + 20 * shown.pitch + 10 * 4;
    EXPECT_EQ((uint32_t)(p[2] << 16 | p[1] << 8 | p[0]), 0x0A141Eu);
    DeleteObject(brush);
    ReleaseDC(nullptr, screen);
}

}  // namespace

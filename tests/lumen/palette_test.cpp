// The identity palette and the emptied system palette.
#include "lumen_fixture.h"
#include "platform/win32/win32_lanterna.h"
#include "support/reset_all.h"

namespace {

// Checks how LumenBuildPalette turns a table of 256 RGBQUADs into the logical palette in
// lumenState.paletteWork, and what LumenResetSystemPalette leaves in the hardware palette. The
// desktop depth is set before each call because the outcome depends on it: at 8 bits the static
// colours are written into the table and duplicates of four of them are altered, while deeper
// screens leave the table as given. The expected static colours come from StaticColour and
// IsStaticIndex.
RGBQUAD StaticQuad(int index, BYTE reserved = 0) {
    // StaticColour has blue in its low byte and red in bits 16 to 23, the same order as the
    // members of RGBQUAD.
    uint32_t c = StaticColour(index);
    return RGBQUAD{BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE(c >> 16), reserved};
}

RGBQUAD WithBlue(RGBQUAD c, int blue) {
    c.rgbBlue = static_cast<BYTE>(blue);
    return c;
}

// Colours that equal none of the static ones.
RGBQUAD Plain(int i) { return RGBQUAD{BYTE(i), BYTE(i / 2), BYTE(255 - i), 0}; }

class LumenPalette : public LumenTest {};

// Colours 8, 9, 246 and 247 each keep their own count, and the nth duplicate in index order loses
// n from its blue. Colour 8 has blue 192, so its copies at 20, 30 and 245 become 191, 190 and 189.
TEST_F(LumenPalette, On8BitsTheStaticColoursComeInAndTheirDuplicatesAreNudged) {
    PlatformSetDesktop(800, 600, 8);
    struct Entry {
        int index;
        RGBQUAD given, expected;
        const char* why;
    };
    const Entry entries[] = {
        {20, StaticQuad(8), WithBlue(StaticQuad(8), 191), "first duplicate of colour 8: blue - 1"},
        {30, StaticQuad(8), WithBlue(StaticQuad(8), 190), "second duplicate of colour 8: blue - 2"},
        {100, StaticQuad(9), WithBlue(StaticQuad(9), 239), "colour 9 counts on its own"},
        {101, StaticQuad(246), WithBlue(StaticQuad(246), 239), "so does colour 246"},
        {102, StaticQuad(9), WithBlue(StaticQuad(9), 238), "second duplicate of colour 9"},
        {60, StaticQuad(247), WithBlue(StaticQuad(247), 163), "colour 247"},
        {40, StaticQuad(8, 1), StaticQuad(8, 1), "a reserved byte that differs: not a duplicate"},
        {50, StaticQuad(0), StaticQuad(0), "black is not one of the four"},
        {245, StaticQuad(8), WithBlue(StaticQuad(8), 189), "the last entry between the static ends"},
    };
    RGBQUAD table[256];
    for (int i = 0; i < 256; i++) table[i] = Plain(i);
    for (const Entry& e : entries) table[e.index] = e.given;
    // Nonzero reserved bytes at both ends show whether only the colour of a static entry is
    // replaced or the whole RGBQUAD.
    table[0].rgbReserved = 7;
    table[255].rgbReserved = 9;

    LumenBuildPalette(table);

    const LOGPALETTE256& work = lumenState.paletteWork;
    EXPECT_EQ(work.palVersion, 0x300);
    EXPECT_EQ(work.palNumEntries, 256);
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        RGBQUAD expected = Plain(i);
        const char* why = "a plain colour";
        for (const Entry& e : entries)
            if (e.index == i) {
                expected = e.expected;
                why = e.why;
            }
        if (IsStaticIndex(i)) {
            EXPECT_EQ(Rgb(table[i]), StaticColour(i)) << "the table takes the system's static colour";
            EXPECT_EQ(Rgb(work.palPalEntry[i]), StaticColour(i));
            EXPECT_EQ(work.palPalEntry[i].peFlags, 0);
        } else {
            EXPECT_EQ(Rgb(table[i]), Rgb(expected)) << why;
            EXPECT_EQ(table[i].rgbReserved, expected.rgbReserved);
            EXPECT_EQ(Rgb(work.palPalEntry[i]), Rgb(expected)) << "the palette gets the nudged colour";
            // PC_NOCOLLAPSE asks for a hardware slot of its own instead of a match with an equal
            // colour already there. Static entries carry no flag.
            EXPECT_EQ(work.palPalEntry[i].peFlags, PC_NOCOLLAPSE);
        }
    }
    EXPECT_EQ(table[0].rgbReserved, 7) << "reserved bytes of the static entries are not touched";
    EXPECT_EQ(table[255].rgbReserved, 9);
}

TEST_F(LumenPalette, OnDeeperScreensTheTableIsLeftAlone) {
    for (int bits : {16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits per pixel");
        // Starts each depth from fresh state, so paletteWork cannot pass on the result of the
        // previous depth.
        ResetAll();
        PlatformSetDesktop(800, 600, bits);
        RGBQUAD table[256], given[256];
        DistinctColours(table);
        table[20] = StaticQuad(8);  // a duplicate that would be nudged on 8 bits
        std::memcpy(given, table, sizeof table);
        LumenBuildPalette(table);
        EXPECT_EQ(std::memcmp(table, given, sizeof table), 0);
        // Here the static positions are no exception: they too keep the caller's colour and get
        // PC_NOCOLLAPSE.
        for (int i = 0; i < 256; i++) {
            const PALETTEENTRY& entry = lumenState.paletteWork.palPalEntry[i];
            EXPECT_EQ(Rgb(entry), Rgb(given[i])) << "entry " << i;
            EXPECT_EQ(entry.peFlags, PC_NOCOLLAPSE) << "entry " << i;
        }
    }
}

TEST_F(LumenPalette, ResettingFillsTheFreeHardwareSlotsWithBlack) {
    PlatformSetDesktop(800, 600, 8);
    HDC screen = GetDC(nullptr);
    // Some program left bright colours in the hardware palette.
    LOGPALETTE256 bright{};
    bright.palVersion = 0x300;
    bright.palNumEntries = 256;
    for (int i = 0; i < 256; i++) bright.palPalEntry[i] = PALETTEENTRY{255, BYTE(i), 40, PC_NOCOLLAPSE};
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&bright));
    HPALETTE previous = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
    // The palette has to be out of the device context before it is deleted. The colours it
    // realized stay in the hardware, as the assertion below confirms.
    SelectPalette(screen, previous, FALSE);
    DeleteObject(palette);
    PALETTEENTRY hardware[256];
    GetSystemPaletteEntries(screen, 0, 256, hardware);
    // Entry 100 is not static, so red 255 there proves the setup worked. Without it the check for
    // black could pass on a palette that was never filled.
    ASSERT_EQ(hardware[100].peRed, 255) << "the test needs a palette that reaches the hardware";

    LumenResetSystemPalette();

    GetSystemPaletteEntries(screen, 0, 256, hardware);
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < 256; i++) {
        uint32_t expected = IsStaticIndex(i) ? StaticColour(i) : 0;
        EXPECT_EQ(Rgb(hardware[i]), expected) << "hardware entry " << i;
    }
}

}  // namespace

// The identity palette: on a screen of 256 colours the system keeps entries
// 0-9 and 246-255 for its static colours, so a frame buffer shows its colours
// unmapped only when its table carries those same colours there and every
// other entry asks for a hardware slot of its own.
#include <cstring>
#include <initializer_list>

#include "lumen/lumen.h"
#include "platform/win32/win32_lanterna.h"

// Table entries between the static ends that equal one of these static colours
// would be folded onto it when the palette is realised; each duplicate gets
// its blue moved by one more step so that it keeps a slot of its own.
static const int nudgedStatics[4] = {8, 9, 246, 247};

void LumenBuildPalette(RGBQUAD colors[256]) {
    LOGPALETTE256* work = &lumenState.paletteWork;
    work->palVersion = 0x300;
    work->palNumEntries = 256;

    int staticCount = 10;
    HDC screen = GetDC(nullptr);
    if (GetDeviceCaps(screen, BITSPIXEL) > 8) staticCount = 0;
    const int upper = 256 - staticCount;
    if (staticCount > 0) {
        GetSystemPaletteEntries(screen, 0, staticCount, &work->palPalEntry[0]);
        GetSystemPaletteEntries(screen, upper, staticCount, &work->palPalEntry[upper]);
    }
    ReleaseDC(nullptr, screen);

    for (int k = 0; k < staticCount; k++) {
        for (int j : {k, upper + k}) {
            colors[j].rgbRed = work->palPalEntry[j].peRed;
            colors[j].rgbGreen = work->palPalEntry[j].peGreen;
            colors[j].rgbBlue = work->palPalEntry[j].peBlue;
            work->palPalEntry[j].peFlags = 0;
        }
    }

    if (staticCount == 10) {
        int counters[4] = {0, 0, 0, 0};
        for (int j = 10; j <= 245; j++) {
            for (int i = 0; i < 4; i++) {
                if (std::memcmp(&colors[j], &colors[nudgedStatics[i]], sizeof(RGBQUAD)) != 0) continue;
                int n = ++counters[i];
                int blue = colors[j].rgbBlue;
                colors[j].rgbBlue = static_cast<BYTE>(blue - n >= 0 ? blue - n : blue + n);
                break;
            }
        }
    }

    for (int j = staticCount; j < upper; j++) {
        work->palPalEntry[j] = PALETTEENTRY{colors[j].rgbRed, colors[j].rgbGreen, colors[j].rgbBlue, PC_NOCOLLAPSE};
    }
}

// Realising 256 black entries that may not collapse fills every free slot of
// the hardware palette with black, so no colour of an earlier program lingers.
void LumenResetSystemPalette(void) {
    LOGPALETTE256* black = &lumenState.blackPalette;
    black->palVersion = 0x300;
    black->palNumEntries = 256;
    for (PALETTEENTRY& entry : black->palPalEntry) entry = PALETTEENTRY{0, 0, 0, PC_NOCOLLAPSE};

    HDC screen = GetDC(nullptr);
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(black));
    if (palette) {
        HPALETTE previous = SelectPalette(screen, palette, FALSE);
        RealizePalette(screen);
        // What selecting the previous palette back hands out is ours again.
        HPALETTE ours = previous ? SelectPalette(screen, previous, FALSE) : nullptr;
        DeleteObject(ours ? ours : palette);
    }
    ReleaseDC(nullptr, screen);
}

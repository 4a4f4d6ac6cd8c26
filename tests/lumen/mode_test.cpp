// Frame buffers (LumenSetScreen) and exclusive full screen (LumenFullScreen).
#include <sys/mman.h>
#include <unistd.h>

#include "lumen_fixture.h"
#include "support/reset_all.h"

namespace {

// Returns an empty string when the table matches, otherwise a text naming the first wrong entry,
// so a test can compare the result with "" and the failure message shows where it went wrong. The
// reserved byte is checked on its own because Rgb compares just the three colour parts.
std::string CheckColourTable(const LumenDisplay& d, const RGBQUAD given[256], bool staticsIn) {
    for (int i = 0; i < 256; i++) {
        // With staticsIn set, a static index must hold the system's colour whatever the pattern
        // says: index 8 expects StaticColour(8), while index 100 expects given[100]. With it
        // clear, all 256 entries must equal given.
        uint32_t expected = staticsIn && IsStaticIndex(i) ? StaticColour(i) : Rgb(given[i]);
        if (Rgb(d.colorTable[i]) != expected || d.colorTable[i].rgbReserved != 0)
            return "colour " + std::to_string(i) + ": expected " + std::to_string(expected) + ", got " +
                   std::to_string(Rgb(d.colorTable[i])) + " reserved " + std::to_string(d.colorTable[i].rgbReserved);
    }
    return "";
}

class LumenScreen : public LumenTest {};

TEST_F(LumenScreen, AFreshDibSectionDisplayGetsItsFrameAndPatternZerosColours) {
    // The screen depth decides whether static colours are merged into the palette: on an 8-bit
    // screen they are, on a 32-bit one the pattern's colours arrive unchanged. The frame itself is
    // 8-bit in both passes.
    for (int bits : {8, 32}) {
        SCOPED_TRACE(testing::Message() << bits << "-bit screen");
        ResetAll();
        PlatformSetDesktop(800, 600, bits);
        RGBQUAD colours[256];
        DistinctColours(colours);
        ASSERT_TRUE(RegisterPatternZero(colours));
        LumenDisplay d{};
        ArrangeBackend(LumenBackendDibSection);
        LumenOpen(&d, MakeWindow());
        ASSERT_EQ(LumenSetScreen(&d, 640, 480, 0, nullptr), 1);

        const BITMAPINFOHEADER& h = d.header;
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 640);
        EXPECT_EQ(h.biHeight, 480) << "positive: stored bottom-up";
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 8);
        EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
        // One sum stands in for three checks. The fields are unsigned, so they cannot cancel each
        // other out by sign.
        EXPECT_EQ(h.biSizeImage + h.biClrUsed + h.biClrImportant, 0u);
        EXPECT_EQ(d.rowOrder, 1);
        EXPECT_EQ(d.stride, 640);
        // Rows are stored bottom-up, so the top row lies last in memory, at (480 - 1) * 640 =
        // 306560, and stepping one row down the picture moves 640 bytes back.
        EXPECT_EQ(d.pitch, -640);
        EXPECT_EQ(d.topRowOffset, 479 * 640);
        EXPECT_EQ(d.clipRect.right, 640);
        EXPECT_EQ(d.clipRect.bottom, 480);
        EXPECT_NE(d.pixels, nullptr);
        EXPECT_EQ(d.pixels, d.dibBits);
        EXPECT_EQ(d.memoryDC, d.dibDC);
        EXPECT_EQ(CheckColourTable(d, colours, bits == 8), "");
        // Building the palette writes the static colours into the pattern's own table too.
        const RGBQUAD* own = PatternColours(0);
        // Index 8 is static and is overwritten on the 8-bit screen; index 100 is not static and
        // must survive on both depths.
        EXPECT_EQ(Rgb(own[8]), bits == 8 ? StaticColour(8) : Rgb(colours[8]));
        EXPECT_EQ(Rgb(own[100]), Rgb(colours[100]));
        LumenClose(&d);
    }
}

// Each case asks for a slot that holds no image. The grey pattern is a decoy: if a wrong slot were
// used, entries of 7, 7, 7 would turn up in place of the display's own colours.
TEST_F(LumenScreen, WithoutAnImageInTheSlotThePaletteComesFromTheDisplay) {
    struct {
        const char* name;
        int registeredSlot;  // -1: none
        unsigned asked;
    } cases[] = {
        {"empty store", -1, 0},
        {"slot at the store's slot count", 0, 1},
        {"empty slot below the slot count", 2, 1},
        {"far beyond", 0, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAll();
        RGBQUAD grey[256];
        for (int i = 0; i < 256; i++) grey[i] = RGBQUAD{7, 7, 7, 0};
        if (c.registeredSlot >= 0) {
            ASSERT_TRUE(RegisterPatternAt(c.registeredSlot, grey));
        }
        LumenDisplay d{};
        // The colours go in before LumenOpen, so the test also relies on opening to leave the
        // caller's colour table alone. The 99 below shows that reserved bytes are cleared and not
        // just copied.
        DistinctColours(d.colorTable);
        d.colorTable[3].rgbReserved = 99;
        RGBQUAD own[256];
        DistinctColours(own);
        LumenOpen(&d, MakeWindow());
        ASSERT_EQ(LumenSetScreen(&d, 64, 48, c.asked, nullptr), 1);
        EXPECT_EQ(CheckColourTable(d, own, false), "") << "reserved bytes come out 0 too";
        LumenClose(&d);
    }
}

TEST_F(LumenScreen, TheCallerCanAskForThePaletteAsALogicalPalette) {
    RGBQUAD colours[256];
    DistinctColours(colours);
    ASSERT_TRUE(RegisterPatternZero(colours));
    LumenOpen(&display, MakeWindow());
    HPALETTE palette = nullptr;
    ASSERT_EQ(LumenSetScreen(&display, 64, 48, 0, &palette), 1);
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 256u);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(Rgb(entries[i]), Rgb(colours[i])) << "entry " << i;
        // PC_NOCOLLAPSE asks GDI to give the entry a place of its own in the system palette
        // instead of matching it to a colour already there, which keeps pixel values and palette
        // positions in step.
        EXPECT_EQ(entries[i].peFlags, PC_NOCOLLAPSE) << "entry " << i;
    }
    // DeleteObject succeeds only on a handle that is still valid, so this also shows that the
    // layer has not deleted the palette itself.
    EXPECT_TRUE(DeleteObject(palette)) << "the caller owns the palette";
}

// Setting the same size again rebuilds the colours; only the DIB section is
// made anew, so that it carries the new colours, and it keeps the picture.
TEST_F(LumenScreen, TheSameSizeAgainTakesNewColours) {
    ForEachWindowedBackend([&](LumenDisplay& d, LumenBackend backend) {
        // Kept for comparison only. Once the size has been set again this address may belong to a
        // section that is gone, so it must not be read through.
        uint8_t* before = d.pixels;
        // The entry changed is the one the top-left pixel uses, so the new colour must appear at
        // (0, 0) when the frame is presented. RGBQUAD is ordered blue, green, red, so {1, 2, 3}
        // reads as 0x030201.
        PatternColours(0)[PicturePixel(0, 0)] = RGBQUAD{1, 2, 3, 0};

        ASSERT_EQ(LumenSetScreen(&d, 640, 480, 0, nullptr), 1);
        EXPECT_EQ(Rgb(d.colorTable[PicturePixel(0, 0)]), 0x030201u);
        if (backend == LumenBackendDibSection) {
            EXPECT_NE(d.pixels, before) << "a new section";
            EXPECT_EQ(CheckFrame(&d, 640, 480, PicturePixel), "") << "the picture is carried over";
        } else {
            EXPECT_EQ(d.pixels, before) << "nothing is made anew";
        }
        // The WinG bitmap keeps the colours it was made with.
        if (backend != LumenBackendWinG) {
            // The canvas starts out black, so the colour found afterwards can only have come from
            // the present.
            Canvas32 canvas(4, 4, 0);
            LumenPresent(&d, canvas.dc, 0, 0);
            EXPECT_EQ(canvas.At(0, 0), 0x030201u) << "the presented frame shows the new colour";
        }
    });
}

TEST_F(LumenScreen, EveryWindowedBackendResizes) {
    ForEachWindowedBackend([&](LumenDisplay& d, LumenBackend backend) {
        ASSERT_EQ(LumenSetScreen(&d, 321, 7, 0, nullptr), 1);
        EXPECT_EQ(d.width, 321);
        EXPECT_EQ(d.height, 7);
        // Rows are padded to a multiple of four bytes: (321 + 3) / 4 * 4 = 324. The odd width
        // makes stride and width differ, so code that mixes them up fails here.
        EXPECT_EQ(d.stride, 324);
        EXPECT_EQ(d.clipRect.right, 321);
        EXPECT_EQ(d.clipRect.bottom, 7);
        // Shifting the picture by one pixel makes it differ from the one the display was set up
        // with, so leftovers of the old frame cannot pass for the new one.
        auto shifted = [](int x, int y) { return PicturePixel(x + 1, y); };
        ASSERT_TRUE(PaintFrame(&d, shifted));
        EXPECT_EQ(CheckPresented(&d, shifted), "");
    });
}

TEST_F(LumenScreen, ADibSectionKeepsTheTopLeftOfItsPictureWhenResized) {
    // The sizes cover shrinking both ways, a width whose rows need padding, the smallest possible
    // frame and growing both ways.
    const SIZE sizes[] = {{320, 240}, {321, 7}, {1, 1}, {700, 500}};
    for (const SIZE& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy << " and back");
        ResetAll();
        LumenDisplay d{};
        OpenSetUp(&d, LumenBackendDibSection);
        ASSERT_EQ(LumenSetScreen(&d, size.cx, size.cy, 0, nullptr), 1);
        // Only the area common to both sizes survives: 321 x 7 keeps 321 x 7, while 700 x 500
        // keeps the whole 640 x 480. The same area is checked after going back, since what was cut
        // off by shrinking is lost.
        int keptW = std::min<int>(size.cx, 640), keptH = std::min<int>(size.cy, 480);
        EXPECT_EQ(CheckFrame(&d, keptW, keptH, PicturePixel), "");
        ASSERT_EQ(LumenSetScreen(&d, 640, 480, 0, nullptr), 1);
        EXPECT_EQ(CheckFrame(&d, keptW, keptH, PicturePixel), "") << "the old picture lands in the top-left corner";
        LumenClose(&d);
    }
}

// The frame buffer cannot be made: nothing may be written, nothing is shown,
// nothing leaks, and a later call tries again.
TEST_F(LumenScreen, AFrameBufferThatCannotBeMadeIsNeverWritten) {
    struct {
        LumenBackend backend;
        const char* knob;
    } cases[] = {
        {LumenBackendGdi, "GlobalAlloc"},
        {LumenBackendWinG, "WinGCreateBitmap"},
        {LumenBackendDirectDraw, "CreateDIBSection"},  // the DIB section, with DirectDraw there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.knob << " failing");
        ResetAll();
        // Counted after the reset and before the display opens, so the comparison after LumenClose
        // covers both the failed attempt and the successful one.
        const int blocksAtStart = PlatformLiveGlobalBlocks();
        LumenDisplay d{};
        ArrangeBackend(c.backend);
        LumenOpen(&d, MakeWindow());
        // The GDI frame comes from global memory and the others from a bitmap call, so each
        // backend needs its own switch. Both are turned off again below before the retry.
        if (c.backend == LumenBackendGdi)
            PlatformFailAllocation(1);
        else
            PlatformFailBitmapAllocation(1);

        EXPECT_EQ(LumenSetScreen(&d, 640, 480, 0, nullptr), 0);
        // After the failure the display must look as if it had no frame at all. A width or clip
        // rectangle left at 640 x 480 with null pixels would invite later drawing through a null
        // pointer.
        EXPECT_EQ(d.pixels, nullptr);
        EXPECT_EQ(d.memoryDC, nullptr);
        EXPECT_EQ(d.width, 0);
        EXPECT_EQ(d.height, 0);
        EXPECT_EQ(d.clipRect.right - d.clipRect.left, 0);
        EXPECT_EQ(d.clipRect.bottom - d.clipRect.top, 0);
        EXPECT_EQ(LumenLock(&d), 0);
        // The fill colour is a marker: if it is still there after LumenPresent, nothing was drawn.
        Canvas32 canvas(64, 48, 0x123456);
        LumenPresent(&d, canvas.dc, 0, 0);
        EXPECT_EQ(canvas.At(0, 0), 0x123456u) << "nothing is presented";
        EXPECT_EQ(LumenFullScreen(&d, 1), 0) << "a display without a frame does not take the screen";
        EXPECT_EQ(ScreenBits(), 32);

        PlatformFailAllocation(0);
        PlatformFailBitmapAllocation(0);
        ASSERT_EQ(LumenSetScreen(&d, 640, 480, 0, nullptr), 1) << "the same call succeeds once memory is there";
        // The first successful call has no earlier picture to carry over, so the frame is painted
        // before it is checked.
        EXPECT_TRUE(PaintFrame(&d, PicturePixel));
        EXPECT_EQ(CheckFrame(&d, 640, 480, PicturePixel), "");
        LumenClose(&d);
        EXPECT_EQ(PlatformLiveGlobalBlocks(), blocksAtStart);
    }
}

TEST_F(LumenScreen, AResizeThatCannotBeMadeKeepsTheOldFrame) {
    // A resize must have its new buffer in hand before it gives up the old one or changes the
    // width, the header or the clip rectangle. Otherwise a failed call would leave sizes that do
    // not match the pixels.
    ForEachWindowedBackend([&](LumenDisplay& d, LumenBackend backend) {
        if (backend == LumenBackendGdi)
            PlatformFailAllocation(1);
        else
            PlatformFailBitmapAllocation(1);
        EXPECT_EQ(LumenSetScreen(&d, 320, 240, 0, nullptr), 0);
        PlatformFailAllocation(0);
        PlatformFailBitmapAllocation(0);
        EXPECT_EQ(d.width, 640);
        EXPECT_EQ(d.height, 480);
        EXPECT_EQ(d.header.biWidth, 640);
        EXPECT_EQ(d.clipRect.right, 640);
        EXPECT_EQ(CheckFrame(&d, 640, 480, PicturePixel), "") << "the picture is not lost";
    });
}

TEST_F(LumenScreen, SizesThatCannotBeAFrameAreRefused) {
    OpenSetUp(&display, LumenBackendDibSection);
    // Zero and negative sizes are refused along with a width that is too large. A negative height
    // means top-down rows in a DIB header, but it is not accepted as a size here. After each
    // refusal the old frame must still be whole.
    const SIZE sizes[] = {{0, 480}, {640, 0}, {-1, 10}, {10, -480}, {40000, 10}};
    for (const SIZE& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy);
        EXPECT_EQ(LumenSetScreen(&display, size.cx, size.cy, 0, nullptr), 0);
        EXPECT_EQ(display.width, 640);
        EXPECT_EQ(display.height, 480);
        EXPECT_EQ(CheckFrame(&display, 640, 480, PicturePixel), "");
    }
}

// A pattern's colour table in read-only memory (a resource) is built on a copy.
TEST_F(LumenScreen, APatternInReadOnlyMemoryGivesItsColoursWithoutBeingWritten) {
    // The static colours are written into a pattern's own table on an 8-bit screen, so this depth
    // is needed to provoke the write that read-only memory would not allow.
    PlatformSetDesktop(800, 600, 8);
    RGBQUAD colours[256];
    DistinctColours(colours);
    colours[8] = RGBQUAD{1, 1, 1, 0};  // would become the static colour if written
    std::vector<uint8_t> archive = MakeArchive(colours);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Page protection covers whole pages, so the length is rounded up: with 4096-byte pages, 5000
    // bytes become (5000 + 4095) / 4096 * 4096 = 8192.
    const size_t length = (archive.size() + page - 1) / page * page;
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::memcpy(memory, archive.data(), archive.size());
    // From here on a write to the pattern faults and ends the test program, so it cannot go
    // unnoticed. The protection has to come after the memcpy that fills the pages.
    ASSERT_EQ(mprotect(memory, length, PROT_READ), 0);
    ASSERT_EQ(PatEntryDARMemory(0, 1, ArchiveResource, memory), 1);

    LumenOpen(&display, MakeWindow());
    EXPECT_EQ(LumenSetScreen(&display, 64, 48, 0, nullptr), 1);
    // The display still gets the static colours, at index 8 too, although the pattern's table
    // keeps its 1, 1, 1.
    EXPECT_EQ(CheckColourTable(display, colours, true), "");
    EXPECT_EQ(std::memcmp(memory, archive.data(), archive.size()), 0);
    LumenClose(&display);
    munmap(memory, length);
}

// ---- full screen -----------------------------------------------------------------

class LumenFullScreenTest : public LumenTest {};

TEST_F(LumenFullScreenTest, WithoutDirectDrawOnlyTheLayoutChanges) {
    ForEachWindowedBackend([&](LumenDisplay& d, LumenBackend backend) {
        uint8_t* pixels = d.pixels;
        // The clip rectangle is spoiled on purpose, so that finding 640 afterwards proves it was
        // computed again and not just left alone.
        d.clipRect = RECT{0, 0, 1, 1};
        EXPECT_EQ(LumenFullScreen(&d, 1), 0);
        EXPECT_EQ(lumenState.backend, backend);
        EXPECT_EQ(lumenState.directDraw, nullptr);
        EXPECT_EQ(d.pixels, pixels);
        EXPECT_EQ(d.clipRect.right, 640) << "the layout is computed again";
        EXPECT_EQ(ScreenBits(), 32) << "the screen keeps its mode";
        EXPECT_EQ(ShowCommandOf(d.window), static_cast<UINT>(SW_SHOWNORMAL)) << "the window is not touched";
    });
}

TEST_F(LumenFullScreenTest, EnteringTakesTheScreenAndLeavingGivesItBack) {
    OpenSetUp(&display, LumenBackendDirectDraw);
    HWND window = display.window;
    ASSERT_EQ(ScreenBits(), 32);

    ASSERT_EQ(LumenFullScreen(&display, 1), 1);
    HDC screen = GetDC(nullptr);
    // The screen mode takes its size from the display and is always 8 bits deep in this layer's
    // tests, matching the 8-bit frame.
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 480);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(ShowCommandOf(window), static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(lumenState.backend, LumenBackendDirectDraw);
    EXPECT_EQ(lumenState.fullScreenDisplay, &display);
    // A DirectDraw surface can be addressed only while it is locked, so there is no lasting pixel
    // pointer in full screen. Drawing code must lock first and use the pointer and row order it
    // finds then.
    EXPECT_EQ(display.pixels, nullptr);
    EXPECT_EQ(display.rowOrder, -1);
    EXPECT_EQ(lumenState.ops.lock, LumenLockDirectDraw);
    EXPECT_EQ(lumenState.ops.unlock, LumenUnlockDirectDraw);
    EXPECT_EQ(lumenState.ops.present, LumenPresentDirectDraw);
    EXPECT_NE(display.surface, nullptr);
    EXPECT_NE(display.ddPalette, nullptr);
    EXPECT_EQ(CheckFrame(&display, 640, 480, PicturePixel), "") << "the picture goes over into the surface";
    // These indexes come from both static ranges, 0 to 9 and 246 to 255, including their inner
    // edges at 9 and 246.
    for (int i : {0, 8, 9, 246, 255})
        EXPECT_EQ(Rgb(display.colorTable[i]), StaticColour(i)) << "static colour " << i << " on the 8-bit screen";

    // What is drawn now stays in the surface.
    ASSERT_TRUE(PaintFrame(&display, [](int, int) { return 77; }));

    EXPECT_EQ(LumenFullScreen(&display, 0), 1);
    EXPECT_EQ(ScreenBits(), 32) << "the previous mode comes back";
    EXPECT_EQ(ShowCommandOf(window), static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(lumenState.backend, LumenBackendDibSection);
    EXPECT_EQ(lumenState.fullScreenDisplay, nullptr);
    EXPECT_EQ(lumenState.directDraw, nullptr);
    EXPECT_EQ(lumenState.primarySurface, nullptr);
    EXPECT_EQ(display.surface, nullptr);
    EXPECT_EQ(display.ddPalette, nullptr);
    EXPECT_EQ(display.pixels, display.dibBits);
    EXPECT_EQ(display.rowOrder, 1);
    EXPECT_EQ(display.pitch, -640);
    EXPECT_EQ(lumenState.ops.lock, LumenLockMemory);
    EXPECT_EQ(lumenState.ops.present, LumenPresentDibSection);
    EXPECT_EQ(CheckFrame(&display, 640, 480, PicturePixel), "") << "nothing is copied back from the surface";
}

TEST_F(LumenFullScreenTest, EveryOpenDisplayGetsASurfaceWithItsPicture) {
    LumenDisplay second{};
    OpenSetUp(&display, LumenBackendDirectDraw);
    OpenSetUp(&second, LumenBackendDirectDraw, 320, 240);
    // Shifted by three pixels so that the two displays' pictures cannot be taken for each other.
    auto other = [](int x, int y) { return PicturePixel(x + 3, y); };
    ASSERT_TRUE(PaintFrame(&second, other));

    ASSERT_EQ(LumenFullScreen(&display, 1), 1);
    ASSERT_NE(second.surface, nullptr);
    EXPECT_EQ(CheckFrame(&second, 320, 240, other), "") << "the second picture is in its surface";
    ASSERT_TRUE(PaintFrame(&second, [](int, int) { return 77; }));  // drawn into the surface only

    // Leaving puts every display back on its DIB section, not just the holder.
    ASSERT_EQ(LumenFullScreen(&display, 0), 1);
    EXPECT_EQ(second.surface, nullptr);
    EXPECT_EQ(second.pixels, second.dibBits);
    EXPECT_EQ(second.pitch, -320);
    EXPECT_EQ(CheckFrame(&second, 320, 240, other), "");

    // Full screen passes from one display to the other.
    ASSERT_EQ(LumenFullScreen(&display, 1), 1);
    // The second display takes over without the first one leaving explicitly. The first window has
    // to return to its normal state, yet its display still gets a surface, because full screen
    // applies to all open displays.
    ASSERT_EQ(LumenFullScreen(&second, 1), 1);
    EXPECT_EQ(lumenState.fullScreenDisplay, &second);
    EXPECT_EQ(ShowCommandOf(second.window), static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(ShowCommandOf(display.window), static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(CheckFrame(&display, 640, 480, PicturePixel), "") << "the first display's surface has its picture";

    // Closing the display that holds full screen has to leave it first. The other display stays
    // open and must fall back to its DIB section, or it would go on using a released surface.
    LumenClose(&second);
    EXPECT_EQ(ScreenBits(), 32);
    EXPECT_EQ(lumenState.directDraw, nullptr);
    EXPECT_EQ(display.surface, nullptr) << "leaving full screen releases every display's surface";
    EXPECT_EQ(display.pixels, display.dibBits);
    EXPECT_EQ(display.rowOrder, 1);
    EXPECT_EQ(CheckFrame(&display, 640, 480, PicturePixel), "");
}

TEST_F(LumenFullScreenTest, LeavingWhenNotFullScreenOnlyRestoresTheWindow) {
    OpenSetUp(&display, LumenBackendDibSection);
    // Maximized by hand and given a wrong clip rectangle, so the test can see that leaving repairs
    // both even though full screen was never entered.
    ShowWindow(display.window, SW_SHOWMAXIMIZED);
    display.clipRect = RECT{0, 0, 1, 1};
    EXPECT_EQ(LumenFullScreen(&display, 0), 1);
    EXPECT_EQ(ShowCommandOf(display.window), static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(display.clipRect.right, 640);
    EXPECT_EQ(lumenState.backend, LumenBackendDibSection);

    LumenDisplay windowless{};
    LumenOpen(&windowless, nullptr);
    EXPECT_EQ(LumenFullScreen(&windowless, 1), 0) << "a display without a window has no screen to take";
    // Leaving returns 1 for a display with a window even when nothing was full screen, but 0 here,
    // where there is no window to restore.
    EXPECT_EQ(LumenFullScreen(&windowless, 0), 0);
    LumenClose(&windowless);
}

TEST_F(LumenFullScreenTest, SettingTheScreenInFullScreen) {
    OpenSetUp(&display, LumenBackendDirectDraw);
    ASSERT_EQ(LumenFullScreen(&display, 1), 1);

    // The same size: the screen palette takes the new colours at once.
    PatternColours(0)[100] = RGBQUAD{1, 2, 3, 0};
    EXPECT_EQ(LumenSetScreen(&display, 640, 480, 0, nullptr), 1);
    EXPECT_EQ(lumenState.fullScreenDisplay, &display);
    PALETTEENTRY hardware;
    HDC screen = GetDC(nullptr);
    // Reads the palette the screen is using, not the display's colour table, so it fails if just
    // the table was updated.
    GetSystemPaletteEntries(screen, 100, 1, &hardware);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(Rgb(hardware), 0x030201u);

    // Another size: full screen is left first, and the DIB section is resized.
    EXPECT_EQ(LumenSetScreen(&display, 320, 240, 0, nullptr), 1);
    EXPECT_EQ(lumenState.fullScreenDisplay, nullptr);
    EXPECT_EQ(ScreenBits(), 32);
    EXPECT_EQ(display.width, 320);
    // The surface is not what survives the change of size: the top-left 320 x 240 of the picture
    // in the DIB section is.
    EXPECT_EQ(CheckFrame(&display, 320, 240, PicturePixel), "");
}

TEST_F(LumenFullScreenTest, PatternSurfacesGoWhenTheModeChanges) {
    OpenSetUp(&display, LumenBackendDirectDraw);
    ASSERT_EQ(LumenFullScreen(&display, 1), 1);
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = 4;
    desc.dwHeight = 1;
    // The surface is put into the slot by hand, which is possible only in full screen, while
    // lumenState.directDraw exists. It must be released before that object goes.
    ASSERT_EQ(lumenState.directDraw->CreateSurface(&desc, &patternTable.slots[0].surface, nullptr), DD_OK);
    LumenReleasePatternSurface(-1);  // out of range: nothing happens
    // The slot count is the first index past the end, and -1 the last before the start, so both
    // edges of the range check are tried.
    LumenReleasePatternSurface(PATTERN_SLOTS);
    EXPECT_NE(patternTable.slots[0].surface, nullptr);
    EXPECT_EQ(LumenFullScreen(&display, 0), 1);
    EXPECT_EQ(patternTable.slots[0].surface, nullptr);
}

// Stands between the layer and a real DirectDraw object and makes one of its
// calls fail.
struct DirectDrawSpy : IDirectDraw {
    ~DirectDrawSpy() override = default;
    IDirectDraw* real = nullptr;
    bool failCreate = false, failCooperation = false, failMode = false;
    int failingSurface = 0;  // the n-th CreateSurface fails; 0: none
    int surfaces = 0, releases = 0;

    ULONG Release() override {
        // Counts the layer's releases and passes them on to the real object. The spy does not
        // delete itself, as the test keeps it on the stack and reads the count afterwards.
        releases++;
        return real->Release();
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        return failCooperation ? DDERR_GENERIC : real->SetCooperativeLevel(window, flags);
    }
    HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD bits) override {
        return failMode ? DDERR_INVALIDMODE : real->SetDisplayMode(w, h, bits);
    }
    HRESULT RestoreDisplayMode() override { return real->RestoreDisplayMode(); }
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer) override {
        // The count goes up before the comparison, so calls are numbered from 1 and a
        // failingSurface of 0 matches none of them. With 2, the first call goes through and the
        // second fails.
        if (++surfaces == failingSurface) {
            *surface = nullptr;
            return DDERR_OUTOFMEMORY;
        }
        return real->CreateSurface(desc, surface, outer);
    }
    HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                          void* outer) override {
        return real->CreatePalette(flags, entries, palette, outer);
    }
    HRESULT FlipToGDISurface() override { return real->FlipToGDISurface(); }

    // The creation hook is a plain function pointer with no room for context, so the spy to hand
    // out is passed through this static. It must be set before the hook is called.
    static DirectDrawSpy* next;
    static HRESULT Create(void* driver, IDirectDraw** out, void* outer) {
        *out = nullptr;
        if (next->failCreate) return DDERR_GENERIC;
        // The real object is kept inside the spy and the caller receives the spy, so all later
        // calls pass through it. On failure the caller's pointer stays null.
        HRESULT result = DirectDrawCreate(driver, &next->real, outer);
        if (result == DD_OK) *out = next;
        return result;
    }
};
DirectDrawSpy* DirectDrawSpy::next = nullptr;

// Each failure of entering leaves what it should; the last close then gives
// everything back, the screen's mode included.
TEST_F(LumenFullScreenTest, EachFailureOfEnteringLeavesTheDisplayWindowed) {
    struct {
        const char* name;
        bool failCreate, failCooperation, failMode;
        int failingSurface;
        // What is expected to remain after the failure. The later the step that fails, the more is
        // left: a failed cooperative level keeps nothing, a failed mode keeps the DirectDraw
        // object, and a failed off-screen surface keeps the new mode and the primary surface as
        // well.
        bool directDrawKept, newMode, primaryMade;
    } cases[] = {
        {"DirectDrawCreate", true, false, false, 0, false, false, false},
        {"SetCooperativeLevel", false, true, false, 0, false, false, false},
        {"SetDisplayMode", false, false, true, 0, true, false, false},
        {"the primary CreateSurface", false, false, false, 1, true, true, false},
        {"the off-screen CreateSurface", false, false, false, 2, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " failing");
        Fresh();
        LumenDisplay d{};
        OpenSetUp(&d, LumenBackendDirectDraw);
        DirectDrawSpy spy;
        spy.failCreate = c.failCreate;
        spy.failCooperation = c.failCooperation;
        spy.failMode = c.failMode;
        spy.failingSurface = c.failingSurface;
        DirectDrawSpy::next = &spy;
        // Has to be in place before LumenFullScreen, which creates its DirectDraw object through
        // this pointer. Both the spy and the display live for one case only, so LumenClose must
        // run before the end of the loop body.
        lumenState.directDrawCreate = DirectDrawSpy::Create;

        EXPECT_EQ(LumenFullScreen(&d, 1), 0);
        EXPECT_EQ(lumenState.backend, LumenBackendDibSection);
        EXPECT_EQ(lumenState.fullScreenDisplay, nullptr);
        EXPECT_EQ(lumenState.directDraw != nullptr, c.directDrawKept);
        EXPECT_EQ(ScreenBits(), c.newMode ? 8 : 32);
        // The window is maximized exactly in the cases where the mode was switched, so the two
        // must be undone together on closing.
        EXPECT_EQ(ShowCommandOf(d.window), static_cast<UINT>(c.newMode ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL));
        EXPECT_EQ(lumenState.primarySurface != nullptr, c.primaryMade);
        EXPECT_EQ(d.ddPalette != nullptr, c.primaryMade) << "the palette goes onto the primary surface";
        EXPECT_EQ(CheckFrame(&d, 640, 480, PicturePixel), "") << "the DIB section is still the frame buffer";

        LumenClose(&d);
        EXPECT_EQ(ScreenBits(), 32);
        EXPECT_EQ(lumenState.directDraw, nullptr);
        EXPECT_EQ(lumenState.primarySurface, nullptr);
        EXPECT_EQ(d.ddPalette, nullptr);
        // When creation fails the spy is never handed out, so there is nothing to release. In the
        // other cases the count is 1, whether the object goes during the failed entry or at the
        // close.
        EXPECT_EQ(spy.releases, c.failCreate ? 0 : 1) << "the DirectDraw object is released once";
    }
}

}  // namespace

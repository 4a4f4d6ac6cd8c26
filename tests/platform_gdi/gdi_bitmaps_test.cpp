// Bitmaps: DIB section memory shared with the caller, the source rectangle and
// scan-line band of SetDIBitsToDevice, device bitmaps made from and read back
// into device-independent ones.
#include <cstring>

#include "gdi_test_support.h"
#include "support/reset_all.h"

namespace {

class GdiBitmapTest : public GdiTest {};

// Fills a target before drawing and is also the expected value wherever nothing may be drawn, so
// it must differ from each picture colour a test expects.
const uint32_t kUntouched = 0x123456;

TEST_F(GdiBitmapTest, DibSectionPixelsAreTheCallersMemory) {
    for (int height : {3, -3}) {
        SCOPED_TRACE(height > 0 ? "bottom-up" : "top-down");
        Dib8 dib = MakeDib8(5, height);
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(dc, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr);
        BITMAP info{};
        GetObjectA(section, sizeof info, &info);
        EXPECT_EQ(info.bmBits, bits);
        // 5 pixels of 8 bits take 5 bytes, and rows are padded to a multiple of 4, which gives 8.
        EXPECT_EQ(info.bmWidthBytes, 8);
        HGDIOBJ old = SelectObject(dc, section);
        uint8_t* p = static_cast<uint8_t*>(bits);
        // The first stored row is the bottom row of a bottom-up picture, the top row of a top-down one.
        p[0] = 5;
        // For height 3 the first stored row is picture row 2. For height -3 it is picture row 0.
        int firstRow = height > 0 ? 2 : 0;

        Target32 out(5, 3, kUntouched);
        ASSERT_TRUE(BitBlt(out.dc, 0, 0, 5, 3, dc, 0, 0, SRCCOPY));
        EXPECT_EQ(out.At(0, firstRow), QuadColour(DistinctColour(5)));
        // Nothing has written p[1], so this also shows that the memory of a new section starts as
        // index 0.
        EXPECT_EQ(out.At(1, firstRow), QuadColour(DistinctColour(0)));

        // Drawing through the DC shows in the memory at once.
        RGBQUAD c7 = DistinctColour(7);
        HBRUSH brush = CreateSolidBrush(RGB(c7.rgbRed, c7.rgbGreen, c7.rgbBlue));
        // The right and bottom edges of a RECT are exclusive, so this covers the single pixel in
        // column 3.
        RECT spot{3, firstRow, 4, firstRow + 1};
        FillRect(dc, &spot, brush);
        // The brush has exactly the colour of entry 7, so the fill stores index 7. The row is
        // firstRow, hence offset 3 from the start of the memory in both orientations.
        EXPECT_EQ(p[3], 7);
        DeleteObject(brush);
        // The section is swapped out for the DC's former bitmap first, since a bitmap should not
        // be deleted while it is selected.
        SelectObject(dc, old);
        DeleteObject(section);
        DeleteDC(dc);
    }
}

TEST_F(GdiBitmapTest, DeepDibSectionsKeepTheirRowLayout) {
    // 3 pixels of 24 bits take 9 bytes, padded to 12; bottom-up, so the top row is stored last.
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    BITMAP described{};
    GetObjectA(section, sizeof described, &described);
    EXPECT_EQ(described.bmWidthBytes, 12);
    EXPECT_EQ(described.bmBitsPixel, 24);
    HGDIOBJ old = SelectObject(dc, section);
    Dib8 dib = MakeDib8(3, -2);
    uint8_t frame[8] = {1, 2, 3, 0, 4, 5, 6, 0};  // top-down rows of 4 bytes
    // The 8-bit indices go through the colour table of dib and arrive as 24-bit colours. The
    // source is top-down and the section bottom-up, so the rows change order as well. The result
    // is the number of scan lines, 2.
    ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, 3, 2, 0, 0, 0, 2, frame, dib.info(), DIB_RGB_COLORS), 2);
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    auto stored = [&](int x, int y) {  // (x, y) from the top
        // With two rows, the top one starts at byte 12. Pixel (2, 0) is therefore at 12 + 6 = 18,
        // its bytes in the order blue, green, red, which the shifts below turn into 0xRRGGBB.
        const uint8_t* q = p + (1 - y) * 12 + 3 * x;
        return (uint32_t)(q[2] << 16 | q[1] << 8 | q[0]);
    };
    EXPECT_TRUE(SamePixels(
        3, 2, [&](int x, int y) { return QuadColour(DistinctColour(frame[4 * y + x])); }, stored));
    SelectObject(dc, old);
    DeleteObject(section);
    DeleteDC(dc);
}

TEST_F(GdiBitmapTest, DibSectionRefusesWhatItCannotHold) {
    Dib8 dib = MakeDib8(4, 4);
    void* bits = nullptr;
    struct Case {
        const char* what;
        // Damages one field of a good header. The lambdas in the table capture nothing, so they
        // convert to this plain function pointer.
        void (*spoil)(Dib8*);
        DWORD error;
    };
    // The two errors keep apart headers that are malformed, such as 7 bits per pixel, and headers
    // that are valid in Windows but not handled here, such as 4 bits or run-length coding.
    const Case cases[] = {
        {"no width", [](Dib8* d) { d->header.biWidth = 0; }, ERROR_INVALID_PARAMETER},
        {"no height", [](Dib8* d) { d->header.biHeight = 0; }, ERROR_INVALID_PARAMETER},
        {"two planes", [](Dib8* d) { d->header.biPlanes = 2; }, ERROR_INVALID_PARAMETER},
        {"7 bits", [](Dib8* d) { d->header.biBitCount = 7; }, ERROR_INVALID_PARAMETER},
        {"4 bits", [](Dib8* d) { d->header.biBitCount = 4; }, ERROR_NOT_SUPPORTED},
        {"run-length", [](Dib8* d) { d->header.biCompression = BI_RLE8; }, ERROR_NOT_SUPPORTED},
        {"too many colours", [](Dib8* d) { d->header.biClrUsed = 257; }, ERROR_INVALID_PARAMETER},
        {"short header", [](Dib8* d) { d->header.biSize = 12; }, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the good header, so the damage of one case does
        // not carry into the next.
        Dib8 bad = dib;
        c.spoil(&bad);
        // Clearing the error keeps the code left by the previous case from satisfying the check
        // below.
        SetLastError(0);
        EXPECT_EQ(CreateDIBSection(nullptr, bad.info(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(CreateDIBSection(nullptr, dib.info(), DIB_PAL_COLORS, &bits, nullptr, 0), nullptr);
    // The non-null handle asks for pixels inside a file mapping. The call refuses before the
    // handle could matter, so any non-null value serves.
    EXPECT_EQ(CreateDIBSection(nullptr, dib.info(), DIB_RGB_COLORS, &bits, (HANDLE)1, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
}

// SetDIBitsToDevice from a 4 x 5 picture whose top-row pixel (x, y) is 10y + x + 1.
struct Band {
    const char* what;
    bool topDown;
    // The destination rectangle, the source corner, and the band: the number of the first scan
    // line in the buffer and how many lines it holds, both counted in stored order.
    int x, y, w, h, xSrc, ySrc, start, lines;
};

uint32_t Expected(const Band& b, int X, int Y) {
    const int W = 4, H = 5;
    if (X < b.x || X >= b.x + b.w || Y < b.y || Y >= b.y + b.h) return kUntouched;
    int i = Y - b.y, col = b.xSrc + (X - b.x);
    int stored = b.topDown ? b.ySrc + i : b.ySrc + b.h - 1 - i;  // bottom-up: counted from the bottom edge
    if (col < 0 || col >= W || stored < 0 || stored >= H || stored < b.start || stored >= b.start + b.lines)
        return kUntouched;
    int topRow = b.topDown ? stored : H - 1 - stored;
    return QuadColour(DistinctColour(10 * topRow + col + 1));
}

TEST_F(GdiBitmapTest, SetDIBitsToDeviceTakesTheSourceRectangleAndBandAsWin32Does) {
    const Band cases[] = {
        {"whole picture", false, 0, 0, 4, 5, 0, 0, 0, 5},
        {"ySrc counts from the bottom", false, 0, 0, 4, 3, 0, 1, 0, 5},
        {"a band of two scan lines", false, 0, 0, 4, 5, 0, 0, 2, 2},
        {"band and rectangle together", false, 1, 1, 3, 2, 1, 2, 1, 3},
        {"source wider than the picture", false, 0, 0, 6, 5, 2, 0, 0, 5},
        {"clipped at the target's corner", false, 5, 4, 4, 5, 0, 0, 0, 5},
        {"negative ySrc", false, 0, 0, 4, 5, 0, -2, 0, 5},
        {"top-down whole", true, 0, 0, 4, 5, 0, 0, 0, 5},
        {"top-down ySrc from the top", true, 0, 0, 4, 2, 0, 3, 0, 5},
        {"top-down band", true, 0, 0, 4, 5, 0, 0, 1, 2},
    };
    for (const Band& b : cases) {
        SCOPED_TRACE(b.what);
        Dib8 dib = MakeDib8(4, b.topDown ? -5 : 5);
        std::vector<uint8_t> frame = BottomUpFrame(4, 5, [](int x, int y) { return 10 * y + x + 1; });
        if (b.topDown) {  // the same picture stored top row first
            std::vector<uint8_t> flipped(frame.size());
            // Row r comes from row 4 - r. Four bytes are a whole row, because a width of 4 needs
            // no padding.
            for (int r = 0; r < 5; ++r) std::memcpy(&flipped[r * 4], &frame[(4 - r) * 4], 4);
            frame = flipped;
        }
        // The target is larger than the picture, so drawing outside the destination rectangle
        // would show up as a changed background pixel.
        Target32 out(8, 7, kUntouched);
        // The buffer pointer is that of the band's first scan line, not of the whole picture:
        // start 2 passes frame + 8.
        int set = SetDIBitsToDevice(out.dc, b.x, b.y, b.w, b.h, b.xSrc, b.ySrc, b.start, b.lines,
                                    frame.data() + b.start * 4, dib.info(), DIB_RGB_COLORS);
        // The result counts the scan lines supplied, not the rows drawn. The negative ySrc case
        // still returns 5, although only three rows of its rectangle fall inside the picture.
        EXPECT_EQ(set, b.lines);
        EXPECT_TRUE(SamePixels(
            8, 7, [&](int x, int y) { return Expected(b, x, y); }, [&](int x, int y) { return out.At(x, y); }));
    }
}

TEST_F(GdiBitmapTest, SetDIBitsToDeviceHandChecked) {
    // Three rows from the second-lowest up: the top destination row shows picture row 1.
    Dib8 dib = MakeDib8(4, 5);
    std::vector<uint8_t> frame = BottomUpFrame(4, 5, [](int x, int y) { return 10 * y + x + 1; });
    Target32 out(4, 3, kUntouched);
    SetDIBitsToDevice(out.dc, 0, 0, 4, 3, 0, 1, 0, 5, frame.data(), dib.info(), DIB_RGB_COLORS);
    EXPECT_EQ(out.At(0, 0), QuadColour(DistinctColour(11)));
    EXPECT_EQ(out.At(3, 2), QuadColour(DistinctColour(34)));
    // Bad input: nothing drawn, a reason given.
    EXPECT_EQ(SetDIBitsToDevice(out.dc, 0, 0, 4, 3, 0, 0, 0, 5, nullptr, dib.info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDIBitsToDevice(out.dc, 0, 0, 4, 3, 0, 0, 7, 5, frame.data(), dib.info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(nullptr, 0, 0, 4, 3, 0, 0, 0, 5, frame.data(), dib.info(), DIB_RGB_COLORS), 0);
    // The pixel from the good call is still there, so none of the refused calls drew over it.
    EXPECT_EQ(out.At(0, 0), QuadColour(DistinctColour(11)));
}

// What a pattern DC does: a device bitmap from an 8-bit picture, GDI drawing
// on it, and the pixels read back into the picture with its own colours.
TEST_F(GdiBitmapTest, DeviceBitmapRoundTripKeepsEveryIndexAt32And8Bits) {
    for (int depth : {32, 8}) {
        SCOPED_TRACE(std::to_string(depth) + "-bit screen");
        ResetAll();
        PlatformSetDesktop(640, 480, depth);
        const int W = 6, H = 4;
        Dib8 dib = MakeDib8(W, H);
        // The picture uses indices 40 to 69, which leaves 9 free to mark the painted pixels and
        // 0xEE to mark bytes never read back.
        std::vector<uint8_t> raw = BottomUpFrame(W, H, [](int x, int y) { return 40 + 8 * y + x; });
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        // The screen DC is needed only as the model for the memory DC, so it can go back at once.
        ReleaseDC(nullptr, screen);
        // On the 32-bit screen this header asks for 16 bits, not the screen's depth. The indices
        // must survive the round trip all the same.
        BITMAPINFOHEADER want{sizeof(BITMAPINFOHEADER), W, H, 1, (WORD)(depth == 8 ? 8 : 16), BI_RGB, 0, 0, 0, 0, 0};
        // CBM_INIT fills the new bitmap from raw, whose indices are read through the colour table
        // in dib.
        HBITMAP device = CreateDIBitmap(dc, &want, CBM_INIT, raw.data(), dib.info(), DIB_RGB_COLORS);
        ASSERT_NE(device, nullptr);
        HGDIOBJ old = SelectObject(dc, device);
        RGBQUAD c9 = DistinctColour(9);
        HBRUSH brush = CreateSolidBrush(RGB(c9.rgbRed, c9.rgbGreen, c9.rgbBlue));
        RECT spot{1, 0, 3, 1};  // top row, columns 1 and 2
        FillRect(dc, &spot, brush);
        DeleteObject(brush);

        std::vector<uint8_t> back(raw.size(), 0xEE);
        Dib8 readInfo = MakeDib8(W, H);
        EXPECT_EQ(GetDIBits(dc, device, 0, H, back.data(), readInfo.info(), DIB_RGB_COLORS), 0);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY) << "a selected bitmap is not read";
        // The same read succeeds once the bitmap is out of the DC, so this has to come before the
        // second GetDIBits.
        SelectObject(dc, old);
        EXPECT_EQ(GetDIBits(dc, device, 0, H, back.data(), readInfo.info(), DIB_RGB_COLORS), H);
        EXPECT_TRUE(SamePixels(
            W, H,
            [&](int x, int y) {
                // Both buffers are bottom-up, so picture row y is stored row H - 1 - y. The top
                // row starts at byte 3 * 8 = 24, as 6 pixels are padded to 8 bytes.
                return (y == 0 && (x == 1 || x == 2)) ? 9u : (uint32_t)raw[(H - 1 - y) * Stride8(W) + x];
            },
            [&](int x, int y) { return (uint32_t)back[(H - 1 - y) * Stride8(W) + x]; }));
        // The colour table in readInfo still has its own colour at 40 after the read, so the
        // indices read back keep their meaning.
        EXPECT_EQ(QuadColour(readInfo.colours[40]), QuadColour(DistinctColour(40)));
        DeleteObject(device);
        DeleteDC(dc);
    }
}

TEST_F(GdiBitmapTest, GetDIBitsReadsABandOfScanLines) {
    const int W = 3, H = 4;
    Dib8 dib = MakeDib8(W, H);
    std::vector<uint8_t> raw = BottomUpFrame(W, H, [](int x, int y) { return 1 + 10 * y + x; });
    // The bitmap made below is never selected into this DC, so GetDIBits can read it straight
    // away.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP device = CreateDIBitmap(dc, &dib.header, CBM_INIT, raw.data(), dib.info(), DIB_RGB_COLORS);
    std::vector<uint8_t> band(2 * Stride8(W), 0);
    Dib8 readInfo = MakeDib8(W, H);
    // Scan lines 1 and 2 from the bottom: picture rows 2 and 1 from the top.
    ASSERT_EQ(GetDIBits(dc, device, 1, 2, band.data(), readInfo.info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(band[0], 21);
    // The second line starts at byte 4, the padded width of 3 pixels. It is picture row 1, and its
    // column 2 holds 1 + 10 + 2 = 13.
    EXPECT_EQ(band[Stride8(W) + 2], 13);
    EXPECT_EQ(GetDIBits(dc, device, 3, 5, band.data(), readInfo.info(), DIB_RGB_COLORS), 1);  // cut at the top
    EXPECT_EQ(band[0], 1);
    DeleteObject(device);
    DeleteDC(dc);
}

TEST_F(GdiBitmapTest, CompatibleBitmapsFollowTheirDC) {
    struct Case {
        const char* what;
        int depth;
        bool fromScreen;
        WORD bits;
    };
    // A fresh memory DC holds a 1 x 1 one-bit bitmap, so its compatible bitmaps are one-bit too.
    const Case cases[] = {{"fresh memory DC", 32, false, 1},
                          {"screen at 32 bits", 32, true, 32},
                          {"screen at 8 bits", 8, true, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAll();
        PlatformSetDesktop(640, 480, c.depth);
        // The first case also runs with a 32-bit screen, so its one-bit result can only come from
        // the memory DC itself.
        HDC dc = c.fromScreen ? GetDC(nullptr) : CreateCompatibleDC(nullptr);
        HBITMAP b = CreateCompatibleBitmap(dc, 7, 2);
        BITMAP info{};
        // For a bitmap, GetObjectA returns the number of bytes it wrote, so a full BITMAP shows
        // that b is a real bitmap.
        ASSERT_EQ(GetObjectA(b, sizeof info, &info), (int)sizeof info);
        EXPECT_EQ(info.bmBitsPixel, c.bits);
        DeleteObject(b);
        // A DC from GetDC is released, while one from CreateCompatibleDC is deleted, so the
        // cleanup follows the way it was obtained.
        if (c.fromScreen)
            ReleaseDC(nullptr, dc);
        else
            DeleteDC(dc);
    }
}

}  // namespace

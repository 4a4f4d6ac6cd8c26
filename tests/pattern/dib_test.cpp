// Blank bitmaps, remapping a bitmap onto a palette, and GDI drawing onto a
// pattern through a memory device context.
#include <cstring>
#include "pattern_fixture.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_lanterna.h"

namespace {

using DibTest = StoreTest;

// b + 1 steps over the whole 40-byte header to the colours right behind it.
const RGBQUAD* ColoursOf(const BITMAPINFOHEADER* b) { return reinterpret_cast<const RGBQUAD*>(b + 1); }

TEST_F(DibTest, ABlankBitmapHasTheStandardColours) {
    struct Case {
        int bits;
        // A 1-bit bitmap reports 0 colours used, so the colour loop does not run for it.
        DWORD imageSize, coloursUsed;
    } cases[] = {{8, 24, 256}, {4, 16, 16}, {1, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        BITMAPINFOHEADER* b = DibCreate(c.bits, 10, 2);
        ASSERT_NE(b, nullptr);
        // 1064 is 40 for the header and 1024 for 256 colours. That room is set aside at every
        // depth, so a smaller table can grow later without moving the block.
        EXPECT_EQ(GlobalSize(GlobalHandle(b)), c.imageSize + 1064u);
        EXPECT_EQ(b->biSizeImage, c.imageSize);
        EXPECT_EQ(b->biClrUsed, c.coloursUsed);
        EXPECT_EQ(b->biBitCount, c.bits);
        for (DWORD i = 0; i < c.coloursUsed; i++) {
            const RGBQUAD& q = ColoursOf(b)[i];
            std::vector<int> got = {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved};
            if (i % 16 == 1) {
                EXPECT_EQ(got, (std::vector<int>{0, 0, 128, 0})) << "dark red at " << i;
            } else if (i % 16 == 14) {
                EXPECT_EQ(got, (std::vector<int>{255, 255, 0, 0})) << "cyan at " << i;
            }
        }
        // The pixels follow the colours in use, not the room kept for them: at 4 bits they start
        // at 40 + 16 * 4 = 104.
        const uint8_t* pixels = reinterpret_cast<const uint8_t*>(ColoursOf(b) + c.coloursUsed);
        for (DWORD i = 0; i < c.imageSize; i++) EXPECT_EQ(pixels[i], 0);
        PatFreeFile(b);
    }
    EXPECT_EQ(DibCreate(8, 0, 2), nullptr);
}

// A row is ((width x bits + 31) / 32) x 4 bytes, whatever the depth.
TEST_F(DibTest, RowsOfEveryDepthHoldTheirWholeWidth) {
    struct Case {
        int bits, width;
        DWORD rowBytes;
    } cases[] = {{1, 1, 4},   {1, 32, 4}, {1, 33, 8},  {1, 65, 12}, {4, 8, 4},  {4, 9, 8},
                 {4, 17, 12}, {8, 5, 8},  {24, 3, 12}, {24, 5, 16}, {32, 3, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " wide");
        BITMAPINFOHEADER* b = DibCreate(c.bits, c.width, 3);
        ASSERT_NE(b, nullptr);
        // Five pixels of 24 bits are 120 bits, rounded up to 128, so a row takes 16 bytes and the
        // three rows 48.
        EXPECT_EQ(b->biSizeImage, 3 * c.rowBytes);
        EXPECT_GE(GlobalSize(GlobalHandle(b)), 3 * c.rowBytes + 1064u);
        PatFreeFile(b);
    }
}

// Palette entries list red first, while the bitmap's colours list blue first. The caller must
// delete the palette.
HPALETTE FourColours() {
    LOGPALETTE256 p = {};
    // The version number Windows expects in every logical palette.
    p.palVersion = 0x300;
    p.palNumEntries = 4;
    p.palPalEntry[0] = {0, 0, 0, 0};
    p.palPalEntry[1] = {255, 0, 0, 0};
    p.palPalEntry[2] = {0, 255, 0, 0};
    p.palPalEntry[3] = {0, 0, 255, 0};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&p));
}

TEST_F(DibTest, MappingOntoASmallerPaletteMovesThePixelsDown) {
    BITMAPINFOHEADER* b = DibCreate(8, 4, 1);
    uint8_t* pixels = reinterpret_cast<uint8_t*>(b) + 1064;
    const uint8_t before[4] = {9, 10, 12, 0};  // red, green, blue, black in the standard colours
    std::memcpy(pixels, before, 4);
    HPALETTE palette = FourColours();
    // Each pixel gets the index of its colour in the new palette: 9 becomes 1, 10 becomes 2, 12
    // becomes 3 and 0 stays 0.
    DibMapToPalette(b, palette);
    EXPECT_EQ(b->biClrUsed, 4u);
    // Four colours take 16 bytes in place of 1024, so the pixels move down from byte 1064 to byte
    // 56.
    const uint8_t* moved = reinterpret_cast<const uint8_t*>(b) + 40 + 16;
    EXPECT_EQ((std::vector<int>{moved[0], moved[1], moved[2], moved[3]}), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(ColoursOf(b)[1].rgbRed, 255);
    EXPECT_EQ(ColoursOf(b)[3].rgbBlue, 255);
    DeleteObject(palette);
    PatFreeFile(b);
}

TEST_F(DibTest, ABitmapThatCannotGrowIsLeftAsItWas) {
    BITMAPINFOHEADER* b = DibCreate(8, 4, 1);
    // The block keeps its full size. With two colours the pixels start at 48, and going to four
    // must move them up to 56.
    b->biClrUsed = 2;  // two colours, the pixels right after them
    uint8_t* pixels = reinterpret_cast<uint8_t*>(b) + 40 + 8;
    std::memset(pixels, 1, 4);
    std::vector<uint8_t> copy(reinterpret_cast<uint8_t*>(b), reinterpret_cast<uint8_t*>(b) + 40 + 8 + 4);
    HPALETTE palette = FourColours();
    // The failure must come before the bitmap is touched: all 52 bytes of header, colours and
    // pixels are compared.
    PlatformFailAllocation(1);
    DibMapToPalette(b, palette);
    EXPECT_EQ(std::memcmp(copy.data(), b, copy.size()), 0);
    // Zero switches the forced failure off again.
    PlatformFailAllocation(0);
    DibMapToPalette(b, palette);  // now it grows, in place
    EXPECT_EQ(b->biClrUsed, 4u);
    const uint8_t* moved = reinterpret_cast<const uint8_t*>(b) + 40 + 16;
    EXPECT_EQ(moved[0], 1) << "dark red is nearest to red";
    // A missing bitmap or palette is accepted and the call simply returns.
    DibMapToPalette(nullptr, palette);
    DibMapToPalette(b, nullptr);
    DeleteObject(palette);
    PatFreeFile(b);
}

TEST_F(DibTest, ADeviceContextWritesItsDrawingBackIntoThePattern) {
    uint8_t colours[1024] = {};
    // Every index has a colour of its own, so matching colours on the way back from the device
    // bitmap can give only the index it started from.
    for (int i = 0; i < 256; i++) colours[4 * i + 2] = static_cast<uint8_t>(i);  // red = index
    PatternCanvas canvas;
    ASSERT_EQ(PatCreateLocked(&canvas, 0, 8, 4, colours, 200, -1), 0);
    ASSERT_EQ(PatUnlock(&canvas, 0), 1);
    PatternDC dc;
    ASSERT_EQ(PatOpenDC(&dc), 1);
    // PatSelectDC returns the slot selected before, or -1. Both a refusal and a first selection
    // give -1, so dc.selected is checked to tell them apart.
    EXPECT_EQ(PatSelectDC(&dc, 5), -1) << "no such pattern";
    EXPECT_EQ(PatSelectDC(&dc, 0), -1) << "none selected before";
    EXPECT_EQ(dc.selected, 0);
    // Selecting -1 writes the drawing back into pattern 0 and returns its number.
    EXPECT_EQ(PatSelectDC(&dc, -1), 0);
    const Pattern& p = patternTable.slots[0];
    EXPECT_EQ(DecodeRuns(p.image, 8, 4, p.pitch, 0), std::vector<uint8_t>(32, 200))
        << "the round trip keeps the pixels";
    PatCloseDC(&dc);
    EXPECT_EQ(dc.dc, nullptr);
    PatCloseDC(&dc);  // closing twice does nothing
}

// A select that fails after the pattern selected before was written back
// leaves nothing selected: the spare 1 x 1 bitmap that then stands in the
// context is never written into that pattern by a later select or close.
TEST_F(DibTest, AFailedSelectLeavesNothingSelected) {
    uint8_t colours[1024] = {};
    for (int i = 0; i < 256; i++) colours[4 * i + 2] = static_cast<uint8_t>(i);
    PatternCanvas canvas;
    ASSERT_EQ(PatCreateLocked(&canvas, 0, 8, 4, colours, 200, -1), 0);
    ASSERT_EQ(PatUnlock(&canvas, 0), 1);
    // Filled with 9 where pattern 0 has 200, so pixels written into the wrong pattern would show.
    ASSERT_EQ(PatCreateLocked(&canvas, 1, 8, 4, colours, 9, -1), 1);
    ASSERT_EQ(PatUnlock(&canvas, 1), 1);
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "then closed" : "then another select");
        PatternDC dc;
        ASSERT_EQ(PatOpenDC(&dc), 1);
        ASSERT_EQ(PatSelectDC(&dc, 0), -1);
        // Allocation 1 is the spare bitmap and allocation 2 the device bitmap, so the select
        // breaks off after pattern 0 has been written back.
        PlatformFailBitmapAllocation(2);  // after the spare bitmap, the device bitmap for pattern 1 cannot be made
        EXPECT_EQ(PatSelectDC(&dc, 1), -1);
        PlatformFailBitmapAllocation(0);
        EXPECT_EQ(dc.selected, -1);
        if (close) {
            PatCloseDC(&dc);
        } else {
            EXPECT_EQ(PatSelectDC(&dc, 1), -1) << "nothing was selected before";
            // Returns 1, which proves that the select before it did succeed although it returned
            // -1.
            EXPECT_EQ(PatSelectDC(&dc, -1), 1);
            PatCloseDC(&dc);
        }
        const Pattern& p = patternTable.slots[0];
        EXPECT_EQ(DecodeRuns(p.image, 8, 4, p.pitch, 0), std::vector<uint8_t>(32, 200))
            << "pattern 0 was overwritten";
        const Pattern& q = patternTable.slots[1];
        EXPECT_EQ(DecodeRuns(q.image, 8, 4, q.pitch, 0), std::vector<uint8_t>(32, 9));
    }
}

}  // namespace

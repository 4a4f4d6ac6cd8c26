// GDI objects and DCs: selection hands back what it replaces, objects in use
// are not deleted, stale and wrong handles fail with a reason.
#include "gdi_test_support.h"
#include "platform/win32/win32_lanterna.h"
#include "support/reset_all.h"

namespace {

class GdiObjectTest : public GdiTest {};

TEST_F(GdiObjectTest, MemoryDCHoldsADefaultBitmapThatSelectionHandsBack) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HBITMAP mine = CreateBitmap(4, 3, 1, 8, nullptr);
    HGDIOBJ original = SelectObject(dc, mine);
    ASSERT_NE(original, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectA(original, sizeof info, &info), (int)sizeof info);
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    // Every memory DC starts with the same default bitmap.
    HDC second = CreateCompatibleDC(dc);
    HBITMAP other = CreateBitmap(1, 1, 1, 8, nullptr);
    EXPECT_EQ(SelectObject(second, other), original);
    EXPECT_EQ(SelectObject(second, original), other);
    EXPECT_TRUE(DeleteObject(other));

    EXPECT_EQ(SelectObject(dc, original), mine);
    EXPECT_TRUE(DeleteObject(original));  // the default bitmap is stock: deleting it does nothing
    EXPECT_TRUE(DeleteObject(mine));
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(GdiObjectTest, ObjectsInUseStayUntilTheirDCLetsGo) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    SelectObject(dc, bitmap);
    SelectObject(dc, brush);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
    EXPECT_FALSE(DeleteObject(brush));

    // A bitmap lives in one DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
    // A bitmap can only go into a memory DC; a palette only through SelectPalette.
    HDC screen = GetDC(nullptr);
    HBITMAP spare = CreateBitmap(1, 1, 1, 8, nullptr);
    EXPECT_EQ(SelectObject(screen, spare), nullptr);
    LOGPALETTE256 lp{0x300, 1, {}};
    HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
    EXPECT_EQ(SelectObject(other, palette), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // Window and screen DCs go back with ReleaseDC, not DeleteDC.
    EXPECT_FALSE(DeleteDC(screen));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    // Deleting the DC lets go of what it held; the objects are the caller's to delete.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteObject(spare));
    EXPECT_TRUE(DeleteObject(palette));
}

TEST_F(GdiObjectTest, StaleAndWrongHandlesFail) {
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 8, nullptr);
    ASSERT_TRUE(DeleteObject(bitmap));
    BITMAP info;
    SetLastError(0);
    EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeleteObject(bitmap));

    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(DeleteObject((HGDIOBJ)dc));  // a DC is not an object for DeleteObject
    ASSERT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0);
    EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);

    // Handles from before a reset name nothing afterwards, even when new objects come.
    HBRUSH brush = CreateSolidBrush(0);
    ResetAll();
    HBRUSH fresh = CreateSolidBrush(0);
    EXPECT_NE(fresh, brush);
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(fresh));
}

TEST_F(GdiObjectTest, DescribesBitmapsAndTheDeviceAndKeepsDCState) {
    struct Case {
        const char* what;
        int bits;
        LONG widthBytes;
        WORD bitsPixel;
    };
    // Device bitmaps keep rows padded to 2 bytes; 16 and 24 bits are held as 32.
    const Case cases[] = {{"1 bit", 1, 2, 1}, {"8 bits", 8, 6, 8}, {"16 bits", 16, 20, 32}, {"32 bits", 32, 20, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP b = CreateBitmap(5, 3, 1, c.bits, nullptr);
        ASSERT_NE(b, nullptr);
        BITMAP info{};
        ASSERT_EQ(GetObjectA(b, sizeof info, &info), (int)sizeof info);
        EXPECT_EQ(info.bmWidth, 5);
        EXPECT_EQ(info.bmHeight, 3);
        EXPECT_EQ(info.bmWidthBytes, c.widthBytes);
        EXPECT_EQ(info.bmBitsPixel, c.bitsPixel);
        EXPECT_EQ(info.bmBits, nullptr);
        EXPECT_EQ(GetObjectA(b, 4, &info), 0);  // too small
        DeleteObject(b);
    }
    EXPECT_EQ(CreateBitmap(5, 3, 2, 8, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_EQ(CreateBitmap(5, 3, 1, 7, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(0, 3, 1, 8, nullptr), nullptr);

    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
    EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
    EXPECT_EQ(SetStretchBltMode(dc, 9), 0);
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(dc, 7), 0);
    EXPECT_EQ(GetDeviceCaps(dc, 9999), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(GdiFlush());
    EXPECT_EQ(GetStockObject(999), nullptr);
    DeleteDC(dc);
}

TEST_F(GdiObjectTest, FailedBitmapAllocationsSayOutOfMemory) {
    PlatformFailBitmapAllocation(2);
    HBITMAP first = CreateBitmap(4, 4, 1, 8, nullptr);
    EXPECT_NE(first, nullptr);
    Dib8 dib = MakeDib8(4, 4);
    void* bits = (void*)1;
    EXPECT_EQ(CreateDIBSection(nullptr, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(bits, nullptr);
    HBITMAP third = CreateDIBSection(nullptr, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(third, nullptr);
    EXPECT_NE(bits, nullptr);
    DeleteObject(first);
    DeleteObject(third);
}

}  // namespace

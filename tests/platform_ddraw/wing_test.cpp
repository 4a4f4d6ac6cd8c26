// The run-time modules of the screen: WinG exists only when switched on, and
// its bitmaps are top-down 8-bit memory that its blits copy; DDRAW.DLL and
// GDI32 export what the display looks up.
#include "../platform_gdi/gdi_test_support.h"
#include "platform/win32/win32_lanterna.h"

namespace {

// An export as the function it is (through void (*)(), the type-neutral function pointer).
template <class F>
F Export(HMODULE module, const char* name) {
    // A missing export comes out as a null F, so callers test the result before calling through
    // it. F has to match the export's real signature, since the casts check nothing.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class WinGTest : public GdiTest {};

TEST_F(WinGTest, ExistsOnlyWhenSwitchedOn) {
    // This load has to stay ahead of the switch below, because it shows the module absent by
    // default.
    EXPECT_EQ(LoadLibraryA("WING32.DLL"), nullptr);
    PlatformSetModulePresent("WING32.DLL", true);
    HMODULE wing = LoadLibraryA("WING32.DLL");
    ASSERT_NE(wing, nullptr);
    for (const char* name :
         {"WinGCreateDC", "WinGRecommendDIBFormat", "WinGCreateBitmap", "WinGBitBlt", "WinGStretchBlt"})
        EXPECT_NE(GetProcAddress(wing, name), nullptr) << name;
    FreeLibrary(wing);
}

TEST_F(WinGTest, RecommendsTopDownAndBlitsItsBitmap) {
    PlatformSetModulePresent("WING32.DLL", true);
    HMODULE wing = LoadLibraryA("WING32.DLL");
    ASSERT_NE(wing, nullptr);
    auto createDC = Export<WinGCreateDCProc>(wing, "WinGCreateDC");
    auto recommend = Export<WinGRecommendDIBFormatProc>(wing, "WinGRecommendDIBFormat");
    auto createBitmap = Export<WinGCreateBitmapProc>(wing, "WinGCreateBitmap");
    auto bitBlt = Export<WinGBitBltProc>(wing, "WinGBitBlt");
    auto stretchBlt = Export<WinGStretchBltProc>(wing, "WinGStretchBlt");
    ASSERT_TRUE(createDC && recommend && createBitmap && bitBlt && stretchBlt);

    Dib8 dib = MakeDib8(1, 1);
    // The header goes in with height 1, so the -1 below shows that the call rewrote it in place.
    ASSERT_TRUE(recommend(dib.info()));
    EXPECT_EQ(dib.header.biHeight, -1);
    EXPECT_EQ(dib.header.biBitCount, 8);
    EXPECT_EQ(dib.header.biCompression, (DWORD)BI_RGB);
    EXPECT_FALSE(recommend(nullptr));

    dib.header.biWidth = 4;
    dib.header.biHeight = -2;  // top-down, as recommended
    HDC dc = createDC();
    ASSERT_NE(dc, nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = createBitmap(dc, dib.info(), &bits);
    ASSERT_NE(bitmap, nullptr);
    uint8_t* p = static_cast<uint8_t*>(bits);
    // Rows of 4 pixels need no padding, so the 8 bytes run on from row to row and pixel (x, y)
    // holds 20 + 4y + x.
    for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(20 + i);  // row 0 is the top row
    HGDIOBJ saved = SelectObject(dc, bitmap);

    HWND window = MakeWindow(10, 10, 8, 4);
    HDC target = GetDC(window);
    ASSERT_TRUE(bitBlt(target, 0, 0, 4, 2, dc, 0, 0));
    EXPECT_TRUE(SamePixels(
        4, 2, [](int x, int y) { return QuadColour(DistinctColour(20 + 4 * y + x)); },
        [](int x, int y) { return ScreenColour(10 + x, 10 + y); }));
    ASSERT_TRUE(stretchBlt(target, 0, 0, 8, 4, dc, 0, 0, 4, 2));
    // Screen pixel (17, 13) is window pixel (7, 3), the last one. Halved, it is bitmap pixel (3,
    // 1), which holds 20 + 4 + 3 = 27.
    EXPECT_EQ(ScreenColour(17, 13), QuadColour(DistinctColour(27)));
    EXPECT_EQ(GetStretchBltMode(target), BLACKONWHITE) << "the DC's own mode is left as it was";
    ReleaseDC(window, target);

    Dib8 deep = MakeDib8(4, -2);
    deep.header.biBitCount = 32;
    // bits still points at the first bitmap's memory here, so the null check below shows that a
    // refused call clears the caller's pointer.
    EXPECT_EQ(createBitmap(dc, deep.info(), &bits), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_EQ(bits, nullptr);

    // The bitmap has to leave the DC before it is deleted.
    SelectObject(dc, saved);
    DeleteObject(bitmap);
    DeleteDC(dc);
    FreeLibrary(wing);
}

TEST_F(WinGTest, DirectDrawAndDibSectionsAreExported) {
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    ASSERT_NE(ddraw, nullptr);
    auto create = Export<DirectDrawCreateProc>(ddraw, "DirectDrawCreate");
    ASSERT_NE(create, nullptr);
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(create(nullptr, &dd, nullptr), DD_OK);
    // A count of 0 means that create handed out the only reference.
    EXPECT_EQ(dd->Release(), 0u);
    FreeLibrary(ddraw);

    HMODULE gdi = LoadLibraryA("GDI32");
    ASSERT_NE(gdi, nullptr);
    // Comparing addresses shows that the lookup yields the very function this test links to, not a
    // second implementation.
    EXPECT_EQ(Export<void (*)()>(gdi, "CreateDIBSection"), reinterpret_cast<void (*)()>(&CreateDIBSection));
    FreeLibrary(gdi);
    PlatformRemoveEntryPoint("GDI32", "CreateDIBSection");
    gdi = LoadLibraryA("GDI32");
    EXPECT_EQ(GetProcAddress(gdi, "CreateDIBSection"), nullptr);
    FreeLibrary(gdi);
}

}  // namespace

// The GDI part's face to the rest of the layer (the screen, text, DirectDraw
// and WinG build on it): the object table, pixel views and the blit engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "platform/win32/win32_gdi.h"

// A rectangle of pixels that blits read and write. Row 0 is the top row,
// whatever order the rows are stored in (pitch is negative for bottom-up).
struct PixelView {
    int width = 0, height = 0;
    int bitsPerPixel = 0;              // reading: 1, 4, 8, 16, 24, 32; writing: 1, 8, 24, 32
    uint8_t* top = nullptr;            // first byte of the top row
    ptrdiff_t pitch = 0;               // bytes from a row to the row below it
    const RGBQUAD* colours = nullptr;  // colour table at 8 bits or less
    int colourCount = 0;
    // At 8 bits with no colour table: device indices whose colours are the
    // hardware palette's (DirectDraw surface memory). 8-bit pixels are copied
    // into and out of such views unchanged.
    bool rawIndices = false;

    uint8_t* Row(int y) const { return top + y * pitch; }
};

// ---- The object table ----------------------------------------------------

enum class GdiKind { Bitmap, Palette, Brush, Font, DC };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiKind kind;
    bool stock = false;  // never deleted; may be selected into many DCs
    int selections = 0;  // DCs it is selected into (an object in use is not deleted)
};

struct GdiBitmap : GdiObject {
    GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
    int width = 0, height = 0, bitsPerPixel = 0;
    ptrdiff_t stride = 0;        // bytes per stored row
    bool topDown = true;         // rows stored top row first
    bool dibSection = false;     // the caller reaches the pixels directly
    bool borrowed = false;       // pixels belong to someone else (a DirectDraw surface)
    std::vector<uint8_t> owned;  // the pixels, unless borrowed
    uint8_t* bits = nullptr;
    std::vector<RGBQUAD> colours;  // at 8 bits or less
    bool rawIndices = false;       // see PixelView
    HDC selectedInto = nullptr;    // the memory DC that holds it (not for stock bitmaps)

    PixelView View() const;
};

struct GdiPalette : GdiObject {
    GdiPalette() : GdiObject(GdiKind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct GdiBrush : GdiObject {
    GdiBrush() : GdiObject(GdiKind::Brush) {}
    COLORREF colour = 0;
    bool hollow = false;
};

struct GdiFont : GdiObject {
    GdiFont() : GdiObject(GdiKind::Font) {}
};

enum class DcKind { Screen, Window, Memory };

struct GdiDC : GdiObject {
    GdiDC() : GdiObject(GdiKind::DC) {}
    DcKind dcKind = DcKind::Memory;
    HWND window = nullptr;       // window DCs
    HBITMAP bitmap = nullptr;    // memory DCs: the selected bitmap
    HPALETTE palette = nullptr;  // the selected logical palette
    bool paletteBackground = false;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    bool surfaceDC = false;  // handed out by a DirectDraw surface; only its ReleaseDC frees it
};

// Adds an object and returns its handle. Handles are never reused, so a stale
// handle is found invalid instead of naming a newer object.
HGDIOBJ GdiAdd(std::unique_ptr<GdiObject> object);
// The object of a handle, or null (with ERROR_INVALID_HANDLE) when the handle
// names nothing or an object of another kind.
GdiObject* GdiFind(HGDIOBJ handle);
GdiBitmap* GdiFindBitmap(HGDIOBJ handle);
GdiPalette* GdiFindPalette(HGDIOBJ handle);
GdiBrush* GdiFindBrush(HGDIOBJ handle);
GdiDC* GdiFindDC(HDC dc);
// Removes an object without any ownership check (internal users know).
void GdiRemove(HGDIOBJ handle);
HDC GdiCreateMemoryDC(void);
// Deletes a DC of any kind: deselects what it holds.
void GdiDestroyDC(HDC dc);
int GdiLiveObjects(void);  // objects that are not stock (tests look for leaks)

// Makes a bitmap; pixels zeroed. Null with ERROR_NOT_ENOUGH_MEMORY or
// ERROR_INVALID_PARAMETER when it cannot be made. Counts towards the
// PlatformFailBitmapAllocation knob.
GdiBitmap* GdiNewBitmap(int width, int height, int bitsPerPixel, bool topDown, ptrdiff_t stride, HBITMAP* handle);
// One pixel allocation from the knob's point of view: false when it is to fail.
bool GdiAllocationAllowed(void);

// Says on standard error that a call was asked for something this layer does
// not do, and sets ERROR_NOT_SUPPORTED; the caller then returns its failure.
void GdiUnsupported(const char* call, const char* what, long value);

// ---- Where a DC draws ------------------------------------------------------

struct DrawTarget {
    PixelView view;
    RECT clip;     // pixels of the view that may change
    POINT origin;  // where logical (0, 0) lies in the view
    bool screen;   // drawing here changes the screen
};
// False (with the last error set) when the DC cannot be drawn into.
bool GdiResolveTarget(HDC dc, DrawTarget* target);
// After drawing into a target: tells the screen what changed.
void GdiTouched(const DrawTarget& target, const RECT& changed);

// ---- Colours ---------------------------------------------------------------

inline uint32_t PackRGB(int r, int g, int b) { return (uint32_t)(r << 16 | g << 8 | b); }
inline uint32_t QuadRGB(const RGBQUAD& q) { return PackRGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }
inline uint32_t ColorRefRGB(COLORREF c) { return PackRGB(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The entry of the table nearest to rgb (squared distance, lowest index on a tie).
int NearestIndex(const RGBQUAD* table, int count, uint32_t rgb);
// The colour of pixel (x, y) as 0x00RRGGBB.
uint32_t ReadPixel(const PixelView& view, int x, int y);
// Writes the pixel nearest to rgb that the view can hold.
void WritePixel(const PixelView& view, int x, int y, uint32_t rgb);
// Fills a rectangle (view pixels, already clipped) with the pixel nearest to rgb.
void FillPixels(const PixelView& view, const RECT& rect, uint32_t rgb);

// Copies src (sx, sy, sw, sh) onto dst (dx, dy, dw, dh), scaling by dropping
// or repeating pixels. Only destination pixels inside clip whose source pixel
// lies inside the source view change. Colours map as the views say.
void BlitPixels(const PixelView& dst, const RECT& clip, int dx, int dy, int dw, int dh, const PixelView& src, int sx,
                int sy, int sw, int sh);
// The same, one pixel at a time through ReadPixel and WritePixel: the plain
// version that BlitPixels' row copies are held to.
void BlitPixelsReference(const PixelView& dst, const RECT& clip, int dx, int dy, int dw, int dh, const PixelView& src,
                         int sx, int sy, int sw, int sh);

// ---- The screen --------------------------------------------------------------

// The 20 static colours, i = 0-19 for entries 0-9 and 246-255 (flags 0).
PALETTEENTRY ScreenStaticColour(int i);
PixelView ScreenPixels(void);
const RGBQUAD* ScreenPaletteQuads(void);
// Changes in every mode switch: surfaces of an older mode are lost.
unsigned ScreenModeSerial(void);
// Puts colours into the hardware palette (8-bit screens) and shows the change.
void ScreenSetHardwareEntries(int start, int count, const PALETTEENTRY* entries);
// Realises a logical palette into the hardware palette; returns the entries that
// got slots of their own. Foreground realising frees every non-static slot first.
UINT ScreenRealize(HPALETTE palette, const std::vector<PALETTEENTRY>& entries, bool background);
// A palette that is deleted leaves its slots free for the next realising.
void ScreenForgetPalette(HPALETTE palette);

// ---- Text --------------------------------------------------------------------

// Draws CP932 text at logical (x, y) of a target in the DC's colours and mode.
bool TextDraw(const GdiDC& dc, const DrawTarget& target, int x, int y, const char* text, int length);

// ---- Resets, one per area ----------------------------------------------------

// PlatformReset runs them in this order: DirectDraw's surfaces hold GDI objects.
void DirectDrawReset(void);
void GdiReset(void);
void ScreenReset(void);

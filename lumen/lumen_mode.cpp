// A display's frame buffer and screen: LumenSetScreen sizes the frame buffer
// and gives it its palette; LumenFullScreen takes the whole screen into an
// exclusive 8-bit DirectDraw mode of the frame's size, and gives it back.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lumen/lumen.h"
#include "pattern/pattern.h"

// Frames larger than this are refused rather than attempted.
static const int kLargestFrame = 32767;

// The cast views the header and the colour table behind it as one BITMAPINFO, the form WinG and
// CreateDIBSection take. The two fields must therefore stay adjacent in LumenDisplay.
static BITMAPINFO* FrameInfo(LumenDisplay* display) {
    return reinterpret_cast<BITMAPINFO*>(&display->header);  // colorTable follows header
}

// DIB rows end on a 32-bit boundary, so the bit count is rounded up to whole 32-bit words. At 8
// bits and width 101: 808 + 31 = 839, / 32 = 26 words, * 4 = 104 bytes.
static int RowBytes(int bitCount, int width) { return ((bitCount * width + 31) / 32) * 4; }

// Only the address is kept by callers, so the handle is looked up from it. It must come from
// AllocGlobal; the bits of a WinG bitmap or DIB section belong to their bitmap and go with
// DeleteObject.
static void FreeGlobal(void* address) {
    HGLOBAL block = GlobalHandle(address);
    GlobalUnlock(block);
    GlobalFree(block);
}

// Returns null when either the allocation or the lock fails, and keeps no block in that case. The
// memory is not cleared.
static uint8_t* AllocGlobal(size_t bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes);
    if (!block) return nullptr;
    void* address = GlobalLock(block);
    if (!address) GlobalFree(block);
    return static_cast<uint8_t*>(address);
}

// biHeight is negative for top-down rows, hence the abs. A biSizeImage of 0 simply loses to the
// computed size: 101 x 50 at 8 bits gives 104 * 50 = 5200 bytes.
static size_t GdiFrameBytes(const BITMAPINFOHEADER& header, int width) {
    size_t computed = static_cast<size_t>(RowBytes(header.biBitCount, width)) * std::abs(header.biHeight);
    return std::max<size_t>(header.biSizeImage, computed);
}

// ---- the palette ---------------------------------------------------------------

// The colour table to build the display's palette from: pattern n's, when
// slot n holds an image, else the display's own. Bitmap and resource
// patterns live in read-only memory, so their table is built on a copy.
static void BuildScreenPalette(LumenDisplay* display, unsigned patternIndex) {
    // usedSlots is clamped to 0 before the cast, since a negative count would turn into a huge
    // unsigned limit. An index out of range, such as -1 passed as unsigned, ends in the else
    // branch without touching the slots.
    if (patternIndex < static_cast<unsigned>(std::max(patternTable.usedSlots, 0)) &&
        patternTable.slots[patternIndex].header) {
        const Pattern& slot = patternTable.slots[patternIndex];
        uint8_t* header = static_cast<uint8_t*>(slot.header);
        // The first 32-bit word of the header is the distance from the header itself to the colour
        // table, so a value of 12 puts the table at header + 12.
        uint32_t distance;
        std::memcpy(&distance, header, sizeof distance);
        RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(header + distance);
        SourceKind kind = patternTable.sources[slot.source].kind;
        if (kind == Bitmap || kind == ArchiveResource) {
            RGBQUAD copy[256];
            std::memcpy(copy, colours, sizeof copy);
            LumenBuildPalette(copy);
        } else {
            // Patterns of the other kinds have their own table adjusted in place:
            // LumenBuildPalette writes the static colours and the moved blues into the array it is
            // given.
            LumenBuildPalette(colours);
        }
    } else {
        LumenBuildPalette(display->colorTable);
    }
    // Whichever table was used, the finished colours are in paletteWork. Copying them back keeps
    // the display's table equal to the palette, and a frame buffer made afterwards takes them
    // through FrameInfo.
    for (int i = 0; i < 256; i++) {
        const PALETTEENTRY& entry = lumenState.paletteWork.palPalEntry[i];
        display->colorTable[i] = RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0};
    }
}

// ---- frame buffers ---------------------------------------------------------------

// Copies the top-left part of the old DIB-section picture into the new one.
static void CarryPicture(const LumenDisplay* display, uint8_t* to, int width, int height, int oldW, int oldH) {
    // Reads the old picture through display->pixels, so it must run before that pointer is
    // replaced and before the old section is deleted.
    const uint8_t* from = display->pixels;
    const int rows = std::min(oldH, height);
    const int bytes = std::min(oldW, width);
    const int toStride = RowBytes(8, width);
    const int fromStride = RowBytes(8, oldW);
    // Bottom-up rows: the top rows are the last in memory.
    if (display->rowOrder > 0) {
        // The spare rows lie at the start of the taller buffer. Growing from 60 to 100 rows skips
        // 40 rows of the new one; shrinking from 100 to 60 skips 40 rows of the old one.
        if (oldH < height) {
            to += static_cast<size_t>(height - oldH) * toStride;
        } else {
            from += static_cast<size_t>(oldH - height) * fromStride;
        }
    }
    // Copies row by row because the strides differ with the widths; only the pixels both sizes
    // share are written.
    for (int r = 0; r < rows; r++) std::memcpy(to + r * toStride, from + r * fromStride, bytes);
}

// A new size for a display that has a frame buffer. On failure the display
// keeps the old one, its size and its picture.
static bool ResizeFrameBuffer(LumenDisplay* display, int width, int height) {
    // The creation calls read the wanted size from the header, so it is changed first and the old
    // values are kept for undoing it. display->width and height stay untouched here;
    // LumenSetScreen sets them after success.
    const int oldW = display->width;
    const int oldH = display->height;
    const LONG oldBiWidth = display->header.biWidth;
    const LONG oldBiHeight = display->header.biHeight;
    display->header.biWidth = width;
    display->header.biHeight = display->rowOrder * height;

    bool made = false;
    switch (lumenState.backend) {
    case LumenBackendGdi: {
        // The old picture is not carried over.
        uint8_t* pixels = AllocGlobal(GdiFrameBytes(display->header, width));
        // The old block is freed only once the new one exists, which is what lets a failed resize
        // keep the picture.
        if (pixels) {
            FreeGlobal(display->pixels);
            display->pixels = pixels;
            made = true;
        }
        break;
    }
    case LumenBackendWinG: {
        void* bits = nullptr;
        HBITMAP bitmap = lumenState.winGCreateBitmap
                             ? lumenState.winGCreateBitmap(display->memoryDC, FrameInfo(display), &bits)
                             : nullptr;
        if (bitmap && bits) {
            display->pixels = static_cast<uint8_t*>(bits);
            // SelectObject returns the previous frame bitmap, which can be deleted only once it is
            // out of the DC. savedBitmap is not involved: it still holds the bitmap the DC was
            // created with.
            DeleteObject(SelectObject(display->memoryDC, bitmap));
            made = true;
        } else if (bitmap) {
            DeleteObject(bitmap);
        }
        break;
    }
    case LumenBackendDibSection: {
        void* bits = nullptr;
        HBITMAP section = lumenState.createDIBSection(display->dibDC, FrameInfo(display), DIB_RGB_COLORS, &bits,
                                                      nullptr, 0);
        if (section && bits) {
            // The copy comes first: the lines below redirect display->pixels and then delete the
            // section that owns the old bits.
            CarryPicture(display, static_cast<uint8_t*>(bits), width, height, oldW, oldH);
            GdiFlush();
            display->dibBits = static_cast<uint8_t*>(bits);
            display->pixels = display->dibBits;
            display->memoryDC = display->dibDC;
            DeleteObject(SelectObject(display->dibDC, section));
            made = true;
        } else if (section) {
            DeleteObject(section);
        }
        break;
    }
    default:
        break;
    }
    // The header is the only thing altered on the failing paths, so restoring these two fields
    // undoes the attempt.
    if (!made) {
        display->header.biWidth = oldBiWidth;
        display->header.biHeight = oldBiHeight;
    }
    return made;
}

// Sets the plain 8-bit, uncompressed, bottom-up format. Width and height are left to the caller,
// which multiplies the height by rowOrder.
static void DefaultHeader(LumenDisplay* display) {
    BITMAPINFOHEADER& header = display->header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biClrUsed = 0;
    header.biClrImportant = 0;
    display->rowOrder = 1;
}

// The display's first frame buffer. On failure it holds nothing.
static bool CreateFrameBuffer(LumenDisplay* display, int width, int height) {
    BITMAPINFOHEADER& header = display->header;
    if (lumenState.backend == LumenBackendWinG && lumenState.winGRecommendDIBFormat &&
        lumenState.winGRecommendDIBFormat(FrameInfo(display))) {
        // Of WinG's recommendation only the row direction is adopted, read from the sign of
        // biHeight; depth and compression are fixed. With rowOrder -1 a height of 480 is stored as
        // -480, meaning top-down rows.
        header.biBitCount = 8;
        header.biCompression = BI_RGB;
        display->rowOrder = header.biHeight < 0 ? -1 : 1;
    } else {
        DefaultHeader(display);
    }
    header.biWidth = width;
    header.biHeight = display->rowOrder * height;

    switch (lumenState.backend) {
    case LumenBackendGdi:
        // This back-end needs plain memory only, so no DC or bitmap is set up.
        display->pixels = AllocGlobal(GdiFrameBytes(header, width));
        return display->pixels != nullptr;
    case LumenBackendWinG: {
        HDC dc = lumenState.winGCreateDC ? lumenState.winGCreateDC() : nullptr;
        if (!dc) return false;
        void* bits = nullptr;
        HBITMAP bitmap = lumenState.winGCreateBitmap ? lumenState.winGCreateBitmap(dc, FrameInfo(display), &bits)
                                                     : nullptr;
        // Both the bitmap and its bits are required. Whatever was made is released before
        // returning, and the display's fields are assigned only after this check.
        if (!bitmap || !bits) {
            if (bitmap) DeleteObject(bitmap);
            DeleteDC(dc);
            return false;
        }
        display->memoryDC = dc;
        display->pixels = static_cast<uint8_t*>(bits);
        // The DC's original bitmap is kept because a frame bitmap cannot be deleted while it is
        // still selected.
        display->savedBitmap = static_cast<HBITMAP>(SelectObject(dc, bitmap));
        return true;
    }
    case LumenBackendDibSection: {
        // The screen DC serves only as the model for the memory DC and is given back at once,
        // before any early return.
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        display->dibBits = nullptr;
        if (!dc) return false;
        void* bits = nullptr;
        HBITMAP section = lumenState.createDIBSection(dc, FrameInfo(display), DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!section || !bits) {
            if (section) DeleteObject(section);
            DeleteDC(dc);
            return false;
        }
        // dibDC and dibBits record the section itself; memoryDC and pixels, the fields drawing
        // goes through, start out naming the same one.
        display->dibDC = dc;
        display->dibBits = static_cast<uint8_t*>(bits);
        display->pixels = display->dibBits;
        display->memoryDC = dc;
        display->savedBitmap = static_cast<HBITMAP>(SelectObject(dc, section));
        return true;
    }
    default:
        // Another display holds full screen: there is no surface of this size to draw into.
        return false;
    }
}

// Returns nonzero when the display has a frame of the requested size. The colours are applied
// before the size is checked, so a call with width 0 still changes the palette although it returns
// 0.
int LumenSetScreen(LumenDisplay* display, int width, int height, unsigned patternIndex, HPALETTE* paletteOut) {
    if (!display) return 0;
    const int oldW = display->width;
    const int oldH = display->height;

    BuildScreenPalette(display, patternIndex);
    // Each call creates a new palette object, which is neither stored nor deleted here; it belongs
    // to the caller.
    if (paletteOut) *paletteOut = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lumenState.paletteWork));
    // In full screen the colours on the monitor come from the DirectDraw palette, so its entries
    // are replaced directly. Only a display that was given a ddPalette has one to change.
    if (lumenState.backend == LumenBackendDirectDraw && display->ddPalette) {
        display->ddPalette->SetEntries(0, 0, 256, lumenState.paletteWork.palPalEntry);
    }

    // Under DirectDraw the frame pointer can be null between locks, so a surface counts as a frame
    // too.
    const bool hasFrame = display->pixels || (lumenState.backend == LumenBackendDirectDraw && display->surface);
    if (width <= 0 || height <= 0 || width > kLargestFrame || height > kLargestFrame) return 0;
    // The DIB section is made again even at the same size, so it takes the new colours.
    if (width == oldW && height == oldH && lumenState.backend != LumenBackendDibSection) return hasFrame;

    // Leaving full screen sets the back-end to DIB sections, so the next test stops only displays
    // that do not hold the screen themselves.
    if (display == lumenState.fullScreenDisplay) LumenFullScreen(display, 0);  // back on the DIB section
    // While another display holds full screen this one's surface keeps its size.
    if (lumenState.backend == LumenBackendDirectDraw) return 0;

    if (display->pixels) {
        if (!ResizeFrameBuffer(display, width, height)) return 0;
    } else if (!CreateFrameBuffer(display, width, height)) {
        // No frame buffer: nothing may be drawn, and a later call tries again.
        display->header.biWidth = 0;
        display->header.biHeight = 0;
        display->width = 0;
        display->height = 0;
        LumenUpdateLayout(display);
        return 0;
    }
    // Stored only after success, because ResizeFrameBuffer takes the old size from these fields.
    // The layout is computed last, from the new values.
    display->width = width;
    display->height = height;
    LumenUpdateLayout(display);
    return 1;
}

// ---- full screen -------------------------------------------------------------------

void LumenReleasePatternSurface(int slot) {
    // Clearing the pointer after the release makes a repeated call harmless, and out-of-range
    // slots are ignored.
    if (slot < 0 || slot >= PATTERN_SLOTS) return;
    Pattern& pattern = patternTable.slots[slot];
    if (!pattern.surface) return;
    pattern.surface->Release();
    pattern.surface = nullptr;
}

static void ReleasePatternSurfaces(void) {
    for (int slot = 0; slot < patternTable.usedSlots; slot++) LumenReleasePatternSurface(slot);
}

void LumenDropSurface(LumenDisplay* display) {
    if (display->surface) {
        display->surface->Release();
        display->surface = nullptr;
    }
    if (display->ddPalette) {
        display->ddPalette->Release();
        display->ddPalette = nullptr;
    }
}

// Surfaces and palettes go before the DirectDraw object that made them. backend and
// fullScreenDisplay are not changed here, unlike in LeaveFullScreen.
void LumenReleaseDirectDraw(void) {
    for (int i = 0; i < lumenState.openDisplayCount; i++) {
        if (lumenState.openDisplays[i]) LumenDropSurface(lumenState.openDisplays[i]);
    }
    ReleasePatternSurfaces();
    if (lumenState.primarySurface) {
        lumenState.primarySurface->Release();
        lumenState.primarySurface = nullptr;
    }
    if (lumenState.directDraw) {
        lumenState.directDraw->Release();
        lumenState.directDraw = nullptr;
    }
}

// Returns 1 only if the window ends in the requested state. ShowWindow reports just the earlier
// visibility, so the placement is read again. It suits states Windows reports back, such as
// SW_SHOWNORMAL and SW_SHOWMAXIMIZED; SW_RESTORE is reported as SW_SHOWNORMAL and would give 0.
int LumenSetShowState(HWND window, int showCommand) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return 0;
    if (placement.showCmd == static_cast<UINT>(showCommand)) return 1;
    ShowWindow(window, showCommand);
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return 0;
    return placement.showCmd == static_cast<UINT>(showCommand);
}

static bool Succeeded(HRESULT result) { return result == DD_OK; }

// The DirectDraw object with its exclusive cooperative level, when it can be had.
static void CreateDirectDraw(HWND window) {
    IDirectDraw* directDraw = nullptr;
    if (!Succeeded(lumenState.directDrawCreate(nullptr, &directDraw, nullptr))) directDraw = nullptr;
    lumenState.directDraw = directDraw;
    if (!directDraw) return;
    // Changing the display mode needs the exclusive level, so an object that cannot get it is
    // dropped; callers recognise failure by directDraw being null.
    if (!Succeeded(directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) {
        directDraw->Release();
        lumenState.directDraw = nullptr;
        return;
    }
    // The descriptor is prepared once for later locks; DirectDraw rejects a structure whose dwSize
    // is not set.
    std::memset(&lumenState.lockDesc, 0, sizeof lumenState.lockDesc);
    lumenState.lockDesc.dwSize = sizeof(DDSURFACEDESC);
}

// Width and height count only when flags name them, so the primary surface passes 0, 0 with
// DDSD_CAPS alone. `*surface` must be null or a reference owned by the caller, and it is null
// after a failure.
static bool CreateSurface(DWORD flags, DWORD caps, int width, int height, IDirectDrawSurface** surface) {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = flags;
    desc.ddsCaps.dwCaps = caps;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    if (*surface) (*surface)->Release();  // left by an earlier full screen
    *surface = nullptr;
    if (Succeeded(lumenState.directDraw->CreateSurface(&desc, surface, nullptr)) && *surface) return true;
    *surface = nullptr;
    return false;
}

static void ReleasePrimary(void) {
    if (lumenState.primarySurface) lumenState.primarySurface->Release();
    lumenState.primarySurface = nullptr;
}

// Back on the DIB-section back-end, every open display and `holder` (which
// may be closing) draw into their DIB sections again: a DirectDraw unlock
// left their frame pointer and pitch cleared.
static void BackOnDibSections(LumenDisplay* holder) {
    // Both callers set the back-end before this call. The holder is skipped in the loop and
    // handled afterwards, so it is treated exactly once whether or not it is still in the list.
    for (int i = 0; i < lumenState.openDisplayCount; i++) {
        LumenDisplay* each = lumenState.openDisplays[i];
        if (!each || each == holder) continue;
        LumenSelectPresentOps(each);
        LumenUpdateLayout(each);
    }
    LumenSelectPresentOps(holder);
    LumenUpdateLayout(holder);
}

// The result is read from fullScreenDisplay, which is set only after the primary and every open
// display's surface exist. A step that fails falls through to the layout update and gives 0.
static int EnterFullScreen(LumenDisplay* display, int viewW, int viewH) {
    if (viewW <= 0 || viewH <= 0) {
        // No frame buffer: there is nothing to show on a screen of its own.
        LumenUpdateLayout(display);
        return display == lumenState.fullScreenDisplay;
    }
    LumenDisplay* holder = lumenState.fullScreenDisplay;
    if (holder) {
        // Full screen passes to this display; the existing DirectDraw object is reused.
        if (holder != display) ShowWindow(holder->window, SW_RESTORE);
        // This path also runs when the holder enters again, for instance with a new view size: its
        // surface is dropped and made afresh. Clearing fullScreenDisplay first means a later
        // failure is reported as one.
        LumenDropSurface(holder);
        lumenState.fullScreenDisplay = nullptr;
        lumenState.backend = LumenBackendDibSection;
        BackOnDibSections(holder);
        LumenSelectPresentOps(display);
    } else if (lumenState.directDrawCreate && !lumenState.directDraw) {
        CreateDirectDraw(display->window);
    }

    ReleasePatternSurfaces();
    if (!lumenState.directDraw) {
        ReleasePrimary();
    } else if (!Succeeded(lumenState.directDraw->SetDisplayMode(viewW, viewH, 8))) {
        ReleasePrimary();
    } else {
        LumenSetShowState(display->window, SW_SHOWMAXIMIZED);
        // Validating the whole client area empties the update region, so UpdateWindow sends no
        // WM_PAINT while the surfaces are still missing.
        ValidateRect(display->window, nullptr);
        UpdateWindow(display->window);
        GdiFlush();
        if (CreateSurface(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0, &lumenState.primarySurface)) {
            // The back-end is shared by all displays, so each open one needs a surface of its own
            // frame size; the first failure ends the loop and the switch is not made.
            bool allMade = true;
            for (int i = 0; i < lumenState.openDisplayCount && allMade; i++) {
                LumenDisplay* each = lumenState.openDisplays[i];
                if (!each) continue;
                allMade = CreateSurface(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH,
                                        DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, each->width, each->height,
                                        &each->surface);
            }
            if (allMade) {
                lumenState.fullScreenDisplay = display;
                lumenState.backend = LumenBackendDirectDraw;
                LumenSelectPresentOps(display);
                // Each picture goes over into its surface.
                for (int i = 0; i < lumenState.openDisplayCount; i++) {
                    LumenDisplay* each = lumenState.openDisplays[i];
                    if (!each || !each->surface) continue;
                    HDC surfaceDC = nullptr;
                    if (!Succeeded(each->surface->GetDC(&surfaceDC))) continue;
                    // memoryDC still has the frame bitmap selected, which makes it the source of
                    // the copy. A display whose surface gives no DC is skipped and the others go
                    // on.
                    if (each->memoryDC) {
                        BitBlt(surfaceDC, 0, 0, each->width, each->height, each->memoryDC, 0, 0, SRCCOPY);
                    }
                    each->surface->ReleaseDC(surfaceDC);
                }
            }
            // The screen now has 8 bits per pixel, so the table is built again: entries 0-9 and
            // 246-255 take the system's static colours, which a deeper desktop would have left
            // alone.
            LumenBuildPalette(display->colorTable);
            if (display->ddPalette) display->ddPalette->Release();
            IDirectDrawPalette* palette = nullptr;
            if (!Succeeded(lumenState.directDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256,
                                                                lumenState.paletteWork.palPalEntry, &palette,
                                                                nullptr))) {
                palette = nullptr;
            }
            // The display keeps its own reference so that LumenSetScreen can change the entries
            // later; LumenDropSurface releases it.
            display->ddPalette = palette;
            if (palette) lumenState.primarySurface->SetPalette(palette);
        }
    }
    LumenUpdateLayout(display);
    return display == lumenState.fullScreenDisplay;
}

// A display that does not hold full screen only has its window set to normal. Otherwise the order
// matters: blank the screen, release the surfaces, release DirectDraw, then return the displays to
// their DIB sections.
static int LeaveFullScreen(LumenDisplay* display, int viewW, int viewH) {
    if (display == lumenState.fullScreenDisplay) {
        if (lumenState.primarySurface) {
            DDBLTFX fx;
            std::memset(&fx, 0, sizeof fx);
            fx.dwSize = sizeof(DDBLTFX);
            // On an 8-bit surface the fill colour is a palette index, so this paints entry 0 over
            // the view. DDBLT_WAIT retries while the blitter is busy.
            fx.dwFillColor = 0;
            RECT screen = {0, 0, viewW, viewH};
            lumenState.primarySurface->Blt(&screen, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        }
        ReleasePatternSurfaces();
        // Brings the surface GDI draws on to the front before the primary is released, so that the
        // desktop's windows are what is seen.
        if (lumenState.directDraw) lumenState.directDraw->FlipToGDISurface();
        ReleasePrimary();
        for (int i = 0; i < lumenState.openDisplayCount; i++) {
            if (lumenState.openDisplays[i]) LumenDropSurface(lumenState.openDisplays[i]);
        }
        LumenDropSurface(display);                                    // no longer in the list when it is being closed
        if (lumenState.directDraw) lumenState.directDraw->Release();  // the previous mode comes back
        lumenState.directDraw = nullptr;
        lumenState.backend = LumenBackendDibSection;
        BackOnDibSections(display);
        lumenState.fullScreenDisplay = nullptr;
    }
    LumenSetShowState(display->window, SW_SHOWNORMAL);
    LumenUpdateLayout(display);
    return display != lumenState.fullScreenDisplay;
}

// Mode 1 enters and any other value leaves. A view dimension of 0 falls back to the frame's, each
// on its own: viewWidth 0 with width 640 gives 640, even if viewHeight is set.
int LumenFullScreen(LumenDisplay* display, int mode) {
    if (!display || !display->window) return 0;
    const int viewW = display->viewWidth ? display->viewWidth : display->width;
    const int viewH = display->viewHeight ? display->viewHeight : display->height;
    if (mode == 1) return EnterFullScreen(display, viewW, viewH);
    return LeaveFullScreen(display, viewW, viewH);
}

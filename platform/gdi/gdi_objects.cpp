// GDI objects and device contexts: the handle table, stock objects, memory,
// window and screen DCs, selection with its ownership rules, GetObjectA and
// GetDeviceCaps.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_ddraw.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_wing.h"

// The module table finds DirectDrawCreate and the WinG calls by weak
// reference, which does not bring their files out of the library; naming
// them here does, as every program that draws links this file.
[[gnu::used]] static const void* const kLinkedExports[] = {
    (const void*)&DirectDrawCreate, (const void*)&WinGCreateDC, (const void*)&WinGRecommendDIBFormat,
    (const void*)&WinGCreateBitmap, (const void*)&WinGBitBlt,   (const void*)&WinGStretchBlt,
    (const void*)&CreateDIBSection};

namespace {

// Holds handles, not objects: the table owns the stock objects like the others, and GdiReset
// clears both together.
struct Stock {
    HGDIOBJ brush[6] = {};  // WHITE_BRUSH .. NULL_BRUSH
    HGDIOBJ palette = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;  // the 1 x 1 bitmap a new memory DC holds
};

// Objects are held by pointer, so a GdiObject* stays good while other entries are added and the
// map grows. It dies when its own entry is removed.
struct Table {
    std::unordered_map<uintptr_t, std::unique_ptr<GdiObject>> objects;
    // Because ids are not reused, a stale handle fails its lookup instead of naming a newer
    // object. Starting at 0x10000 also keeps null and small numbers from matching an entry.
    uintptr_t nextId = 0x10000;  // never reused, not even after a reset
    bool stockMade = false;
    Stock stock;
    int failBitmapIn = 0;
};
Table t;

// 512 MiB, the largest pixel store GdiNewBitmap will try to allocate.
const size_t kMaxPixelBytes = (size_t)512 << 20;

void MakeStock();

// The stock mark makes DeleteObject leave the object in place and keeps it out of GdiLiveObjects.
HGDIOBJ AddStock(std::unique_ptr<GdiObject> object) {
    object->stock = true;
    return GdiAdd(std::move(object));
}

void MakeStock() {
    if (t.stockMade) return;
    // The flag is set before the objects are made, so a lookup during the build returns here at
    // once instead of starting a second build.
    t.stockMade = true;
    const COLORREF brushColours[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                      RGB(0, 0, 0)};
    for (int i = 0; i < 6; ++i) {
        auto brush = std::make_unique<GdiBrush>();
        if (i < 5) brush->colour = brushColours[i];
        brush->hollow = i == NULL_BRUSH;
        t.stock.brush[i] = AddStock(std::move(brush));
    }
    auto palette = std::make_unique<GdiPalette>();
    for (int i = 0; i < 20; ++i) palette->entries.push_back(ScreenStaticColour(i));
    t.stock.palette = AddStock(std::move(palette));
    t.stock.font = AddStock(std::make_unique<GdiFont>());
    auto bitmap = std::make_unique<GdiBitmap>();
    bitmap->width = bitmap->height = 1;
    bitmap->bitsPerPixel = 1;
    // One pixel needs one bit, but the row takes two bytes, as the rows of device-dependent
    // bitmaps are padded to 16 bits.
    bitmap->stride = 2;
    bitmap->owned.assign(2, 0);
    bitmap->bits = bitmap->owned.data();
    bitmap->colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    t.stock.bitmap = AddStock(std::move(bitmap));
}

template <class T>
T* FindAs(HGDIOBJ handle, GdiKind kind) {
    // An unknown handle and one of the wrong kind both end as null with ERROR_INVALID_HANDLE, so
    // callers need only test the pointer. The kind check must come before the cast, which checks
    // nothing itself.
    GdiObject* o = GdiFind(handle);
    if (!o) return nullptr;
    if (o->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<T*>(o);
}

GdiDC* NewDC(DcKind kind, HDC* handle) {
    // The stock handles are read straight from t.stock below, without a lookup that would build
    // them, so they must exist by now.
    MakeStock();
    auto dc = std::make_unique<GdiDC>();
    dc->dcKind = kind;
    dc->palette = t.stock.palette;
    dc->brush = t.stock.brush[WHITE_BRUSH];
    dc->font = t.stock.font;
    if (kind == DcKind::Memory) dc->bitmap = t.stock.bitmap;
    GdiDC* raw = dc.get();
    *handle = (HDC)GdiAdd(std::move(dc));
    // Each object the new DC starts with counts as selected once, to balance the Deselect calls in
    // GdiDestroyDC. Window and screen DCs have no bitmap, hence the null test.
    for (HGDIOBJ o : {raw->palette, raw->brush, raw->font, (HGDIOBJ)raw->bitmap})
        if (o) GdiFind(o)->selections++;
    return raw;
}

// Undoes one selection: the count drops, and a bitmap becomes free for another DC. A null handle
// or an object that is already gone is ignored.
void Deselect(HGDIOBJ object) {
    if (!object) return;
    GdiObject* o = GdiFind(object);
    if (!o) return;
    o->selections--;
    if (o->kind == GdiKind::Bitmap) static_cast<GdiBitmap*>(o)->selectedInto = nullptr;
}

}  // namespace

// Reports and sets the last error but does not stop the call; the caller must still return its own
// failure value.
void GdiUnsupported(const char* call, const char* what, long value) {
    std::fprintf(stderr, "lanterna: %s: %s %ld (0x%lX) is not supported by this layer\n", call, what, value,
                 (unsigned long)value);
    SetLastError(ERROR_NOT_SUPPORTED);
}

// ---- Table -------------------------------------------------------------------

HGDIOBJ GdiAdd(std::unique_ptr<GdiObject> object) {
    // Takes ownership and never fails a lookup later unless the object is removed or the table
    // reset. Ids go up in steps of 16: 0x10000, 0x10010, 0x10020.
    uintptr_t id = t.nextId;
    t.nextId += 16;
    t.objects[id] = std::move(object);
    return (HGDIOBJ)id;
}

GdiObject* GdiFind(HGDIOBJ handle) {
    // Building the stock here means the first lookup after start or after GdiReset already finds a
    // complete table.
    MakeStock();
    auto it = t.objects.find((uintptr_t)handle);
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

GdiBitmap* GdiFindBitmap(HGDIOBJ handle) { return FindAs<GdiBitmap>(handle, GdiKind::Bitmap); }
GdiPalette* GdiFindPalette(HGDIOBJ handle) { return FindAs<GdiPalette>(handle, GdiKind::Palette); }
GdiBrush* GdiFindBrush(HGDIOBJ handle) { return FindAs<GdiBrush>(handle, GdiKind::Brush); }
GdiDC* GdiFindDC(HDC dc) { return FindAs<GdiDC>((HGDIOBJ)dc, GdiKind::DC); }

// Destroys the object without looking at its selection count, so callers check or undo selections
// first. Pointers to the object are dead afterwards.
void GdiRemove(HGDIOBJ handle) { t.objects.erase((uintptr_t)handle); }

int GdiLiveObjects(void) {
    int n = 0;
    for (auto& [id, o] : t.objects)
        if (!o->stock) ++n;
    return n;
}

// Every earlier handle stops resolving, those of stock objects included. The next lookup builds a
// new stock under new ids, because nextId is deliberately left alone.
void GdiReset(void) {
    t.objects.clear();
    t.stockMade = false;
    t.stock = Stock{};
    t.failBitmapIn = 0;
}

// With n = 3 the next two allocations succeed, the third fails, and later ones succeed again. Zero
// or a negative number cancels a pending failure.
void PlatformFailBitmapAllocation(int n) { t.failBitmapIn = n > 0 ? n : 0; }

bool GdiAllocationAllowed(void) {
    // Asking uses up one step of the countdown, so this is to be called once per allocation. A
    // counter at 0 means no failure is planned.
    if (t.failBitmapIn > 0 && --t.failBitmapIn == 0) return false;
    return true;
}

PixelView GdiBitmap::View() const {
    PixelView v;
    v.width = width;
    v.height = height;
    v.bitsPerPixel = bitsPerPixel;
    v.pitch = topDown ? stride : -stride;
    // In a bottom-up bitmap the top row is stored last. With height 3 and stride 8, top is bits +
    // 16, and the pitch of -8 leads to bits + 8 and then bits. The view borrows the pixels and the
    // colour table, so it must not outlive the bitmap or a change of that table's size.
    v.top = topDown ? bits : bits + (ptrdiff_t)(height - 1) * stride;
    if (!colours.empty()) {
        v.colours = colours.data();
        v.colourCount = (int)colours.size();
    }
    v.rawIndices = rawIndices;
    return v;
}

// The pixels start as zero and the colour table is left empty for the caller to fill. The stride
// is taken as given, so the caller must make it wide enough for width and depth. On failure the
// handle stays null and the last error tells why.
GdiBitmap* GdiNewBitmap(int width, int height, int bitsPerPixel, bool topDown, ptrdiff_t stride, HBITMAP* handle) {
    *handle = nullptr;
    if (width <= 0 || height <= 0 || stride <= 0 || (size_t)stride * (size_t)height > kMaxPixelBytes) {
        // A bad width or height is a parameter error; with both positive, the fault lies in the
        // stride or total size and is reported as lack of memory.
        SetLastError(width > 0 && height > 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // This comes after the size checks, so a rejected request does not use up a step of a planned
    // failure.
    if (!GdiAllocationAllowed()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto bitmap = std::make_unique<GdiBitmap>();
    try {
        bitmap->owned.assign((size_t)stride * height, 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->stride = stride;
    bitmap->topDown = topDown;
    bitmap->bits = bitmap->owned.data();
    GdiBitmap* raw = bitmap.get();
    *handle = GdiAdd(std::move(bitmap));
    return raw;
}

// ---- Stock objects and brushes -----------------------------------------------

HGDIOBJ GetStockObject(int object) {
    MakeStock();
    // The brush constants run from 0 to 5 and serve directly as positions in the array.
    if (object >= WHITE_BRUSH && object <= NULL_BRUSH) return t.stock.brush[object];
    if (object == DEFAULT_PALETTE) return t.stock.palette;
    if (object == SYSTEM_FONT) return t.stock.font;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    // A set high byte marks a palette index or palette-relative colour, as PALETTEINDEX and
    // PALETTERGB produce; brushes here hold plain RGB.
    if (colour >> 24) {
        GdiUnsupported("CreateSolidBrush", "palette-relative colour", (long)colour);
        return nullptr;
    }
    auto brush = std::make_unique<GdiBrush>();
    brush->colour = colour;
    return GdiAdd(std::move(brush));
}

// ---- Device contexts -----------------------------------------------------------

HDC GdiCreateMemoryDC(void) {
    HDC handle;
    NewDC(DcKind::Memory, &handle);
    return handle;
}

HDC CreateCompatibleDC(HDC dc) {
    // The given DC is only checked, and nothing is taken over from it. Null is allowed and gives
    // the same kind of DC.
    if (dc && !GdiFindDC(dc)) return nullptr;
    return GdiCreateMemoryDC();
}

void GdiDestroyDC(HDC handle) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return;
    // Deselecting comes before removal so that the objects the DC held can be deleted afterwards;
    // they are not destroyed with it. The kind of DC is not checked here, which is left to
    // DeleteDC and DesktopReleaseWindowDC.
    Deselect(dc->bitmap);
    Deselect(dc->palette);
    Deselect(dc->brush);
    Deselect(dc->font);
    GdiRemove((HGDIOBJ)handle);
}

BOOL DeleteDC(HDC handle) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return FALSE;
    if (dc->dcKind != DcKind::Memory || dc->surfaceDC) {
        // Window and screen DCs go back with ReleaseDC, surface DCs with the surface's ReleaseDC.
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    GdiDestroyDC(handle);
    return TRUE;
}

HDC DesktopCreateWindowDC(HWND window) {
    RECT client;
    // The rectangle serves only to prove that the window exists. Its position is read again by
    // GdiResolveTarget for every drawing call, so a DC keeps working after its window moves.
    if (window && !DesktopClientArea(window, &client)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HDC handle;
    GdiDC* dc = NewDC(window ? DcKind::Window : DcKind::Screen, &handle);
    dc->window = window;
    return handle;
}

bool DesktopReleaseWindowDC(HDC handle) {
    GdiDC* dc = GdiFindDC(handle);
    // Memory and surface DCs are turned down and stay alive, the reverse of the test in DeleteDC.
    if (!dc || dc->dcKind == DcKind::Memory || dc->surfaceDC) return false;
    GdiDestroyDC(handle);
    return true;
}

HWND DesktopWindowOfDC(HDC handle) {
    GdiObject* o = GdiFind((HGDIOBJ)handle);
    if (!o || o->kind != GdiKind::DC) return nullptr;
    GdiDC* dc = static_cast<GdiDC*>(o);
    return dc->dcKind == DcKind::Window ? dc->window : nullptr;
}

// The origin is what a caller adds to logical coordinates to reach view coordinates; the clip is
// already in view coordinates. The target may be partly filled when this returns false, so it is
// to be used only on true.
bool GdiResolveTarget(HDC handle, DrawTarget* target) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return false;
    if (dc->dcKind == DcKind::Memory) {
        GdiBitmap* bitmap = GdiFindBitmap(dc->bitmap);
        if (!bitmap) return false;
        target->view = bitmap->View();
        target->clip = RECT{0, 0, bitmap->width, bitmap->height};
        target->origin = POINT{0, 0};
        target->screen = false;
        return true;
    }
    target->view = ScreenPixels();
    target->screen = true;
    RECT screen{0, 0, target->view.width, target->view.height};
    if (dc->dcKind == DcKind::Screen) {
        target->clip = screen;
        target->origin = POINT{0, 0};
        return true;
    }
    RECT client;
    if (!DesktopClientArea(dc->window, &client)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The origin keeps the real client corner even off screen. A client area from (-20, 30) to
    // (300, 230) on a 640 x 480 screen has origin (-20, 30) and clip (0, 30, 300, 230).
    target->origin = POINT{client.left, client.top};
    if (!DesktopWindowVisible(dc->window)) {
        target->clip = RECT{0, 0, 0, 0};  // a hidden window shows nothing of what is drawn
        return true;
    }
    // For a window wholly off screen this comes out inverted, with left not below right, so users
    // of the clip must treat that as empty.
    target->clip = RECT{std::max(client.left, screen.left), std::max(client.top, screen.top),
                        std::min(client.right, screen.right), std::min(client.bottom, screen.bottom)};
    return true;
}

void GdiTouched(const DrawTarget& target, const RECT& changed) {
    // Drawing into a memory bitmap changes nothing on the desktop, so it is not reported. The
    // changed rectangle is in view coordinates and may reach past the clip.
    if (!target.screen) return;
    RECT r{std::max(changed.left, target.clip.left), std::max(changed.top, target.clip.top),
           std::min(changed.right, target.clip.right), std::min(changed.bottom, target.clip.bottom)};
    if (r.left < r.right && r.top < r.bottom) DesktopMarkDirty(r);
}

// ---- Selection and deletion ----------------------------------------------------

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return nullptr;
    GdiObject* o = GdiFind(object);
    if (!o) return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case GdiKind::Bitmap: {
        if (dc->dcKind != DcKind::Memory) {  // only memory DCs hold bitmaps
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        GdiBitmap* bitmap = static_cast<GdiBitmap*>(o);
        // The bitmap is already in this DC, so it is its own predecessor, and no count changes.
        if (bitmap->selectedInto == handle) return object;
        if (bitmap->selectedInto) {  // a bitmap lives in one DC at a time
            SetLastError(ERROR_BUSY);
            return nullptr;
        }
        slot = &dc->bitmap;
        break;
    }
    case GdiKind::Brush:
        slot = &dc->brush;
        break;
    case GdiKind::Font:
        slot = &dc->font;
        break;
    case GdiKind::Palette:  // palettes go in with SelectPalette
    case GdiKind::DC:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGDIOBJ previous = *slot;
    // Selecting the same object again must not pass through Deselect and the count below; the
    // checks above have all been made, so from here on the call cannot fail.
    if (previous == object) return previous;
    Deselect(previous);
    *slot = object;
    o->selections++;
    // A stock bitmap gets no owner, since many memory DCs hold it at once; the one-DC rule applies
    // to the others.
    if (o->kind == GdiKind::Bitmap && !o->stock) static_cast<GdiBitmap*>(o)->selectedInto = handle;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiObject* o = GdiFind(object);
    if (!o) return FALSE;
    if (o->kind == GdiKind::DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Stock objects report success but stay, so programs may delete what GetStockObject gave them.
    if (o->stock) return TRUE;
    if (o->selections > 0) {  // still selected into a DC: it stays
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // The screen is told while the handle still resolves, before GdiRemove destroys the palette.
    if (o->kind == GdiKind::Palette) ScreenForgetPalette(object);
    GdiRemove(object);
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
    GdiObject* o = GdiFind(object);
    if (!o) return 0;
    if (o->kind == GdiKind::Bitmap) {
        // A null buffer asks for the size needed. Otherwise a larger buffer is accepted, and just
        // the BITMAP part of it is written.
        if (!out) return (int)sizeof(BITMAP);
        if (size < (int)sizeof(BITMAP)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const GdiBitmap* b = static_cast<GdiBitmap*>(o);
        BITMAP info{};
        info.bmType = 0;
        info.bmWidth = b->width;
        info.bmHeight = b->height;
        info.bmWidthBytes = (LONG)b->stride;
        info.bmPlanes = 1;
        info.bmBitsPixel = (WORD)b->bitsPerPixel;
        // The pixel address is given out for DIB sections alone; for other bitmaps the field is
        // null.
        info.bmBits = b->dibSection ? b->bits : nullptr;
        std::memcpy(out, &info, sizeof info);
        return (int)sizeof(BITMAP);
    }
    if (o->kind == GdiKind::Palette) {
        if (!out) return (int)sizeof(WORD);
        if (size < (int)sizeof(WORD)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // For a palette the answer is its number of entries as a 16-bit value, not the entries
        // themselves.
        WORD count = (WORD) static_cast<GdiPalette*>(o)->entries.size();
        std::memcpy(out, &count, sizeof count);
        return (int)sizeof(WORD);
    }
    GdiUnsupported("GetObjectA", "describing a brush or font, object kind", (long)o->kind);
    return 0;
}

int GetDeviceCaps(HDC handle, int index) {
    // The handle is only checked: the answers describe the desktop, also for a memory DC holding a
    // bitmap of another depth.
    if (!GdiFindDC(handle)) return 0;
    int width, height, bits;
    DesktopScreenSize(&width, &height, &bits);
    switch (index) {
    case HORZRES:
        return width;
    case VERTRES:
        return height;
    case BITSPIXEL:
        return bits;
    case PLANES:
        return 1;
    case RASTERCAPS:
        // Palette support is announced only at 8 bits, in step with SIZEPALETTE, which is 256
        // there and 0 at other depths.
        return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | (bits == 8 ? RC_PALETTE : 0);
    case SIZEPALETTE:
        return bits == 8 ? 256 : 0;
    case NUMRESERVED:
        return 20;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

BOOL GdiFlush(void) { return TRUE; }  // every call draws at once; nothing is batched

int SetStretchBltMode(HDC handle, int mode) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return 0;
    // The valid modes run from 1 to 4, so the 0 returned on failure cannot be confused with a mode
    // set here. StretchBlt reads the stored mode to decide which scalings it accepts.
    if (mode < BLACKONWHITE || mode > HALFTONE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC handle) {
    GdiDC* dc = GdiFindDC(handle);
    return dc ? dc->stretchMode : 0;
}

// ---- Text state ------------------------------------------------------------------

namespace {
// Puts a new value into a DC's field and hands back the old one.
template <class T>
T Exchange(HDC handle, T GdiDC::*field, T value, T failure) {
    // The value is stored unchecked, so a setter with a limited range, such as SetBkMode, does its
    // own test instead of coming through here.
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return failure;
    T previous = dc->*field;
    dc->*field = value;
    return previous;
}
}  // namespace

COLORREF SetTextColor(HDC handle, COLORREF colour) {
    return Exchange(handle, &GdiDC::textColour, colour, (COLORREF)CLR_INVALID);
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
    return Exchange(handle, &GdiDC::bkColour, colour, (COLORREF)CLR_INVALID);
}

int SetBkMode(HDC handle, int mode) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return 0;
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

BOOL TextOutA(HDC handle, int x, int y, const char* text, int length) {
    GdiDC* dc = GdiFindDC(handle);
    if (!dc) return FALSE;
    // A null text is accepted when the length is 0; otherwise length characters are passed on,
    // with no need for a closing zero here.
    if (length < 0 || (length > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawTarget target;
    // The target is worked out anew for each call, so text follows a window that was moved or
    // hidden since the DC was made.
    if (!GdiResolveTarget(handle, &target)) return FALSE;
    return TextDraw(*dc, target, x, y, text, length) ? TRUE : FALSE;
}

// DirectDraw over the desktop's screen: exclusive full-screen mode with a
// display mode of its own, the primary surface (the screen itself), off-screen
// surfaces in memory of the screen's pixel size, and screen palettes. Surfaces
// are lost on every mode switch and when a test says so; Restore brings them
// back empty unless the mode they were made in is gone.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_ddraw.h"
#include "platform/win32/win32_kernel.h"

namespace {

// Implements the DirectDraw interfaces over the desktop's screen pixels and GDI. A program creates
// a DDraw object, gives it a cooperative level, may then switch the mode if it is exclusive, and
// makes surfaces and palettes from it. Drawing goes through a PixelView of either the screen or
// the surface's own memory, and changes to the primary surface by Unlock and the blits are
// reported to the desktop as dirty rectangles. Objects are reference counted and also listed in
// one registry, which lets surfaces be marked lost together and everything be deleted on reset.
struct DDraw;
struct DDSurface;
struct DDPalette;

const int kMaxSide = 8192;

// The lists hold plain pointers and no references: each object takes itself out in its final
// Release, and DirectDrawReset deletes whatever is still listed.
struct Registry {
    std::vector<DDraw*> objects;
    std::vector<DDSurface*> surfaces;  // every live surface and palette, also those that outlived their object
    std::vector<DDPalette*> palettes;
    // At most one object holds exclusive mode, and SetDisplayMode works only for that one. It is
    // cleared when the holder goes back to normal level or is destroyed.
    DDraw* exclusive = nullptr;
    // While set, Restore answers DDERR_WRONGMODE to every lost surface, even when the screen mode
    // has not changed.
    bool stayLost = false;
};
Registry r;

// The creator holds the first reference and each surface showing the palette holds another, so a
// program may release its own and the surface still has its colours.
struct DDPalette final : IDirectDrawPalette {
    DDraw* owner = nullptr;
    int refs = 1;
    bool allow256 = false;
    PALETTEENTRY entries[256] = {};
    std::vector<DDSurface*> attached;  // surfaces that show it

    ULONG Release() override;
    HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* in) override;
    HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* out) override;
    void AddRef() { ++refs; }
    ~DDPalette() override = default;
};

// A primary surface leaves memory empty and draws on the screen, while an off-screen one owns its
// pixels. A lock and a device context exclude each other: Lock refuses while dc is set, and GetDC
// refuses while locked is set.
struct DDSurface final : IDirectDrawSurface {
    DDraw* owner = nullptr;
    int refs = 1;
    bool primary = false;
    // Taken from the screen's storage when the surface is made. The drawing code knows two cases:
    // 8 means one index byte per pixel, anything else is filled as four bytes with the colour in
    // the low 24 bits.
    int width = 0, height = 0, bits = 8;
    std::vector<uint8_t> memory;  // off-screen pixels, top row first
    ptrdiff_t pitch = 0;
    // Set once at creation and never renewed, so a surface from an earlier mode stays lost for
    // good and has to be released and made again.
    unsigned serial = 0;  // the screen mode it was made in
    // The kind of loss that Restore can undo, unlike a changed serial.
    bool lostFlag = false;
    bool locked = false;
    HDC dc = nullptr;
    HBITMAP alias = nullptr;  // the GDI bitmap over the memory while a DC is out
    DDPalette* palette = nullptr;
    bool hasKey = false;
    DDCOLORKEY key{};

    bool Lost() const { return lostFlag || serial != ScreenModeSerial(); }
    PixelView View();
    void Describe(DDSURFACEDESC* desc);
    HRESULT Usable(bool forWriting);

    ULONG Release() override;
    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) override;
    HRESULT Unlock(void* pixels) override;
    HRESULT Restore() override;
    HRESULT IsLost() override;
    HRESULT Blt(RECT* dstRect, IDirectDrawSurface* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) override;
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* srcRect, DWORD flags) override;
    HRESULT GetBltStatus(DWORD flags) override;
    HRESULT GetDC(HDC* out) override;
    HRESULT ReleaseDC(HDC given) override;
    HRESULT SetPalette(IDirectDrawPalette* given) override;
    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* given) override;
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override;
    void DropDC();
    void ShowPalette();
    ~DDSurface() override = default;
};

// The surface and palette lists hold no references. They exist so that Forget can cut the owner
// pointers when this object goes first.
struct DDraw final : IDirectDraw {
    int refs = 1;
    HWND window = nullptr;
    DWORD level = 0;  // 0: no cooperative level yet
    bool modeChanged = false;
    // The mode found before this object's first switch, meaningful only while modeChanged is true.
    int oldWidth = 0, oldHeight = 0, oldBits = 0;
    DDSurface* primary = nullptr;
    std::vector<DDSurface*> surfaces;
    std::vector<DDPalette*> palettes;

    ULONG Release() override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) override;
    HRESULT RestoreDisplayMode() override;
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer) override;
    HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out, void* outer) override;
    HRESULT FlipToGDISurface() override;
    void Forget();
    ~DDraw() override = default;
};

// Removes every occurrence of the item and does nothing when it is not in the list.
template <class T>
void Erase(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

int ScreenStorageBits() { return ScreenPixels().bitsPerPixel; }

// Says on standard error what was asked that this DirectDraw does not do.
HRESULT Unsupported(const char* call, const char* what, long value) {
    std::fprintf(stderr, "lanterna: DirectDraw %s: %s 0x%lX is not supported by this layer\n", call, what,
                 (unsigned long)value);
    return DDERR_UNSUPPORTED;
}

// ---- Palette -----------------------------------------------------------------

ULONG DDPalette::Release() {
    // Surfaces hold references of their own, so the attached list is normally empty by the time
    // the count reaches zero. The loop clears any pointer still left, so that no surface keeps one
    // to a deleted palette.
    if (--refs > 0) return (ULONG)refs;
    for (DDSurface* s : attached) s->palette = nullptr;
    if (owner) Erase(owner->palettes, this);
    Erase(r.palettes, this);
    delete this;
    return 0;
}

HRESULT DDPalette::SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* in) {
    if (!owner) return DDERR_INVALIDOBJECT;
    // start is tested first because 256 - start is unsigned and would wrap for a larger start.
    // With start 250, a count of 6 passes and 7 fails.
    if (flags != 0 || !in || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    for (DWORD i = 0; i < count; ++i) {
        DWORD n = start + i;
        if (!allow256 && (n == 0 || n == 255)) continue;  // black and white stay unless all 256 are allowed
        entries[n] = PALETTEENTRY{in[i].peRed, in[i].peGreen, in[i].peBlue, 0};
    }
    // Only a primary surface that is not lost passes the change on to the screen; for the others
    // ShowPalette does nothing.
    for (DDSurface* s : attached) s->ShowPalette();
    return DD_OK;
}

HRESULT DDPalette::GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* out) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (flags != 0 || !out || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    std::copy(entries + start, entries + start + count, out);
    return DD_OK;
}

// ---- Surface -----------------------------------------------------------------

PixelView DDSurface::View() {
    // The screen is asked anew on each call, so no pointer to its pixels is kept across a mode
    // switch.
    if (primary) return ScreenPixels();
    PixelView v;
    v.width = width;
    v.height = height;
    v.bitsPerPixel = bits;
    v.top = memory.data();
    v.pitch = pitch;
    v.rawIndices = bits == 8;
    return v;
}

// Clears the caller's structure, dwSize included, so callers must check dwSize before calling
// this.
void DDSurface::Describe(DDSURFACEDESC* desc) {
    std::memset(desc, 0, sizeof *desc);
    desc->dwSize = sizeof(DDSURFACEDESC);
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = (DWORD)width;
    desc->dwHeight = (DWORD)height;
    desc->lPitch = (LONG)pitch;
    // The pixel format is filled in as plain 32-bit words: word 0 is its size, 1 the flags, 3 the
    // bit count and 4 to 6 the red, green and blue masks.
    desc->ddpfPixelFormat[0] = 32;
    desc->ddpfPixelFormat[1] = bits == 8 ? DDPF_PALETTEINDEXED8 : DDPF_RGB;
    desc->ddpfPixelFormat[3] = (DWORD)bits;
    if (bits != 8) {
        desc->ddpfPixelFormat[4] = 0xFF0000;
        desc->ddpfPixelFormat[5] = 0x00FF00;
        desc->ddpfPixelFormat[6] = 0x0000FF;
    }
    if (hasKey) {
        desc->dwFlags |= DDSD_CKSRCBLT;
        desc->ddckCKSrcBlt = key;
    }
    desc->ddsCaps.dwCaps = primary ? DDSCAPS_PRIMARYSURFACE : DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
}

// The order decides which error is seen: an orphaned surface reports that before loss, and a lost
// one reports loss even while it is locked.
HRESULT DDSurface::Usable(bool forWriting) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (Lost()) return DDERR_SURFACELOST;
    if (locked || dc) return DDERR_SURFACEBUSY;
    return DD_OK;
}

// Sends all 256 entries to the screen, and is called whenever they may be out of date: after a new
// palette, changed entries or a restore.
void DDSurface::ShowPalette() {
    if (primary && palette && !Lost()) ScreenSetHardwareEntries(0, 256, palette->entries);
}

void DDSurface::DropDC() {
    if (!dc) return;
    // The context goes before the bitmap, which is still selected into it. A primary surface has
    // no alias.
    GdiDestroyDC(dc);
    if (alias) GdiRemove(alias);
    dc = nullptr;
    alias = nullptr;
}

ULONG DDSurface::Release() {
    if (--refs > 0) return (ULONG)refs;
    // The context's bitmap points into this surface's memory, so it must be gone before the
    // surface is deleted.
    DropDC();
    if (palette) {
        // Leaving the list comes first, since the Release that follows may delete the palette, and
        // a palette that lives on must not list a deleted surface.
        Erase(palette->attached, this);
        palette->Release();
    }
    if (owner) {
        Erase(owner->surfaces, this);
        // Clearing this lets CreateSurface make a new primary surface.
        if (owner->primary == this) owner->primary = nullptr;
    }
    Erase(r.surfaces, this);
    delete this;
    return 0;
}

HRESULT DDSurface::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) {
    if (rect) return Unsupported("Lock", "a rectangle (whole surfaces only) at", (long)(uintptr_t)rect);
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    // DDLOCK_WAIT is accepted but nothing waits: a busy surface fails at once with
    // DDERR_SURFACEBUSY.
    if (flags & ~(DWORD)DDLOCK_WAIT) return Unsupported("Lock", "flags", (long)flags);
    HRESULT usable = Usable(true);
    if (usable != DD_OK) return usable;
    Describe(desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = View().top;
    // From here until Unlock, blits to or from this surface and GetDC are refused.
    locked = true;
    return DD_OK;
}

// Loss is not tested, so a surface lost while locked can still be unlocked. The pixels argument is
// ignored because only whole surfaces are locked.
HRESULT DDSurface::Unlock(void* pixels) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (!locked) return DDERR_NOTLOCKED;
    locked = false;
    // What the caller wrote through the pointer is unknown, so the whole screen area is marked.
    if (primary) DesktopMarkDirty(RECT{0, 0, width, height});
    return DD_OK;
}

HRESULT DDSurface::Restore() {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (!Lost()) return DD_OK;
    // Loss by flag can be undone here, but a surface from another mode no longer fits the screen
    // and is refused.
    if (r.stayLost || serial != ScreenModeSerial()) return DDERR_WRONGMODE;
    lostFlag = false;
    std::fill(memory.begin(), memory.end(), 0);  // what the lost memory held is gone
    // The primary surface skipped palette updates while it was lost, so the colours are sent again
    // now.
    ShowPalette();
    return DD_OK;
}

HRESULT DDSurface::IsLost() {
    if (!owner) return DDERR_INVALIDOBJECT;
    return Lost() ? DDERR_SURFACELOST : DD_OK;
}

// A rectangle of a surface given by the caller: null is the whole surface.
bool TakeRect(const RECT* given, int width, int height, RECT* out) {
    *out = given ? *given : RECT{0, 0, width, height};
    // An empty rectangle passes and only an inverted one fails: {10, 0, 5, 8} is refused. The
    // edges may lie outside the surface, so callers have to clip.
    return out->left <= out->right && out->top <= out->bottom;
}

// Fills a rectangle or copies one with stretching. Only one of the two happens: with
// DDBLT_COLORFILL the source arguments are ignored.
HRESULT DDSurface::Blt(RECT* dstRect, IDirectDrawSurface* srcIn, RECT* srcRect, DWORD flags, DDBLTFX* fx) {
    if (flags & ~(DWORD)(DDBLT_COLORFILL | DDBLT_WAIT)) return Unsupported("Blt", "flags", (long)flags);
    HRESULT usable = Usable(true);
    if (usable != DD_OK) return usable;
    RECT d;
    if (!TakeRect(dstRect, width, height, &d)) return DDERR_INVALIDRECT;
    PixelView view = View();
    // The clip only limits which pixels are written, while the copy below still gets the full
    // rectangle. For a destination from -10 to 90 the clip starts at 0, but the width passed on is
    // 100, so the scale does not change.
    RECT clip{std::max<LONG>(d.left, 0), std::max<LONG>(d.top, 0), std::min<LONG>(d.right, width),
              std::min<LONG>(d.bottom, height)};
    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
        if (clip.left < clip.right && clip.top < clip.bottom) {
            for (int y = clip.top; y < clip.bottom; ++y) {
                uint8_t* row = view.Row(y);
                if (bits == 8) {
                    std::memset(row + clip.left, (int)(fx->dwFillColor & 0xFF), clip.right - clip.left);
                } else {
                    // The top byte of a four-byte pixel is written as 0, the same byte BltFast
                    // leaves out when it compares colour keys.
                    DWORD pixel = fx->dwFillColor & 0xFFFFFF;
                    for (int x = clip.left; x < clip.right; ++x) std::memcpy(row + 4 * x, &pixel, 4);
                }
            }
        }
    } else {
        DDSurface* src = static_cast<DDSurface*>(srcIn);
        if (!src) return DDERR_INVALIDPARAMS;
        // When a surface is copied onto itself, the check above has already covered it.
        if (src != this) {
            HRESULT from = src->Usable(false);
            if (from != DD_OK) return from;
        }
        if (src->bits != bits) return Unsupported("Blt", "converting between pixel formats, bits", src->bits);
        RECT s;
        if (!TakeRect(srcRect, src->width, src->height, &s)) return DDERR_INVALIDRECT;
        BlitPixels(view, clip, d.left, d.top, d.right - d.left, d.bottom - d.top, src->View(), s.left, s.top,
                   s.right - s.left, s.bottom - s.top);
    }
    if (primary) DesktopMarkDirty(clip);
    return DD_OK;
}

// Copies without stretching, so the source rectangle's size is also the size drawn at x, y. Parts
// outside either surface are cut off rather than refused.
HRESULT DDSurface::BltFast(DWORD x, DWORD y, IDirectDrawSurface* srcIn, RECT* srcRect, DWORD flags) {
    if (flags & ~(DWORD)(DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)) return Unsupported("BltFast", "flags", (long)flags);
    HRESULT usable = Usable(true);
    if (usable != DD_OK) return usable;
    DDSurface* src = static_cast<DDSurface*>(srcIn);
    if (!src) return DDERR_INVALIDPARAMS;
    if (src != this) {
        HRESULT from = src->Usable(false);
        if (from != DD_OK) return from;
    }
    if (src->bits != bits) return Unsupported("BltFast", "converting between pixel formats, bits", src->bits);
    bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0;
    if (keyed && !src->hasKey) return DDERR_NOCOLORKEY;
    RECT s;
    if (!TakeRect(srcRect, src->width, src->height, &s) || x > (DWORD)kMaxSide || y > (DWORD)kMaxSide)
        return DDERR_INVALIDRECT;
    // Clip the source to its surface, then the destination to this one.
    int dx = (int)x, dy = (int)y;
    // Cutting the source on the left moves the destination right by the same amount: with left -3
    // and x 10, dx becomes 13. dx must be changed before left is zeroed. The next line does the
    // same for the top.
    if (s.left < 0) dx -= s.left, s.left = 0;
    if (s.top < 0) dy -= s.top, s.top = 0;
    s.right = std::min<LONG>(s.right, src->width);
    s.bottom = std::min<LONG>(s.bottom, src->height);
    // dx and dy cannot be negative, so only the right and bottom edges need cutting. A source 100
    // wide at x 600 on a 640 surface is drawn 40 wide.
    int w = std::min<int>(s.right - s.left, width - dx), h = std::min<int>(s.bottom - s.top, height - dy);
    // Nothing visible counts as success, not as an error.
    if (w <= 0 || h <= 0) return DD_OK;
    PixelView from = src->View(), to = View();
    int bytes = bits / 8;  // rows copied out first: a blit within one surface reads what was there before
    std::vector<uint8_t> rows((size_t)w * bytes * h);
    for (int j = 0; j < h; ++j)
        std::memcpy(rows.data() + (size_t)j * w * bytes, from.Row(s.top + j) + s.left * bytes, (size_t)w * bytes);
    for (int j = 0; j < h; ++j) {
        const uint8_t* in = rows.data() + (size_t)j * w * bytes;
        uint8_t* out = to.Row(dy + j) + dx * bytes;
        if (!keyed) {
            std::memcpy(out, in, (size_t)w * bytes);
            continue;
        }
        for (int i = 0; i < w; ++i) {
            DWORD value = 0;
            std::memcpy(&value, in + i * bytes, bytes);
            // Only the 24 colour bits take part in the key test, so whatever lies in the top byte
            // cannot make a pixel miss the key.
            if (bytes == 4) value &= 0xFFFFFF;
            // Both ends of the key range are included, so equal low and high values mean one
            // colour. Matching pixels are skipped and the destination shows through.
            if (value >= src->key.dwColorSpaceLowValue && value <= src->key.dwColorSpaceHighValue) continue;
            std::memcpy(out + i * bytes, in + i * bytes, bytes);
        }
    }
    if (primary) DesktopMarkDirty(RECT{dx, dy, dx + w, dy + h});
    return DD_OK;
}

HRESULT DDSurface::GetBltStatus(DWORD flags) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (flags != DDGBS_CANBLT && flags != DDGBS_ISBLTDONE) return DDERR_INVALIDPARAMS;
    return Lost() ? DDERR_SURFACELOST : DD_OK;  // every blit is done when it returns
}

HRESULT DDSurface::GetDC(HDC* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!owner) return DDERR_INVALIDOBJECT;
    // These tests stand here instead of a call to Usable because a second GetDC has an error of
    // its own, distinct from a locked surface.
    if (Lost()) return DDERR_SURFACELOST;
    if (dc) return DDERR_DCALREADYCREATED;
    if (locked) return DDERR_SURFACEBUSY;
    if (primary) {
        // The primary surface needs no bitmap of its own, as this context draws on the screen
        // directly.
        dc = DesktopCreateWindowDC(nullptr);
    } else {
        // The bitmap describes the surface's own memory and copies nothing, so GDI drawing lands
        // in the same bytes that Lock and the blits use. This relies on memory never being resized
        // after creation.
        auto bitmap = std::make_unique<GdiBitmap>();
        bitmap->width = width;
        bitmap->height = height;
        bitmap->bitsPerPixel = bits;
        bitmap->stride = pitch;
        bitmap->topDown = true;
        bitmap->borrowed = true;
        bitmap->bits = memory.data();
        bitmap->rawIndices = bits == 8;
        alias = GdiAdd(std::move(bitmap));
        dc = GdiCreateMemoryDC();
        SelectObject(dc, alias);
    }
    if (!dc) return DDERR_GENERIC;
    if (GdiDC* made = GdiFindDC(dc)) made->surfaceDC = true;
    *out = dc;
    return DD_OK;
}

HRESULT DDSurface::ReleaseDC(HDC given) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (!dc) return DDERR_NODC;
    // Only the handle GetDC gave out is accepted. A lost surface can still give its context back,
    // since loss is not tested.
    if (given != dc) return DDERR_INVALIDPARAMS;
    DropDC();
    return DD_OK;
}

// Null takes the current palette off. Each attached surface owns one reference to its palette, and
// its entry in the attached list is added and removed together with that reference.
HRESULT DDSurface::SetPalette(IDirectDrawPalette* givenIn) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (Lost()) return DDERR_SURFACELOST;
    DDPalette* given = static_cast<DDPalette*>(givenIn);
    if (given && bits != 8) return Unsupported("SetPalette", "a palette on a surface of bits", bits);
    // Setting the same palette again changes no count, so repeated calls cannot pile up
    // references.
    if (given == palette) return DD_OK;
    // The new palette is counted before the old one is released, which may delete the old one.
    if (given) given->AddRef();
    if (palette) {
        Erase(palette->attached, this);
        palette->Release();
    }
    palette = given;
    if (palette) palette->attached.push_back(this);
    ShowPalette();
    return DD_OK;
}

HRESULT DDSurface::SetColorKey(DWORD flags, DDCOLORKEY* given) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (flags != DDCKEY_SRCBLT) return Unsupported("SetColorKey", "key kind (source blit keys only)", (long)flags);
    // Null removes the key, after which a keyed BltFast from this surface fails with
    // DDERR_NOCOLORKEY. The old key value stays but is not read.
    hasKey = given != nullptr;
    if (given) key = *given;
    return DD_OK;
}

HRESULT DDSurface::GetSurfaceDesc(DDSURFACEDESC* desc) {
    if (!owner) return DDERR_INVALIDOBJECT;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    Describe(desc);
    return DD_OK;
}

// ---- DirectDraw --------------------------------------------------------------

void DDraw::Forget() {
    // Surfaces and palettes that outlive their DirectDraw object only answer DDERR_INVALIDOBJECT.
    for (DDSurface* s : surfaces) {
        // An open context is taken away now, because ReleaseDC will refuse a surface that has no
        // owner.
        s->DropDC();
        // The surfaces themselves live on until their holders release them, and they stay in the
        // registry so that a reset still finds them.
        s->owner = nullptr;
    }
    for (DDPalette* p : palettes) p->owner = nullptr;
    surfaces.clear();
    palettes.clear();
    primary = nullptr;
    if (r.exclusive == this) r.exclusive = nullptr;
    Erase(r.objects, this);
}

ULONG DDraw::Release() {
    if (--refs > 0) return (ULONG)refs;
    // A program that ends without calling RestoreDisplayMode still gets its old mode back here.
    RestoreDisplayMode();
    Forget();
    delete this;
    return 0;
}

HRESULT DDraw::SetCooperativeLevel(HWND givenWindow, DWORD flags) {
    const DWORD known = DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_NORMAL;
    if (flags & ~known) return Unsupported("SetCooperativeLevel", "flags", (long)flags);
    bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    bool normal = (flags & DDSCL_NORMAL) != 0;
    // Full-screen and exclusive must come together, and exactly one of exclusive and normal must
    // be given. That leaves two valid values: both first flags, or DDSCL_NORMAL alone.
    if (exclusive != ((flags & DDSCL_FULLSCREEN) != 0) || exclusive == normal) return DDERR_INVALIDPARAMS;
    RECT client;
    if (!givenWindow || !DesktopClientArea(givenWindow, &client)) return DDERR_INVALIDPARAMS;  // needs a window
    // Asking again by the object that already holds exclusive mode is allowed; only another object
    // is turned away.
    if (exclusive && r.exclusive && r.exclusive != this) return DDERR_EXCLUSIVEMODEALREADYSET;
    window = givenWindow;
    level = flags;
    if (exclusive)
        r.exclusive = this;
    else if (r.exclusive == this)
        r.exclusive = nullptr;
    return DD_OK;
}

HRESULT DDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) {
    if (r.exclusive != this) return DDERR_NOEXCLUSIVEMODE;
    if (width < 1 || height < 1 || width > (DWORD)kMaxSide || height > (DWORD)kMaxSide ||
        (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return DDERR_INVALIDMODE;
    // Only the first switch records the old mode: after going to 640 x 480 and then 800 x 600, a
    // restore returns to the desktop's mode and not to 640 x 480.
    if (!modeChanged) {
        DesktopScreenSize(&oldWidth, &oldHeight, &oldBits);
        modeChanged = true;
    }
    DesktopSetMode((int)width, (int)height, (int)bitsPerPixel);
    return DD_OK;
}

HRESULT DDraw::RestoreDisplayMode() {
    if (modeChanged) DesktopSetMode(oldWidth, oldHeight, oldBits);
    // A second call, or the one made by Release, then does nothing until the mode is switched
    // again.
    modeChanged = false;
    return DD_OK;
}

HRESULT DDraw::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer || !desc || desc->dwSize != sizeof(DDSURFACEDESC) || !(desc->dwFlags & DDSD_CAPS))
        return DDERR_INVALIDPARAMS;
    if (!level) return DDERR_NOCOOPERATIVELEVELSET;
    const DWORD knownCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY |
                            DDSCAPS_VIDEOMEMORY;
    const DWORD knownFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    // No flipping chains, pixel formats of their own or keys at creation.
    if (desc->ddsCaps.dwCaps & ~knownCaps)
        return Unsupported("CreateSurface", "capabilities", (long)desc->ddsCaps.dwCaps);
    if (desc->dwFlags & ~knownFlags) return Unsupported("CreateSurface", "description flags", (long)desc->dwFlags);
    // The unique pointer frees the half-made surface on each early return below.
    auto surface = std::make_unique<DDSurface>();
    surface->owner = this;
    surface->serial = ScreenModeSerial();
    surface->bits = ScreenStorageBits();
    if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
        // The primary surface takes its size from the screen, so a size given by the caller is an
        // error.
        if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        if (primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        PixelView screen = ScreenPixels();
        surface->primary = true;
        surface->width = screen.width;
        surface->height = screen.height;
        surface->pitch = screen.pitch;
    } else {
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        if (desc->dwWidth < 1 || desc->dwHeight < 1 || desc->dwWidth > (DWORD)kMaxSide ||
            desc->dwHeight > (DWORD)kMaxSide)
            return DDERR_INVALIDPARAMS;
        surface->width = (int)desc->dwWidth;
        surface->height = (int)desc->dwHeight;
        // Rows padded to 8 bytes, so the pitch is seen to differ from the width.
        surface->pitch = ((ptrdiff_t)surface->width * (surface->bits / 8) + 7) / 8 * 8;
        if (!GdiAllocationAllowed()) return DDERR_OUTOFMEMORY;
        try {
            // Blank pixels, with the padding counted in: an 8-bit surface 10 pixels wide has a
            // pitch of (10 + 7) / 8 * 8 = 16, so 5 rows take 80 bytes.
            surface->memory.assign((size_t)surface->pitch * surface->height, 0);
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;
        }
    }
    // From here the reference count decides how long the surface lives, and the caller's pointer
    // holds the first reference.
    DDSurface* made = surface.release();
    if (made->primary) primary = made;
    surfaces.push_back(made);
    r.surfaces.push_back(made);
    *out = made;
    return DD_OK;
}

HRESULT DDraw::CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out, void* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer || !entries || !(flags & DDPCAPS_8BIT)) return DDERR_INVALIDPARAMS;
    if (flags & ~(DWORD)(DDPCAPS_8BIT | DDPCAPS_ALLOW256))
        return Unsupported("CreatePalette", "capabilities", (long)flags);
    if (!level) return DDERR_NOCOOPERATIVELEVELSET;
    auto palette = new DDPalette;
    palette->owner = this;
    palette->allow256 = (flags & DDPCAPS_ALLOW256) != 0;
    // The caller's array must hold 256 entries even without DDPCAPS_ALLOW256, since all of them
    // are read before the first and last are overwritten.
    for (int i = 0; i < 256; ++i)
        palette->entries[i] = PALETTEENTRY{entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 0};
    if (!palette->allow256) {
        palette->entries[0] = PALETTEENTRY{0, 0, 0, 0};
        palette->entries[255] = PALETTEENTRY{255, 255, 255, 0};
    }
    palettes.push_back(palette);
    r.palettes.push_back(palette);
    *out = palette;
    return DD_OK;
}

HRESULT DDraw::FlipToGDISurface() {
    return DD_OK;  // there is no flipping chain: the primary surface is always the one GDI draws on
}

}  // namespace

// The new object has no cooperative level, and until one is set it refuses to create surfaces and
// palettes.
HRESULT DirectDrawCreate(void* driverGuid, IDirectDraw** directDraw, void* outer) {
    if (!directDraw) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    if (driverGuid || outer) return DDERR_INVALIDPARAMS;  // the default driver only, no aggregation
    auto made = new DDraw;
    r.objects.push_back(made);
    *directDraw = made;
    return DD_OK;
}

// Acts only on surfaces that exist now; later ones start out usable. Those made in the current
// mode come back through Restore, with their off-screen pixels cleared.
void PlatformLoseSurfaces(void) {
    for (DDSurface* s : r.surfaces) s->lostFlag = true;
}

void PlatformSurfacesStayLost(bool stayLost) { r.stayLost = stayLost; }

// Deletes everything whatever its reference count, so pointers a program still holds are invalid
// afterwards. Objects are deleted directly because Release would remove them from the very lists
// being walked.
void DirectDrawReset(void) {
    for (DDSurface* s : r.surfaces) {
        // The destructor does not close an open context, so it is done here while the pixels still
        // exist.
        s->DropDC();
        delete s;
    }
    for (DDPalette* p : r.palettes) delete p;
    for (DDraw* d : r.objects) delete d;
    r = Registry{};
}

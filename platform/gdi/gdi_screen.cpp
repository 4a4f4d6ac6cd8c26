// The desktop's screen: its mode, its pixels (32-bit blue, green, red, 0 or
// 8-bit indices), the hardware palette with the 20 static colours of a
// 256-colour screen, and the part that changed since the host last saw it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_kernel.h"

namespace {

// The static colours: entries 0-9 and 246-255, as red, green, blue.
const BYTE kStaticLow[10][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
const BYTE kStaticHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                                 {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
const int kDefaultWidth = 800, kDefaultHeight = 600, kDefaultBits = 32;
const int kMaxSide = 8192;

struct ScreenState {
    bool ready = false;
    bool hostAsked = false;
    bool hostDisplay = true;  // what the host's open said
    int hostWidth = kDefaultWidth, hostHeight = kDefaultHeight, hostBits = kDefaultBits;
    bool forced = false;  // PlatformSetDesktop said what the desktop is
    int desktopWidth = kDefaultWidth, desktopHeight = kDefaultHeight, desktopBits = kDefaultBits;

    int width = 0, height = 0, bits = 0;  // the current mode
    int storageBits = 32;                 // 8 at 8 bits, else 32
    // From calloc: the pages of a large screen stay the system's zero pages
    // until something is drawn on them (the desktop's 32-bit mode often only
    // precedes the saver's 8-bit one).
    std::unique_ptr<uint8_t[], decltype(&std::free)> pixels{nullptr, &std::free};
    ptrdiff_t pitch = 0;
    PALETTEENTRY hardware[256];
    RGBQUAD quads[256];
    HPALETTE owner[256];  // the realised palette that holds a free slot; null = free
    bool hasDirty = false;
    RECT dirty{};
    unsigned serial = 1;
};
ScreenState g;

bool ValidMode(int width, int height, int bits) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

void SyncQuad(int i) { g.quads[i] = RGBQUAD{g.hardware[i].peBlue, g.hardware[i].peGreen, g.hardware[i].peRed, 0}; }

void ResetHardwarePalette() {
    for (int i = 0; i < 256; ++i) {
        g.hardware[i] = PALETTEENTRY{0, 0, 0, 0};
        g.owner[i] = nullptr;
    }
    for (int i = 0; i < 10; ++i) {
        g.hardware[i] = PALETTEENTRY{kStaticLow[i][0], kStaticLow[i][1], kStaticLow[i][2], 0};
        g.hardware[246 + i] = PALETTEENTRY{kStaticHigh[i][0], kStaticHigh[i][1], kStaticHigh[i][2], 0};
    }
    for (int i = 0; i < 256; ++i) SyncQuad(i);
}

void MarkAll() {
    g.hasDirty = true;
    g.dirty = RECT{0, 0, g.width, g.height};
}

void ApplyMode(int width, int height, int bits) {
    g.width = width;
    g.height = height;
    g.bits = bits;
    g.storageBits = bits == 8 ? 8 : 32;
    g.pitch = (ptrdiff_t)width * (g.storageBits / 8);
    // A buffer of its own size: the saver's 640 x 480 x 8 right after the
    // desktop's mode gives the desktop's megabytes back instead of keeping them.
    g.pixels.reset(static_cast<uint8_t*>(std::calloc((size_t)g.pitch * height, 1)));
    if (!g.pixels) throw std::bad_alloc();
    ResetHardwarePalette();
    ++g.serial;
    MarkAll();
}

void AskHost() {
    if (g.hostAsked) return;
    g.hostAsked = true;
    const HostOps* host = HostCurrent();
    if (!host || !host->open) return;
    int w = kDefaultWidth, h = kDefaultHeight, b = kDefaultBits;
    if (!host->open(&w, &h, &b)) {  // no display: the program's entry says so; the screen keeps its default
        g.hostDisplay = false;
        return;
    }
    if (!ValidMode(w, h, b)) {
        std::fprintf(stderr, "lanterna: the host's desktop %d x %d x %d is not usable; using %d x %d x %d\n", w, h, b,
                     kDefaultWidth, kDefaultHeight, kDefaultBits);
        return;
    }
    g.hostWidth = w;
    g.hostHeight = h;
    g.hostBits = b;
}

void Ensure() {
    if (g.ready) return;
    if (!g.forced) {
        AskHost();
        g.desktopWidth = g.hostWidth;
        g.desktopHeight = g.hostHeight;
        g.desktopBits = g.hostBits;
    }
    ApplyMode(g.desktopWidth, g.desktopHeight, g.desktopBits);
    g.ready = true;
}

}  // namespace

PALETTEENTRY ScreenStaticColour(int i) {
    const BYTE* c = i < 10 ? kStaticLow[i] : kStaticHigh[i - 10];
    return PALETTEENTRY{c[0], c[1], c[2], 0};
}

void ScreenReset(void) {
    g.hostAsked = false;  // a test may have chosen another host
    g.hostDisplay = true;
    g.hostWidth = kDefaultWidth;
    g.hostHeight = kDefaultHeight;
    g.hostBits = kDefaultBits;
    g.forced = false;
    g.ready = false;
    g.hasDirty = false;
    g.pixels.reset();
}

void PlatformSetDesktop(int width, int height, int bitsPerPixel) {
    if (!ValidMode(width, height, bitsPerPixel)) {
        std::fprintf(stderr, "PlatformSetDesktop: %d x %d x %d is not a desktop (sides 1-%d, 8, 16, 24 or 32 bits)\n",
                     width, height, bitsPerPixel, kMaxSide);
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    g.forced = true;
    g.desktopWidth = width;
    g.desktopHeight = height;
    g.desktopBits = bitsPerPixel;
    ApplyMode(width, height, bitsPerPixel);
    g.ready = true;
}

bool DesktopStart(void) {
    Ensure();
    return g.forced || g.hostDisplay;
}

void DesktopScreenSize(int* width, int* height, int* bitsPerPixel) {
    Ensure();
    if (width) *width = g.width;
    if (height) *height = g.height;
    if (bitsPerPixel) *bitsPerPixel = g.bits;
}

void DesktopSetMode(int width, int height, int bitsPerPixel) {
    Ensure();
    if (!ValidMode(width, height, bitsPerPixel)) {
        std::fprintf(stderr, "DesktopSetMode: %d x %d x %d is not a mode of this screen\n", width, height,
                     bitsPerPixel);
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    ApplyMode(width, height, bitsPerPixel);
}

void DesktopMarkDirty(const RECT& rect) {
    Ensure();
    RECT r{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min<LONG>(rect.right, g.width),
           std::min<LONG>(rect.bottom, g.height)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (!g.hasDirty) {
        g.dirty = r;
        g.hasDirty = true;
        return;
    }
    g.dirty.left = std::min(g.dirty.left, r.left);
    g.dirty.top = std::min(g.dirty.top, r.top);
    g.dirty.right = std::max(g.dirty.right, r.right);
    g.dirty.bottom = std::max(g.dirty.bottom, r.bottom);
}

void DesktopScreenView(HostScreen* view) {
    Ensure();
    view->width = g.width;
    view->height = g.height;
    view->bitsPerPixel = g.storageBits;
    view->pitch = (int)g.pitch;
    view->pixels = g.pixels.get();
    view->palette = g.hardware;
}

void DesktopPresent(void) {
    Ensure();
    if (!g.hasDirty) return;
    RECT dirty = g.dirty;
    g.hasDirty = false;
    const HostOps* host = HostCurrent();
    if (!host || !host->show) return;
    HostScreen view;
    DesktopScreenView(&view);
    host->show(&view, dirty);
}

const PALETTEENTRY* DesktopHardwarePalette(void) {
    Ensure();
    return g.hardware;
}

PixelView ScreenPixels(void) {
    Ensure();
    PixelView v;
    v.width = g.width;
    v.height = g.height;
    v.bitsPerPixel = g.storageBits;
    v.top = g.pixels.get();
    v.pitch = g.pitch;
    if (g.storageBits == 8) {
        v.colours = g.quads;
        v.colourCount = 256;
    }
    return v;
}

const RGBQUAD* ScreenPaletteQuads(void) {
    Ensure();
    return g.quads;
}

unsigned ScreenModeSerial(void) {
    Ensure();
    return g.serial;
}

void ScreenSetHardwareEntries(int start, int count, const PALETTEENTRY* entries) {
    Ensure();
    for (int i = 0; i < count && start + i < 256; ++i) {
        if (start + i < 0) continue;
        g.hardware[start + i] = PALETTEENTRY{entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 0};
        g.owner[start + i] = nullptr;
        SyncQuad(start + i);
    }
    if (g.bits == 8) MarkAll();
}

// Realising: entries that ask for a slot of their own (PC_NOCOLLAPSE,
// PC_RESERVED) take the lowest free slot among 10-245; plain entries take one
// only when no static or held slot has their colour already; PC_EXPLICIT
// entries name a hardware index and take nothing. When no slot is left an
// entry is simply drawn with the nearest colour.
UINT ScreenRealize(HPALETTE palette, const std::vector<PALETTEENTRY>& entries, bool background) {
    Ensure();
    if (g.bits != 8) return 0;
    for (int i = 10; i < 246; ++i)
        if (!background || g.owner[i] == palette) g.owner[i] = nullptr;
    UINT taken = 0;
    int next = 10;
    for (const PALETTEENTRY& e : entries) {
        if (e.peFlags & PC_EXPLICIT) continue;
        if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED))) {
            bool found = false;
            for (int i = 0; i < 256 && !found; ++i) {
                bool held = i < 10 || i >= 246 || g.owner[i] != nullptr;
                found = held && g.hardware[i].peRed == e.peRed && g.hardware[i].peGreen == e.peGreen &&
                        g.hardware[i].peBlue == e.peBlue;
            }
            if (found) continue;
        }
        while (next < 246 && g.owner[next] != nullptr) ++next;
        if (next >= 246) continue;
        g.hardware[next] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
        g.owner[next] = palette;
        SyncQuad(next);
        ++taken;
    }
    MarkAll();
    return taken;
}

void ScreenForgetPalette(HPALETTE palette) {
    for (int i = 0; i < 256; ++i)
        if (g.owner[i] == palette) g.owner[i] = nullptr;
}

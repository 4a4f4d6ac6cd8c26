// Showing the desktop's screen in the SDL window: the screen is compared row
// by row with the copy last shown, only what differs is converted (palette and
// scale in one pass, ConvertChanges) and pushed (SDL_UpdateWindowSurfaceRects),
// at most 60 times a second: the surface path has no vsync, so the present
// waits for its turn itself.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/hosts/sdl/host_sdl_internal.h"

namespace {

const int64_t kFrameNs = 1000000000 / 60;

int ShiftOf(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

bool TargetOf(SDL_Surface* surface, ConvertTarget* target) {
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel != 4) {
        fprintf(stderr, "lanterna: the window's pixels are %d bytes each; only 4 are shown\n", f->BytesPerPixel);
        return false;
    }
    *target = ConvertTarget{(uint8_t*)surface->pixels, surface->w, surface->h, surface->pitch,
                            ShiftOf(f->Rmask),         ShiftOf(f->Gmask), ShiftOf(f->Bmask)};
    return true;
}

// Waits until this frame's turn, 1/60 s after the last one's.
void Pace(SdlHostState& s) {
    int64_t now = SdlNowNs();
    if (now < s.nextFrameNs) {
        int64_t wait = s.nextFrameNs - now;
        timespec rest{(time_t)(wait / 1000000000), (long)(wait % 1000000000)};
        nanosleep(&rest, nullptr);
        now = s.nextFrameNs;
    }
    s.nextFrameNs = now - s.nextFrameNs < kFrameNs ? s.nextFrameNs + kFrameNs : now + kFrameNs;
}

// With LANTERNA_TRACE_FIRST_FRAME=1, the first present that shows anything
// but black says when, on the real-time clock, so a script that started the
// program can measure the start-up.
void TraceFirstFrame(SdlHostState& s, const HostScreen* screen, const uint32_t* palette) {
    if (!s.traceFirstFrame || s.firstFrameTraced) return;
    bool drawn = false;
    for (int y = 0; y < screen->height && !drawn; ++y) {
        const uint8_t* row = screen->pixels + (ptrdiff_t)y * screen->pitch;
        if (screen->bitsPerPixel == 8) {
            for (int x = 0; x < screen->width && !drawn; ++x) drawn = palette[row[x]] != 0;
        } else {
            for (int x = 0; x < screen->width * 4 && !drawn; ++x) drawn = row[x] != 0;
        }
    }
    if (!drawn) return;
    s.firstFrameTraced = true;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    fprintf(stderr, "lanterna: first frame presented at %lld.%06ld\n", (long long)now.tv_sec, now.tv_nsec / 1000);
    fflush(stderr);
}

bool SameMode(const SdlHostState& s, const HostScreen* screen, const ConvertTarget& target) {
    return s.shownWidth == screen->width && s.shownHeight == screen->height &&
           s.shownBits == screen->bitsPerPixel && s.targetWidth == target.width && s.targetHeight == target.height;
}

}  // namespace

void SdlShow(const HostScreen* screen, RECT dirty) {
    SdlHostState& s = SdlState();
    if (!s.window || !screen || !screen->pixels || SdlOutsideWindowGone()) return;
    s.lastScreen = *screen;
    SDL_Surface* surface = SDL_GetWindowSurface(s.window);
    ConvertTarget target;
    if (!surface) {
        fprintf(stderr, "lanterna: the window has no surface to draw on: %s\n", SDL_GetError());
        return;
    }
    if (!TargetOf(surface, &target)) return;

    uint32_t palette[256] = {};
    if (screen->bitsPerPixel == 8)
        for (int i = 0; i < 256; ++i)
            palette[i] = (uint32_t)screen->palette[i].peRed << 16 | (uint32_t)screen->palette[i].peGreen << 8 |
                         screen->palette[i].peBlue;
    size_t rowBytes = (size_t)screen->width * (size_t)(screen->bitsPerPixel / 8);
    bool all = s.redrawAll || !SameMode(s, screen, target) || memcmp(palette, s.palette, sizeof palette) != 0;
    if (all) {
        s.shownWidth = screen->width;
        s.shownHeight = screen->height;
        s.shownBits = screen->bitsPerPixel;
        s.targetWidth = target.width;
        s.targetHeight = target.height;
        s.place = ConvertFit(screen->width, screen->height, target.width, target.height);
        s.shadow.assign(rowBytes * (size_t)screen->height, 0);
        memcpy(s.palette, palette, sizeof palette);
    }
    ConvertSource source{screen->pixels, screen->width, screen->height, screen->pitch, screen->bitsPerPixel,
                         s.palette};
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (all) ConvertClearOutside(&target, &s.place, 0, target.height);
    std::vector<ConvertArea>& pushed = s.pushed;
    pushed.clear();
    if (all) {
        for (int y = 0; y < screen->height; ++y)
            memcpy(s.shadow.data() + (size_t)y * rowBytes, screen->pixels + (ptrdiff_t)y * screen->pitch, rowBytes);
        ConvertRect(&source, &target, &s.place, ConvertArea{0, 0, screen->width, screen->height}, nullptr);
    } else {
        ConvertChanges(&source, s.shadow.data(), &target, &s.place, dirty.top, dirty.bottom, &pushed);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (!all && pushed.empty()) return;  // nothing to push: no frame to pace either
    std::vector<SDL_Rect>& rects = s.rects;
    rects.clear();
    for (const ConvertArea& a : pushed) rects.push_back(SDL_Rect{a.left, a.top, a.right - a.left, a.bottom - a.top});
    TraceFirstFrame(s, screen, s.palette);
    Pace(s);
    if (all)
        SDL_UpdateWindowSurface(s.window);
    else
        SDL_UpdateWindowSurfaceRects(s.window, rects.data(), (int)rects.size());
    s.redrawAll = false;
    s.shownSincePaint = true;
    s.lastPresentNs = SdlNowNs();
    if (s.framesPresented++ == 0) s.firstPresentNs = s.lastPresentNs;
}

void SdlRefresh(void) {
    SdlHostState& s = SdlState();
    if (!s.window || !s.lastScreen.pixels) return;
    s.redrawAll = true;
    HostScreen last = s.lastScreen;
    SdlShow(&last, RECT{0, 0, last.width, last.height});
}

void SdlWindowToDesktop(int x, int y, int* desktopX, int* desktopY) {
    const SdlHostState& s = SdlState();
    if (s.place.width <= 0 || s.place.height <= 0 || s.shownWidth <= 0) {
        *desktopX = x;
        *desktopY = y;
        return;
    }
    *desktopX = (int)((int64_t)(x - s.place.x) * s.shownWidth / s.place.width);
    *desktopY = (int)((int64_t)(y - s.place.y) * s.shownHeight / s.place.height);
}

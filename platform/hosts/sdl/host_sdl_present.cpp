// Showing the desktop's screen in each SDL window: the screen is compared row
// by row with the copy last shown there, only what differs is converted (palette and
// scale in one pass, ConvertChanges) and pushed (SDL_UpdateWindowSurfaceRects),
// at most 60 times a second: the surface path has no vsync, so the present
// waits for its turn itself, whether or not it has anything to push.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/desktop/platform_first_frame.h"
#include "platform/hosts/sdl/host_sdl_internal.h"

namespace {

const int64_t kFrameNs = 1000000000 / 60;

int ShiftOf(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

// A word of 8 bits a colour at these shifts: the window's own pixels can be the target.
bool Direct(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rmask == 0xFFu << ShiftOf(f->Rmask) &&
           f->Gmask == 0xFFu << ShiftOf(f->Gmask) && f->Bmask == 0xFFu << ShiftOf(f->Bmask);
}

// The 32-bit pixels to convert into: the window's own, else the output's staging copy.
bool TargetOf(SdlOutput& o, SDL_Surface* surface, ConvertTarget* target) {
    SDL_Surface* into = surface;
    if (!Direct(surface->format)) {
        if (o.staging && (o.staging->w != surface->w || o.staging->h != surface->h)) {
            SDL_FreeSurface(o.staging);
            o.staging = nullptr;
        }
        if (!o.staging)
            o.staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
        if (!o.staging) return false;
        into = o.staging;
    }
    const SDL_PixelFormat* f = into->format;
    *target = ConvertTarget{(uint8_t*)into->pixels, into->w,           into->h,          into->pitch,
                            ShiftOf(f->Rmask),      ShiftOf(f->Gmask), ShiftOf(f->Bmask)};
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

// Whether the screen shows anything but black.
bool Drawn(const HostScreen* screen, const uint32_t* palette) {
    bool drawn = false;
    for (int y = 0; y < screen->height && !drawn; ++y) {
        const uint8_t* row = screen->pixels + (ptrdiff_t)y * screen->pitch;
        if (screen->bitsPerPixel == 8) {
            for (int x = 0; x < screen->width && !drawn; ++x) drawn = palette[row[x]] != 0;
        } else {
            for (int x = 0; x < screen->width * 4 && !drawn; ++x) drawn = row[x] != 0;
        }
    }
    return drawn;
}

// With LANTERNA_TRACE_FIRST_FRAME=1, once the first present that shows
// anything but black has been pushed to the server, says when, on the
// real-time clock, so a script that started the program can measure the
// start-up.
void TraceFirstFrame(SdlHostState& s) {
    if (!s.traceFirstFrame || s.firstFrameTraced) return;
    SdlTraceStep("first frame pushed");
    SdlPrintTracedSteps();
    s.firstFrameTraced = true;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    fprintf(stderr, "lanterna: first frame presented at %lld.%06ld\n", (long long)now.tv_sec, now.tv_nsec / 1000);
    fflush(stderr);
}

bool SameMode(const SdlOutput& o, const HostScreen* screen, const ConvertTarget& target) {
    return o.shownWidth == screen->width && o.shownHeight == screen->height && o.shownBits == screen->bitsPerPixel &&
           o.targetWidth == target.width && o.targetHeight == target.height;
}

// Converts what changed for one output; false when it has nothing to push.
bool Convert(SdlOutput& o, const HostScreen* screen, RECT dirty, const uint32_t* palette, SDL_Surface** pushTo) {
    SDL_Surface* surface = SdlOutputSurface(&o);
    ConvertTarget target;
    if (!surface || !TargetOf(o, surface, &target)) return false;  // told once, when the window was made
    *pushTo = surface;
    size_t rowBytes = (size_t)screen->width * (size_t)(screen->bitsPerPixel / 8);
    bool all = o.redrawAll || !SameMode(o, screen, target) || memcmp(palette, o.palette, sizeof o.palette) != 0;
    if (all) {
        o.shownWidth = screen->width;
        o.shownHeight = screen->height;
        o.shownBits = screen->bitsPerPixel;
        o.targetWidth = target.width;
        o.targetHeight = target.height;
        o.place = ConvertFit(screen->width, screen->height, target.width, target.height);
        o.shadow.assign(rowBytes * (size_t)screen->height, 0);
        memcpy(o.palette, palette, sizeof o.palette);
    }
    ConvertSource source{screen->pixels, screen->width,        screen->height,
                         screen->pitch,  screen->bitsPerPixel, o.palette};
    SDL_Surface* locked = Direct(surface->format) ? surface : o.staging;
    if (SDL_MUSTLOCK(locked)) SDL_LockSurface(locked);
    o.pushed.clear();
    if (all) {
        ConvertClearOutside(&target, &o.place, 0, target.height);
        for (int y = 0; y < screen->height; ++y)
            memcpy(o.shadow.data() + (size_t)y * rowBytes, screen->pixels + (ptrdiff_t)y * screen->pitch, rowBytes);
        ConvertRect(&source, &target, &o.place, ConvertArea{0, 0, screen->width, screen->height}, nullptr);
        o.pushed.push_back(ConvertArea{0, 0, target.width, target.height});
    } else {
        ConvertChanges(&source, o.shadow.data(), &target, &o.place, dirty.top, dirty.bottom, &o.pushed);
    }
    if (SDL_MUSTLOCK(locked)) SDL_UnlockSurface(locked);
    o.rects.clear();
    for (const ConvertArea& a : o.pushed)
        o.rects.push_back(SDL_Rect{a.left, a.top, a.right - a.left, a.bottom - a.top});
    if (o.rects.empty()) return false;
    if (!Direct(surface->format))  // into the window's own format
        for (SDL_Rect r : o.rects) {
            SDL_Rect to = r;
            SDL_BlitSurface(o.staging, &r, surface, &to);
        }
    return true;
}

}  // namespace

bool SdlSurfaceShowable(SDL_Surface* surface, char* why, int whySize) {
    const SDL_PixelFormat* f = surface->format;
    if (!SDL_ISPIXELFORMAT_INDEXED(f->format) && f->BitsPerPixel >= 15 && f->BytesPerPixel >= 2 && f->Rmask &&
        f->Gmask && f->Bmask)
        return true;
    snprintf(why, (size_t)whySize,
             "the display's pixels are %d bits (%s); the saver is shown on true-colour displays of 15, 16, 24 or "
             "32 bits only",
             f->BitsPerPixel, SDL_GetPixelFormatName(f->format));
    return false;
}

void SdlShow(const HostScreen* screen, RECT dirty) {
    SdlHostState& s = SdlState();
    if (s.outputs.empty() || !screen || !screen->pixels || SdlOutsideWindowGone()) return;
    s.lastScreen = *screen;
    uint32_t palette[256] = {};
    if (screen->bitsPerPixel == 8)
        for (int i = 0; i < 256; ++i)
            palette[i] = (uint32_t)screen->palette[i].peRed << 16 | (uint32_t)screen->palette[i].peGreen << 8 |
                         screen->palette[i].peBlue;
    bool any = false;
    std::vector<bool> push(s.outputs.size(), false);
    for (size_t i = 0; i < s.outputs.size(); ++i) {
        SDL_Surface* surface = nullptr;
        push[i] = Convert(s.outputs[i], screen, dirty, palette, &surface);
        any = any || push[i];
    }
    // A frame that changed no pixel is still a frame: it is paced like the
    // others, so the snow falls at 60 frames a second whether or not a flake
    // has moved a whole pixel (at the start all of them are above the screen).
    // The first frame is the first that shows anything but black (the
    // library's clearing comes before it); a screen black for two seconds
    // counts as shown, so that the look for it ends.
    bool first = any && !s.firstFrameShown && (s.framesPresented >= 120 || Drawn(screen, palette));
    if (first) SdlTraceStep("first frame drawn");
    Pace(s);
    for (size_t i = 0; i < s.outputs.size(); ++i) {
        SdlOutput& o = s.outputs[i];
        if (!push[i]) continue;
        if (SdlWaylandPush(&o)) {
        } else if (o.redrawAll) {
            SDL_UpdateWindowSurface(o.window);
        } else {
            SDL_UpdateWindowSurfaceRects(o.window, o.rects.data(), (int)o.rects.size());
        }
        o.redrawAll = false;
    }
    if (first) {
        s.firstFrameShown = true;
        PlatformFirstFrameShown();  // what waited for it may take the machine now
        TraceFirstFrame(s);
    }
    s.shownSincePaint = true;
    int64_t now = SdlNowNs();
    if (s.framesPresented > 0) s.intervalsNs[s.framesPresented % kSdlIntervals] = now - s.lastPresentNs;
    s.lastPresentNs = now;
    if (s.framesPresented++ == 0) s.firstPresentNs = s.lastPresentNs;
}

void SdlRefresh(SdlOutput* output) {
    SdlHostState& s = SdlState();
    if (!output || !s.lastScreen.pixels) return;
    output->redrawAll = true;
    HostScreen last = s.lastScreen;
    SdlShow(&last, RECT{0, 0, last.width, last.height});
}

SdlOutput* SdlOutputOf(uint32_t id) {
    for (SdlOutput& o : SdlState().outputs)
        if (o.id == id) return &o;
    return nullptr;
}

void SdlWindowToDesktop(const SdlOutput* o, int x, int y, int* desktopX, int* desktopY) {
    if (!o || o->place.width <= 0 || o->place.height <= 0 || o->shownWidth <= 0) {
        *desktopX = x;
        *desktopY = y;
        return;
    }
    int dx = (int)((int64_t)(x - o->place.x) * o->shownWidth / o->place.width);
    int dy = (int)((int64_t)(y - o->place.y) * o->shownHeight / o->place.height);
    *desktopX = std::clamp(dx, 0, o->shownWidth - 1);
    *desktopY = std::clamp(dy, 0, o->shownHeight - 1);
}

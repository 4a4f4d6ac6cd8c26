// Showing an output on Wayland: SDL's Wayland driver gives its windows no
// surface to draw on without OpenGL, so the screen is converted into a
// plain copy of the window (SdlOutputSurface) and pushed through the
// compositor's shared memory: the rows changed since a buffer was last
// shown are copied into it, it is attached to SDL's own wl_surface, and only
// this frame's rectangles are damaged. A buffer the compositor still reads
// is not written; a frame finding every buffer busy waits in the damage of
// the next one.
// Ours first: SDL_syswm.h brings in Xlib, whose macros (None, Window) clash with its names.
#include "platform/hosts/sdl/host_sdl_internal.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Two buffers a surface are enough while the compositor lets each go soon
// after it is committed (wlroots copies shared memory at once); a third is
// made only when both are still held.
const int kMaxBuffers = 3;

struct WaylandBuffer {
    wl_buffer* buffer = nullptr;
    uint8_t* pixels = nullptr;
    bool busy = false;
    int staleTop = 0, staleBottom = 0;  // rows newer in the copy than here
};

void Released(void* data, wl_buffer*) { static_cast<WaylandBuffer*>(data)->busy = false; }
const wl_buffer_listener kReleaseListener = {Released};

}  // namespace

struct SdlWaylandSurface {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_shm* shm = nullptr;
    int width = 0, height = 0, pitch = 0;
    SDL_Surface* copy = nullptr;  // what the output shows, converted into
    WaylandBuffer buffers[kMaxBuffers];
    int bufferCount = 0;
    std::vector<SDL_Rect> pending;  // converted, not yet committed to the surface
};

namespace {

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (strcmp(interface, wl_shm_interface.name) == 0)
        static_cast<SdlWaylandSurface*>(data)->shm = static_cast<wl_shm*>(
            wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void GlobalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemoved};

// One more shared-memory buffer of the surface's size; false when the
// compositor's memory cannot be had.
bool AddBuffer(SdlWaylandSurface* w) {
    size_t size = (size_t)w->pitch * (size_t)w->height;
    int fd = memfd_create("lanterna-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        return false;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(w->shm, fd, (int32_t)size);
    WaylandBuffer& b = w->buffers[w->bufferCount++];
    b.buffer = wl_shm_pool_create_buffer(pool, 0, w->width, w->height, w->pitch, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    b.pixels = static_cast<uint8_t*>(pixels);
    b.busy = false;
    b.staleTop = 0;
    b.staleBottom = w->height;  // all of it, the first time it is shown
    wl_buffer_add_listener(b.buffer, &kReleaseListener, &b);
    return true;
}

void FreeSurface(SdlWaylandSurface* w) {
    if (!w) return;
    size_t size = (size_t)w->pitch * (size_t)w->height;
    for (int i = 0; i < w->bufferCount; ++i) {
        wl_buffer_destroy(w->buffers[i].buffer);
        munmap(w->buffers[i].pixels, size);
    }
    if (w->copy) SDL_FreeSurface(w->copy);
    if (w->shm) wl_shm_destroy(w->shm);
    delete w;
}

// The Wayland side of an output's window at its size now; null when the
// window is not on Wayland.
SdlWaylandSurface* MakeSurface(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    auto* w = new SdlWaylandSurface;
    w->display = info.info.wl.display;
    w->surface = info.info.wl.surface;
    // A registry of our own: SDL does not share its wl_shm.
    wl_registry* registry = wl_display_get_registry(w->display);
    wl_event_queue* queue = wl_display_create_queue(w->display);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(registry), queue);
    wl_registry_add_listener(registry, &kRegistryListener, w);
    wl_display_roundtrip_queue(w->display, queue);
    wl_registry_destroy(registry);
    if (w->shm) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(w->shm), nullptr);  // SDL's pump dispatches the rest
    wl_event_queue_destroy(queue);
    SDL_GetWindowSizeInPixels(window, &w->width, &w->height);
    w->pitch = w->width * 4;
    if (!w->shm || w->width <= 0 || w->height <= 0 ||
        !(w->copy = SDL_CreateRGBSurfaceWithFormat(0, w->width, w->height, 32, SDL_PIXELFORMAT_RGB888))) {
        FreeSurface(w);
        return nullptr;
    }
    return w;
}

}  // namespace

bool SdlOnWayland(void) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "wayland") == 0;
}

SDL_Surface* SdlOutputSurface(SdlOutput* o) {
    if (!SdlOnWayland()) return SDL_GetWindowSurface(o->window);
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(o->window, &width, &height);
    if (o->wayland && (o->wayland->width != width || o->wayland->height != height)) {
        FreeSurface(o->wayland);
        o->wayland = nullptr;
    }
    if (!o->wayland && !(o->wayland = MakeSurface(o->window))) {
        SDL_SetError("the compositor's shared memory (wl_shm) cannot be had for the window");
        return nullptr;
    }
    return o->wayland->copy;
}

bool SdlWaylandPush(SdlOutput* o) {
    SdlWaylandSurface* w = o->wayland;
    if (!w) return false;
    int top = w->height, bottom = 0;
    for (const SDL_Rect& r : o->rects) {
        top = std::min(top, r.y);
        bottom = std::max(bottom, r.y + r.h);
        w->pending.push_back(r);
    }
    for (int i = 0; i < w->bufferCount; ++i) {
        WaylandBuffer& b = w->buffers[i];
        if (b.staleTop >= b.staleBottom)
            b.staleTop = top, b.staleBottom = bottom;
        else
            b.staleTop = std::min(b.staleTop, top), b.staleBottom = std::max(b.staleBottom, bottom);
    }
    WaylandBuffer* free = nullptr;
    for (int i = 0; i < w->bufferCount && !free; ++i)
        if (!w->buffers[i].busy) free = &w->buffers[i];
    if (!free && w->bufferCount < kMaxBuffers && AddBuffer(w)) free = &w->buffers[w->bufferCount - 1];
    if (!free) return true;  // all held: this frame goes with the next
    const uint8_t* from = static_cast<const uint8_t*>(w->copy->pixels);
    for (int y = free->staleTop; y < free->staleBottom; ++y)
        memcpy(free->pixels + (size_t)y * (size_t)w->pitch, from + (size_t)y * (size_t)w->copy->pitch,
               (size_t)w->pitch);
    free->staleTop = free->staleBottom = 0;
    wl_surface_attach(w->surface, free->buffer, 0, 0);
    bool bufferDamage = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(w->surface)) >= 4;
    for (const SDL_Rect& r : w->pending) {
        if (bufferDamage)
            wl_surface_damage_buffer(w->surface, r.x, r.y, r.w, r.h);
        else
            wl_surface_damage(w->surface, r.x, r.y, r.w, r.h);  // the same at scale 1
    }
    w->pending.clear();
    wl_surface_commit(w->surface);
    free->busy = true;
    wl_display_flush(w->display);
    return true;
}

void SdlWaylandFree(SdlOutput* o) {
    // sway 1.7 crashes when a full-screen window goes while the compositor
    // still waits for the answer to the configure its first frame brought
    // (a saver ended within about 0.2 s of its start, or right after a
    // message box): its configure is answered and committed, and the
    // compositor has seen that, before the window is destroyed.
    if (o->wayland) {
        wl_display_roundtrip(o->wayland->display);
        wl_surface_commit(o->wayland->surface);
        wl_display_roundtrip(o->wayland->display);
    }
    FreeSurface(o->wayland);
    o->wayland = nullptr;
}

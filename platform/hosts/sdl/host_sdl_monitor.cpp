// The monitor the saver covers: the one the pointer is on, where the user
// looks, else the first.
#include <SDL.h>

#include <vector>

#include "platform/hosts/sdl/host_sdl_internal.h"

int SdlMonitorAt(const SDL_Rect* monitors, int count, int x, int y) {
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& m = monitors[i];
        if (x >= m.x && x < m.x + m.w && y >= m.y && y < m.y + m.h) return i;
    }
    return 0;
}

int SdlPointerMonitor(SDL_Rect* bounds) {
    int count = SDL_GetNumVideoDisplays();
    std::vector<SDL_Rect> monitors;
    for (int i = 0; i < count; ++i) {
        SDL_Rect m{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(i, &m) != 0) m = SDL_Rect{0, 0, 0, 0};  // one that holds no point
        monitors.push_back(m);
    }
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    int chosen = SdlMonitorAt(monitors.data(), (int)monitors.size(), x, y);
    if (SDL_GetDisplayBounds(chosen, bounds) != 0) return -1;
    return chosen;
}

// The display's music owner (see program_music_owner.h).
#include "program/program_music_owner.h"

#include <cstdlib>
#include <string>

#include "platform/win32/win32_kernel.h"

bool ProgramClaimMusic(SettingsOverride* override) {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    std::string display = x11 && *x11 ? x11 : wayland && *wayland ? wayland : "";
    if (display.empty()) return true;  // no display: nothing to share
    // Named after the display as the server knows it: ":1" and ":1.0" are one session.
    size_t screen = display.rfind('.');
    if (screen != std::string::npos && screen > display.rfind(':')) display.erase(screen);
    static HANDLE held = nullptr;  // kept until the process ends, which lets the lock go
    if (held) return true;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Lanterna music " + display).c_str());
    if (mutex && WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0) {
        held = mutex;
        return true;
    }
    if (mutex) CloseHandle(mutex);
    override->fields |= kOverridePlayMusic;
    override->values.playMusic = 0;
    return false;
}

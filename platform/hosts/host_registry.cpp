// The hosts known to the program and the one in use.
//
// LANTERNA_HOST names the host. Without it: "sdl" when a display is there
// (DISPLAY or WAYLAND_DISPLAY set), else the headless host.
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/host.h"
#include "platform/hosts/host_table.h"

namespace {

HostTable<HostOps>& State() {
    static HostTable<HostOps> table{{&HostHeadless, &HostSdl}};
    return table;
}

const HostOps* Default() {
    const char* wanted = getenv("LANTERNA_HOST");
    if (wanted && *wanted) {
        if (const HostOps* host = State().Find(wanted)) return host;
        fprintf(stderr, "lanterna: LANTERNA_HOST=%s is not a host of this program; using headless\n", wanted);
        return &HostHeadless;
    }
    if (HostDisplayPresent())
        if (const HostOps* sdl = State().Find("sdl")) return sdl;
    return &HostHeadless;
}

}  // namespace

bool HostDisplayPresent(void) {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

const HostOps* HostCurrent(void) {
    HostTable<HostOps>& r = State();
    if (!r.current) r.current = Default();
    return r.current;
}

bool HostSelect(const char* name) { return State().Select(name); }

void HostRegister(const HostOps* host) { State().Register(host); }

bool HostPlace(const HostPlacement& placement, char* why, int whySize) {
    const HostOps* host = HostCurrent();
    if (host->place) return host->place(&placement, why, whySize);
    // A host without windows has one desktop, which stands for the whole screen.
    if (placement.kind == HostPlacement::None || placement.kind == HostPlacement::FullScreen) return true;
    snprintf(why, (size_t)whySize, "the %s host shows no windows", host->name);
    return false;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build's leak report leaves out the caches the desktop
// libraries keep for the life of the process and never free (fontconfig's
// configuration, GLib's type system, D-Bus's connection, X's and pango's
// tables). Built in, so that programs the tests start with an environment of
// their own get it too.
// What was left out is not reported either: a program's standard error is
// its own (tests count its lines).
extern "C" const char* __lsan_default_options(void) { return "print_suppressions=0"; }
extern "C" const char* __lsan_default_suppressions(void) {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libX11.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libatk-1.0.so\n"
           "leak:libatk-bridge-2.0.so\n";
}
#endif

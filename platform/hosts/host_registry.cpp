// The hosts known to the program and the one in use.
//
// LANTERNA_HOST names the host. Without it: the first host with a display
// when a display is there (DISPLAY or WAYLAND_DISPLAY set), else the first
// without. The program's entry refuses a name that is no host of this build
// (HostEnvironmentNamesAHost) before anything asks for the host.
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/host.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/hosts/host_table.h"
#include "platform/hosts/sdl/host_sdl.h"

namespace {

HostTable<HostOps>& State() {
    static HostTable<HostOps> table{{&HostHeadless, &HostSdl}};
    return table;
}

const HostOps* Default() {
    HostTable<HostOps>& r = State();
    const HostOps* windowless = r.FindWith(0, HostHasDisplay);
    if (!windowless) windowless = r.hosts.front();
    const char* wanted = getenv("LANTERNA_HOST");
    if (wanted && *wanted) {
        if (const HostOps* host = r.Find(wanted)) return host;
        // Only a caller that skipped the entry's check comes here.
        fprintf(stderr, "lanterna: LANTERNA_HOST=%s is not a host of this program (its hosts: %s); using %s\n",
                wanted, r.Names().c_str(), windowless->name);
        return windowless;
    }
    if (HostDisplayPresent())
        if (const HostOps* shown = r.FindWith(HostHasDisplay)) return shown;
    return windowless;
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

const HostOps* HostFind(const char* name) { return State().Find(name); }

bool HostSelectWith(unsigned caps) {
    const HostOps* host = State().FindWith(caps);
    return host && State().Select(host->name);
}

bool HostEnvironmentNamesAHost(std::string* known) {
    const char* wanted = getenv("LANTERNA_HOST");
    if (!wanted || !*wanted || State().Find(wanted)) return true;
    *known = State().Names();
    return false;
}

void HostResetAll(void) {
    State().ResetAll();
    HostDialogResetAll();
}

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

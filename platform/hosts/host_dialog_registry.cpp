// The dialog hosts known to the program and the one in use (see host.h).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/desktop/host.h"

namespace {

struct DialogRegistry {
    std::vector<const HostDialogOps*> hosts{&HostHeadlessDialog, &HostGtkDialog};
    const HostDialogOps* current = nullptr;
};

DialogRegistry& Dialogs() {
    static DialogRegistry registry;
    return registry;
}

const HostDialogOps* FindDialogHost(const char* name) {
    for (const HostDialogOps* host : Dialogs().hosts)
        if (strcmp(host->name, name) == 0) return host;
    return nullptr;
}

// The scripted dialogs go with the headless desktop; a real display gets GTK's.
const HostDialogOps* DefaultDialogHost() {
    const char* wanted = getenv("LANTERNA_HOST");
    if (wanted && strcmp(wanted, "headless") == 0) return &HostHeadlessDialog;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland))
        if (const HostDialogOps* gtk = FindDialogHost("gtk")) return gtk;
    return &HostHeadlessDialog;
}

}  // namespace

const HostDialogOps* HostDialogCurrent(void) {
    DialogRegistry& r = Dialogs();
    if (!r.current) r.current = DefaultDialogHost();
    return r.current;
}

void HostDialogRegister(const HostDialogOps* host) {
    if (!host || !host->name) return;
    DialogRegistry& r = Dialogs();
    for (const HostDialogOps*& known : r.hosts)
        if (strcmp(known->name, host->name) == 0) {
            if (r.current == known) r.current = host;
            known = host;
            return;
        }
    r.hosts.push_back(host);
    r.current = nullptr;
}

bool HostDialogSelect(const char* name) {
    const HostDialogOps* host = name ? FindDialogHost(name) : nullptr;
    if (!host) return false;
    Dialogs().current = host;
    return true;
}

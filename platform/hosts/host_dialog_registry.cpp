// The dialog hosts known to the program and the one in use (see host.h).
#include <cstdlib>

#include "platform/desktop/host.h"
#include "platform/hosts/gtk/host_gtk.h"
#include "platform/hosts/headless/host_headless_dialog.h"
#include "platform/hosts/host_table.h"

namespace {

HostTable<HostDialogOps>& Dialogs() {
    static HostTable<HostDialogOps> table{{&HostHeadlessDialog, &HostGtkDialog}};
    return table;
}

// A desktop host without a display gets dialogs without one (scripted); a
// real display gets real widgets.
const HostDialogOps* DefaultDialogHost() {
    HostTable<HostDialogOps>& r = Dialogs();
    const HostDialogOps* windowless = r.FindWith(0, HostHasDisplay);
    if (!windowless) windowless = r.hosts.front();
    const HostOps* desktop = HostFind(getenv("LANTERNA_HOST"));
    if (desktop && !(desktop->caps & HostHasDisplay)) return windowless;
    if (HostDisplayPresent())
        if (const HostDialogOps* shown = r.FindWith(HostHasDisplay)) return shown;
    return windowless;
}

}  // namespace

const HostDialogOps* HostDialogCurrent(void) {
    HostTable<HostDialogOps>& r = Dialogs();
    if (!r.current) r.current = DefaultDialogHost();
    return r.current;
}

void HostDialogRegister(const HostDialogOps* host) { Dialogs().Register(host); }

bool HostDialogSelect(const char* name) { return Dialogs().Select(name); }

void HostDialogResetAll(void) { Dialogs().ResetAll(); }

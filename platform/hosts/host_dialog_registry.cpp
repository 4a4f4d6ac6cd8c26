// The dialog hosts known to the program and the one in use (see host.h).
#include <cstdlib>
#include <cstring>

#include "platform/desktop/host.h"
#include "platform/hosts/host_table.h"

namespace {

HostTable<HostDialogOps>& Dialogs() {
    static HostTable<HostDialogOps> table{{&HostHeadlessDialog, &HostGtkDialog}};
    return table;
}

// The scripted dialogs go with the headless desktop; a real display gets GTK's.
const HostDialogOps* DefaultDialogHost() {
    const char* wanted = getenv("LANTERNA_HOST");
    if (wanted && strcmp(wanted, "headless") == 0) return &HostHeadlessDialog;
    if (HostDisplayPresent())
        if (const HostDialogOps* gtk = Dialogs().Find("gtk")) return gtk;
    return &HostHeadlessDialog;
}

}  // namespace

const HostDialogOps* HostDialogCurrent(void) {
    HostTable<HostDialogOps>& r = Dialogs();
    if (!r.current) r.current = DefaultDialogHost();
    return r.current;
}

void HostDialogRegister(const HostDialogOps* host) { Dialogs().Register(host); }

bool HostDialogSelect(const char* name) { return Dialogs().Select(name); }

// PlatformReset: every knob of the layer back to its start, for a clean test.
#include <vector>

#include "platform/hosts/headless/host_headless.h"
#include "platform/hosts/headless/host_headless_dialog.h"
#include "platform/kernel/kernel_reset.h"
#include "platform/user/user_layer.h"
#include "platform/desktop/platform_knobs.h"

namespace {

std::vector<void (*)(void)>& Hooks() {
    static std::vector<void (*)(void)> hooks;
    return hooks;
}

}  // namespace

void PlatformOnReset(void (*hook)(void)) {
    if (!hook) return;
    for (auto known : Hooks())
        if (known == hook) return;
    Hooks().push_back(hook);
}

void PlatformReset(void) {
    KernelReset();
    UserMessageBoxReset();
    HeadlessReset();
    HeadlessDialogReset();
    // A hook may register another; index so the new one runs as well.
    for (size_t i = 0; i < Hooks().size(); i++) Hooks()[i]();
}

// PlatformReset: every part of the layer back to its start, for a clean test.
//
// One table, run in order: the kernel's knobs first; then the parts from the
// top of the layer down, since a part's objects may hold those of the parts
// below it (a DirectDraw surface holds GDI objects, a window shows the cursor
// through the host); the hosts last.
#include "platform/desktop/host.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/kbgm/kbgm_fluidsynth.h"
#include "platform/kbgm/kbgm_midi_port.h"
#include "platform/kernel/kernel_reset.h"
#include "platform/scrnsave/scrnsave_reset.h"
#include "platform/user/user_layer.h"

namespace {

void (*const kPartResets[])(void) = {
    KernelReset,
    KBGMReset,          // the audio thread ends before anything it could touch
    KBGMMidiPortReset,  // and so does the sequencer's
    ScrnsaveReset,     UserWindowReset, UserDialogReset, UserMessageBoxReset,
    DirectDrawReset,   GdiReset,        ScreenReset,     HostResetAll,
};

}  // namespace

void PlatformReset(void) {
    for (void (*reset)(void) : kPartResets) reset();
}

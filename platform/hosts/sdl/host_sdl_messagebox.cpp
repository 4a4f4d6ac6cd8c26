// The desktop's message boxes: GTK 3 when it can open the display, else
// SDL's own box, else answered with the default button; the text always
// goes to standard error as "[caption] text" as well. Inside a window the
// saver does not own (xscreensaver's, the root) a box would open under the
// owner's window where nobody sees it: there the text goes to standard error
// only and the default button answers. Full screen, the saver's grabs are let
// go while a box is up, so that its keys reach it.
#include <SDL.h>

#include <cstdio>

#include "platform/hosts/host_messagebox.h"
#include "platform/hosts/gtk/host_gtk.h"
#include "platform/hosts/sdl/host_sdl_internal.h"
#include "platform/win32/win32_user.h"

namespace {

bool SdlBox(const char* text, const char* caption, unsigned style, int* answer) {
    const HostBoxButtons& buttons = HostButtonsOf(style);
    SDL_MessageBoxButtonData data[3];
    int defaultAnswer = HostDefaultAnswer(style);
    for (int i = 0; i < buttons.count; ++i) {
        Uint32 flags = buttons.ids[i] == defaultAnswer ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        if (buttons.ids[i] == HostDismissAnswer(style)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data[i] = SDL_MessageBoxButtonData{flags, buttons.ids[i], buttons.labels[i] + 1};  // without the '_'
    }
    Uint32 kind = (style & 0xF0) == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                  : (style & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData box{kind, SdlState().window, caption, text, buttons.count, data, nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return false;
    *answer = pressed > 0 ? pressed : HostDismissAnswer(style);
    return true;
}

}  // namespace

int SdlMessageBox(const char* text, const char* caption, unsigned style) {
    // Said on standard error too, so a saver started by xscreensaver leaves its reason in the log.
    fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    SdlHostState& s = SdlState();
    if (s.placement.kind == HostPlacement::Outside || s.placement.kind == HostPlacement::Root)
        return HostDefaultAnswer(style);
    bool grabbed = s.grabbing && s.window;
    s.grabbing = false;  // not taken again while the box is up
    if (grabbed) SdlReleaseInput(s.window);
    int answer = 0;
    if (!GtkMessageBox(text, caption, style, SdlQuitSignalled, &answer) && !SdlBox(text, caption, style, &answer))
        answer = HostDefaultAnswer(style);
    char why[160];
    if (grabbed) s.grabbing = SdlGrabInput(s.window, why, sizeof why, 1);
    return answer;
}

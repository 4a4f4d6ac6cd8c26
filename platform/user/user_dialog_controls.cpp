// The dialog controls: buttons (push, default, check box, group box), edits,
// statics and the trackbar, each a window class whose procedure keeps the
// control's state and tells the dialog host when it changes.
#include <cstring>
#include <map>

#include "platform/desktop/platform_knobs.h"
#include "platform/kernel/kernel_module.h"
#include "platform/kernel/kernel_text.h"
#include "platform/user/user_dialog.h"
#include "platform/user/user_internal.h"

namespace {

// Each control is a window whose procedure keeps a record in one static map shared by the code
// here, made at WM_CREATE and erased at WM_NCDESTROY. Messages that alter text, enabling, check,
// range or position first change the window or its record, then call DialogControlChanged, which
// builds a fresh view of the whole control and hands it to the dialog host. Classes have to be
// registered before a dialog is built, since creating a control looks its class up by name.
std::map<HWND, DialogControlState>& States() {
    static std::map<HWND, DialogControlState> states;
    return states;
}

HostControlKind ButtonKind(DWORD style) {
    switch (style & BS_TYPEMASK) {
    case BS_DEFPUSHBUTTON:
        return HostControlDefaultButton;
    case BS_AUTOCHECKBOX:
        return HostControlCheckBox;
    case BS_GROUPBOX:
        return HostControlGroupBox;
    case BS_PUSHBUTTON:
        return HostControlPushButton;
    // ButtonProc refuses other button types before it asks for a kind, so this is only a fallback.
    default:
        return HostControlPushButton;
    }
}

// What every control does: remember its kind, tell the host about text and
// enabling, forget itself when it goes.
LRESULT Common(HWND window, UINT message, WPARAM wParam, LPARAM lParam, HostControlKind kind) {
    switch (message) {
    case WM_CREATE:
        // The first use of a handle makes its record with the defaults: unchecked, range 0 to 100,
        // position 0, no widget.
        States()[window].kind = kind;
        return 0;
    case WM_NCDESTROY:
        States().erase(window);
        return 0;
    case WM_SETTEXT: {
        // The text has to be stored before the host is told, because the view is read back from
        // the window.
        LRESULT done = DefWindowProcA(window, message, wParam, lParam);
        DialogControlChanged(window);
        return done;
    }
    case WM_ENABLE:
        DialogControlChanged(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const CREATESTRUCTA* create = (const CREATESTRUCTA*)lParam;
        DWORD style = create ? (DWORD)create->style : 0;
        DWORD type = style & BS_TYPEMASK;
        if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_AUTOCHECKBOX && type != BS_GROUPBOX) {
            UserUnsupported("BUTTON", "style", (long)type);
            // No record is made on this path, so Build finds no state for the control and gives up
            // on the dialog.
            return -1;
        }
        return Common(window, message, wParam, lParam, ButtonKind(style));
    }
    DialogControlState* s = DialogControlOf(window);
    switch (message) {
    case BM_GETCHECK:
        return s && s->kind == HostControlCheckBox ? s->checked : BST_UNCHECKED;
    case BM_SETCHECK:
        // Push buttons and group boxes have no check to set.
        if (s && s->kind == HostControlCheckBox && s->checked != (int)wParam) {
            // The value is kept as sent: BST_INDETERMINATE is shown as checked, and the next click
            // clears it. No WM_COMMAND is sent from here; Clicked sends it afterwards.
            s->checked = (int)wParam;
            DialogControlChanged(window);
        }
        return 0;
    default:
        return Common(window, message, wParam, lParam, HostControlPushButton);
    }
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Common(window, message, wParam, lParam, HostControlEdit);
}

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Common(window, message, wParam, lParam, HostControlStatic);
}

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogControlState* s = DialogControlOf(window);
    // Before WM_CREATE there is no record yet, and Common is what makes it.
    if (!s) return Common(window, message, wParam, lParam, HostControlTrackbar);
    switch (message) {
    case TBM_GETPOS:
        return s->position;
    case TBM_GETRANGEMIN:
        return s->rangeMin;
    case TBM_GETRANGEMAX:
        return s->rangeMax;
    case TBM_SETRANGE: {
        // The halves are signed 16-bit values: 0x0064FFF6 gives low -10 and high 100, where
        // without the casts low would be 65526.
        int low = (short)LOWORD(lParam), high = (short)HIWORD(lParam);
        // A reversed range shrinks to its low end, 50 to 10 becoming 50 to 50, so the clamps below
        // always have a valid range.
        if (high < low) high = low;
        s->rangeMin = low;
        s->rangeMax = high;
        if (s->position < low) s->position = low;
        if (s->position > high) s->position = high;
        DialogControlChanged(window);
        return 0;
    }
    case TBM_SETPOS: {
        int at = (int)lParam;
        if (at < s->rangeMin) at = s->rangeMin;
        if (at > s->rangeMax) at = s->rangeMax;
        // With a range of 0 to 100, 130 becomes 100; if the position was 100 already, the host
        // hears nothing, which is why Scrolled notifies it itself.
        if (at != s->position) {
            s->position = at;
            DialogControlChanged(window);
        }
        return 0;
    }
    default:
        return Common(window, message, wParam, lParam, HostControlTrackbar);
    }
}

void RegisterIfMissing(const char* name, WNDPROC proc) {
    if (UserFindClass(name)) return;
    WNDCLASSA c{};
    c.lpfnWndProc = proc;
    c.lpszClassName = name;
    RegisterClassA(&c);
}

}  // namespace

void UserDialogReset(void) { States().clear(); }

// Map entries do not move, so the pointer survives other controls coming and going, but not the
// erasing of its own entry or UserDialogReset.
DialogControlState* DialogControlOf(HWND window) {
    auto found = States().find(window);
    return found == States().end() ? nullptr : &found->second;
}

// The view's text points into *utf8Text, so that string must outlive the view and stay unchanged.
// Without a window or a record, the string is left untouched.
HostDialogControl DialogControlView(HWND window, std::string* utf8Text) {
    HostDialogControl view{};
    UserWindow* w = UserFind(window, false);
    DialogControlState* s = DialogControlOf(window);
    if (!w || !s) return view;
    *utf8Text = TextCp932ToUtf8Shown(w->text);
    view.kind = s->kind;
    view.id = w->id == 0xFFFF ? -1 : (int)w->id;
    view.x = w->rect.left;
    view.y = w->rect.top;
    view.width = w->rect.right - w->rect.left;
    view.height = w->rect.bottom - w->rect.top;
    view.text = utf8Text->c_str();
    view.enabled = !(w->style & WS_DISABLED);
    view.checked = s->checked != BST_UNCHECKED;
    view.rangeMin = s->rangeMin;
    view.rangeMax = s->rangeMax;
    view.position = s->position;
    return view;
}

void DialogControlChanged(HWND window) {
    DialogControlState* s = DialogControlOf(window);
    // Changes made before Build has added the widget can be dropped, as addControl receives the
    // full view.
    if (!s || s->hostIndex < 0 || s->hostShowsIt) return;
    const HostDialogOps* host = HostDialogCurrent();
    std::string text;
    HostDialogControl view = DialogControlView(window, &text);
    if (host && host->updateControl) host->updateControl(s->hostIndex, &view);
}

// The trackbar is left out, so a template using one fails ClassesExist until InitCommonControls
// has run.
void DialogRegisterSystemClasses(void) {
    RegisterIfMissing("BUTTON", ButtonProc);
    RegisterIfMissing("EDIT", EditProc);
    RegisterIfMissing("STATIC", StaticProc);
    RegisterIfMissing(kDialogClassName, DialogWindowProc);
}

// Makes the common control classes; the trackbar is the one this layer has.
// Loading COMCTL32 runs it too, as the library's start does.
void InitCommonControls(void) { RegisterIfMissing(TRACKBAR_CLASSA, TrackbarProc); }

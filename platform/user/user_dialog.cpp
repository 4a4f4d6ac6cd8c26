// The modal dialog box: a template from the program's resources becomes a
// dialog window with its controls, shown by the dialog host; its own loop
// turns what the user does into the messages a dialog procedure expects.
//
// One modal dialog at a time: the host shows one. Dialog units become pixels
// from the host's base units of the template's font, as Windows does: across
// x * baseX / 4, down y * baseY / 8.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/platform_knobs.h"
#include "platform/kernel/kernel_text.h"
#include "platform/user/user_dialog.h"
#include "platform/user/user_internal.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_lanterna.h"

namespace {

struct ActiveDialog {
    HWND window = nullptr;
    DLGPROC proc = nullptr;
    const HostDialogOps* host = nullptr;
    std::vector<HWND> controls;  // template order: the host's indices
    bool ended = false;
    INT_PTR result = 0;
};

// The dialog being run, or null.
ActiveDialog*& Active() {
    static ActiveDialog* active = nullptr;
    return active;
}

// A dialog that does not end when told to close would keep a scripted host
// closing it for ever.
const int kMaxUnheededCloses = 100;

// units * base / per, rounded to the nearest pixel.
int Scale(int units, int base, int per) {
    long long product = (long long)units * base;
    return (int)(product >= 0 ? (product + per / 2) / per : -((-product + per / 2) / per));
}

const DialogTemplate* LoadTemplate(HINSTANCE instance, const char* name) {
    HRSRC found = FindResourceA(instance, name, RT_DIALOG);
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(instance, found);
    if (!loaded || SizeofResource(instance, found) < sizeof(DialogTemplate)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return (const DialogTemplate*)LockResource(loaded);
}

std::string TemplateName(const char* name) {
    if (IS_INTRESOURCE(name)) return std::to_string((unsigned)(uintptr_t)name);
    return name;
}

// Every control's class must exist before anything is made, as a dialog
// holding an unknown class does not open.
bool ClassesExist(const DialogTemplate* t, const char* name) {
    for (int i = 0; i < t->itemCount; i++) {
        const char* cls = t->items[i].className;
        if (!cls || !UserFindClass(cls)) {
            fprintf(stderr,
                    "lanterna: dialog %s cannot open: its control %d is of class \"%s\", which does not exist%s\n",
                    TemplateName(name).c_str(), (int)t->items[i].id, cls ? cls : "(none)",
                    cls && strcasecmp(cls, TRACKBAR_CLASSA) == 0 ? " (the common controls are not initialised)" : "");
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return false;
        }
    }
    return true;
}

HWND Control(const ActiveDialog& d, int index) {
    return index >= 0 && index < (int)d.controls.size() ? d.controls[index] : nullptr;
}

void Command(ActiveDialog& d, int id, int notification, HWND control) {
    SendMessageA(d.window, WM_COMMAND, MAKEWPARAM(id, notification), (LPARAM)control);
}

HWND DefaultButton(const ActiveDialog& d) {
    for (HWND c : d.controls)
        if (DialogControlState* s = DialogControlOf(c))
            if (s->kind == HostControlDefaultButton) return c;
    return nullptr;
}

void Clicked(ActiveDialog& d, HWND control) {
    DialogControlState* s = DialogControlOf(control);
    if (!s || !IsWindowEnabled(control)) return;
    if (s->kind == HostControlGroupBox || s->kind == HostControlStatic) return;
    if (s->kind == HostControlCheckBox)  // automatic: the click turns it over
        SendMessageA(control, BM_SETCHECK, s->checked == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED, 0);
    Command(d, (int)GetWindowLongPtrA(control, GWLP_ID), BN_CLICKED, control);
}

// "Error": the caption of the layer's own refusals in a dialog
const char kTextRefusalCaption[] = "Error";
const char kTextCharacterRefused[] =
    "This character cannot be kept: the text may hold only characters of Japanese Windows text (CP932). "
    "The text is left as it was.";

// The widget shows the text already: taking it must not set it back, which
// would move the caret (and a stale text queued before it would undo the
// typing). A text the layer's code page cannot hold is refused, and the
// widget goes back to the text kept, its caret where the typing left it.
void TextChanged(ActiveDialog& d, HWND control, const char* utf8) {
    DialogControlState* s = DialogControlOf(control);
    if (!s || s->kind != HostControlEdit) return;
    std::string text;
    if (!TextUtf8ToCp932(utf8 ? utf8 : "", &text)) {
        DialogControlChanged(control);
        MessageBoxA(d.window, kTextCharacterRefused, kTextRefusalCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    s->hostShowsIt = true;
    SendMessageA(control, WM_SETTEXT, 0, (LPARAM)text.c_str());
    s->hostShowsIt = false;
    Command(d, (int)GetWindowLongPtrA(control, GWLP_ID), EN_CHANGE, control);
}

void Scrolled(ActiveDialog& d, HWND control, int value) {
    DialogControlState* s = DialogControlOf(control);
    if (!s || s->kind != HostControlTrackbar) return;
    SendMessageA(control, TBM_SETPOS, TRUE, value);
    // The host may have shown a value outside the range: show the one taken.
    DialogControlChanged(control);
    // A thumb let go at a place, then the end of the move, as a trackbar
    // tells its parent.
    int at = (int)SendMessageA(control, TBM_GETPOS, 0, 0);
    SendMessageA(d.window, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, at), (LPARAM)control);
    SendMessageA(d.window, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), (LPARAM)control);
}

void Handle(ActiveDialog& d, const HostDialogEvent& event) {
    switch (event.kind) {
    case HostDialogEvent::Clicked:
        if (HWND c = Control(d, event.control)) Clicked(d, c);
        break;
    case HostDialogEvent::TextChanged:
        if (HWND c = Control(d, event.control)) TextChanged(d, c, event.text);
        break;
    case HostDialogEvent::Scrolled:
        if (HWND c = Control(d, event.control)) Scrolled(d, c, event.value);
        break;
    case HostDialogEvent::Enter: {
        HWND button = DefaultButton(d);
        if (!button)
            Command(d, IDOK, BN_CLICKED, GetDlgItem(d.window, IDOK));
        else if (IsWindowEnabled(button))
            Command(d, (int)GetWindowLongPtrA(button, GWLP_ID), BN_CLICKED, button);
        break;
    }
    case HostDialogEvent::Escape:
        Command(d, IDCANCEL, BN_CLICKED, GetDlgItem(d.window, IDCANCEL));
        break;
    case HostDialogEvent::Close:
        SendMessageA(d.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case HostDialogEvent::None:
        break;
    }
}

// Delivers what is posted and paints what is invalid; false when a quit
// message came (it is posted again for the loop outside).
bool Pump(ActiveDialog& d) {
    MSG message;
    while (!d.ended && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage((int)message.wParam);
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

INT_PTR Run(ActiveDialog& d) {
    int unheededCloses = 0;
    while (!d.ended) {
        if (!Pump(d)) return 0;
        if (d.ended) break;
        HostDialogEvent event{};
        if (!d.host->wait(&event, -1)) continue;
        Handle(d, event);
        if (event.kind == HostDialogEvent::Close && !d.ended && ++unheededCloses >= kMaxUnheededCloses) {
            fprintf(stderr, "lanterna: the dialog does not close when asked to; it is ended with -1\n");
            return -1;
        }
    }
    return d.result;
}

// Makes the dialog window, its controls and their widgets; false with the
// last error set when one cannot be made.
bool Build(ActiveDialog& d, const DialogTemplate* t, HINSTANCE instance, HWND owner) {
    std::string face = (t->style & DS_SETFONT) && t->faceName ? TextCp932ToUtf8Shown(t->faceName) : "";
    int points = (t->style & DS_SETFONT) ? t->pointSize : 0;
    int baseX = 0, baseY = 0;
    // A host that cannot lay the dialog out has said why; one that measured
    // a font of no size has not.
    const bool measured = d.host->fontBaseUnits(face.c_str(), points, &baseX, &baseY);
    if (!measured || baseX <= 0 || baseY <= 0) {
        if (measured)
            fprintf(stderr, "lanterna: the dialog host \"%s\" measured its font at %d x %d pixels\n", d.host->name,
                    baseX, baseY);
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    int width = Scale(t->cx, baseX, 4), height = Scale(t->cy, baseY, 8);
    DWORD style = (DWORD)t->style & ~(DWORD)WS_VISIBLE;
    d.window = CreateWindowExA(t->exStyle, kDialogClassName, t->caption ? t->caption : "", style,
                               Scale(t->x, baseX, 4), Scale(t->y, baseY, 8), width, height, owner, nullptr, instance,
                               nullptr);
    if (!d.window) return false;
    std::string caption = TextCp932ToUtf8Shown(t->caption ? t->caption : "");
    if (!d.host->create(caption.c_str(), width, height, face.c_str(), points)) {
        fprintf(stderr, "lanterna: the dialog host \"%s\" cannot show a dialog\n", d.host->name);
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    for (int i = 0; i < t->itemCount; i++) {
        const DialogItemTemplate& item = t->items[i];
        HWND control = CreateWindowExA(item.exStyle, item.className, item.text ? item.text : "",
                                       (DWORD)item.style | WS_CHILD, Scale(item.x, baseX, 4), Scale(item.y, baseY, 8),
                                       Scale(item.cx, baseX, 4), Scale(item.cy, baseY, 8), d.window,
                                       (HMENU)(uintptr_t)item.id, instance, nullptr);
        DialogControlState* s = control ? DialogControlOf(control) : nullptr;
        if (!s) return false;
        d.controls.push_back(control);
        std::string text;
        HostDialogControl view = DialogControlView(control, &text);
        s->hostIndex = d.host->addControl(&view);
    }
    return true;
}

}  // namespace

LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ActiveDialog* d = Active();
    if (d && d->window == window && d->proc && d->proc(window, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_CLOSE:  // the close box is Cancel
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(window, IDCANCEL));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam) {
    if (UserNullArgument(templateName) || UserNullArgument((const void*)dialogProc)) return -1;
    if (Active()) {
        fprintf(stderr, "lanterna: a dialog is already open; this layer shows one modal dialog at a time\n");
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return -1;
    }
    const DialogTemplate* t = LoadTemplate(instance, templateName);
    if (!t) {
        fprintf(stderr, "lanterna: there is no dialog template %s in the program\n",
                TemplateName(templateName).c_str());
        return -1;
    }
    DialogRegisterSystemClasses();
    if (!ClassesExist(t, templateName)) return -1;
    ActiveDialog d;
    d.host = HostDialogCurrent();
    if (!d.host) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return -1;
    }
    Active() = &d;
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    INT_PTR result = -1;
    if (Build(d, t, instance, owner)) {
        if (ownerWasEnabled) EnableWindow(owner, FALSE);
        d.proc = dialogProc;
        HWND first = d.controls.empty() ? nullptr : d.controls.front();
        SendMessageA(d.window, WM_INITDIALOG, (WPARAM)first, initParam);
        if (!d.ended) {
            d.host->show();
            if (t->style & WS_VISIBLE) ShowWindow(d.window, SW_SHOW);
        }
        result = Run(d);
        if (ownerWasEnabled) EnableWindow(owner, TRUE);
    }
    DWORD error = GetLastError();
    if (d.host) d.host->destroy();
    d.proc = nullptr;
    if (d.window && IsWindow(d.window)) DestroyWindow(d.window);
    Active() = nullptr;
    SetLastError(error);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    ActiveDialog* d = Active();
    if (!d || d->window != dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    UserWindow* w = UserFind(dialog);
    if (!w) return nullptr;
    for (HWND child : w->children)
        if (UserWindow* c = UserFind(child, false))
            if ((int)(WORD)c->id == (int)(WORD)id) return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    HWND control = GetDlgItem(dialog, id);
    if (!control || !buffer || size <= 0) return 0;
    return (UINT)GetWindowTextA(control, buffer, size);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

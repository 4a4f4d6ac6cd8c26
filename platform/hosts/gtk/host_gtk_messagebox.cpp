// Message boxes as GTK 3 dialogs: the icon from the MB_ICON bits, the buttons
// from the MB_ type, the texts in the user's language in IPA P Gothic (the font
// the system's "ＭＳ Ｐゴシック" becomes here; fontconfig does not map that name by itself).
//
// LANTERNA_MESSAGEBOX_SHOWN=FILE: each box's caption and text, as shown,
// are written there (the caption on the first line), for tests.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop/platform_files.h"
#include "platform/hosts/gtk/host_gtk_internal.h"
#include "platform/hosts/gtk/host_gtk_text.h"
#include "platform/hosts/host_messagebox.h"
#include "platform/win32/win32_user.h"

namespace {

const char kStyleSheet[] =
    "messagedialog, messagedialog * { font-family: \"IPAPGothic\", \"IPA PGothic\", sans-serif; }";

// The icon a box shows beside its text (GTK 3 draws none for the message type
// by itself); the symbolic names are what current icon themes ship.
const char* IconNameOf(unsigned style) {
    switch (style & 0xF0) {
    case MB_ICONERROR:
        return "dialog-error-symbolic";
    case MB_ICONQUESTION:
        return "dialog-question-symbolic";
    case MB_ICONWARNING:
        return "dialog-warning-symbolic";
    case MB_ICONINFORMATION:
        return "dialog-information-symbolic";
    default:
        return nullptr;
    }
}

GtkMessageType IconOf(unsigned style) {
    switch (style & 0xF0) {
    case MB_ICONERROR:
        return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION:
        return GTK_MESSAGE_QUESTION;
    case MB_ICONWARNING:
        return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

// A box does not hold up the end of a run: the caller's end (SIGTERM) answers
// it as closing it would, and the poll after it ends the run.
const guint kSignalCheckMs = 50;

struct SignalWatch {
    GtkWidget* dialog;
    bool (*ended)(void);
    bool answered;
};

gboolean AnswerOnSignal(gpointer data) {
    SignalWatch* watch = (SignalWatch*)data;
    if ((!watch->ended || !watch->ended()) && !GtkDialogEndingSignalled()) return G_SOURCE_CONTINUE;
    watch->answered = true;
    gtk_dialog_response(GTK_DIALOG(watch->dialog), GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_REMOVE;
}

void NoteShown(const std::string& caption, const std::string& text) {
    const char* file = getenv("LANTERNA_MESSAGEBOX_SHOWN");
    if (!file || !*file) return;
    PlatformWriteWholeFile(file, caption + "\n" + text + "\n");
}

bool Ready() {
    static int ready = -1;
    if (ready < 0) {
        ready = gtk_init_check(nullptr, nullptr) ? 1 : 0;
        if (ready) {
            GtkTextStart();
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(css, kStyleSheet, -1, nullptr);
            gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        }
    }
    return ready == 1;
}

}  // namespace

bool GtkShowMessageBox(const char* text, const char* caption, unsigned style, bool (*ended)(void), int* answer) {
    if (!Ready()) return false;
    std::string shownText = GtkText(text), shownCaption = GtkText(caption);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, IconOf(style), GTK_BUTTONS_NONE, "%s",
                                               shownText.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), shownCaption.c_str());
    NoteShown(shownCaption, shownText);
    if (const char* icon = IconNameOf(style)) {
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_widget_show(image);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // still the message dialog's own place for an icon
            gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);  // over a full-screen saver
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    const HostBoxButtons& buttons = HostButtonsOf(style);
    for (int i = 0; i < buttons.count; ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), GtkText(buttons.labels[i]).c_str(), buttons.ids[i]);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), HostDefaultAnswer(style));
    SignalWatch watch{dialog, ended, false};
    guint source = g_timeout_add(kSignalCheckMs, AnswerOnSignal, &watch);
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (!watch.answered) g_source_remove(source);
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    *answer = response > 0 ? (int)response : HostDismissAnswer(style);
    return true;
}

// The GTK host's dialogs: real GTK 3 widgets placed in a GtkFixed at the
// pixels the dialog manager worked out, in the template's font (mapped to IPA
// P Gothic by the alias file the program ships), and GTK's file chooser.
//
// Widgets tell the manager what the user did through a queue that `wait`
// empties; the manager's updates are applied with the widgets' own signals
// blocked, so they never come back as user actions.
//
// LANTERNA_DIALOG_GEOMETRY=FILE: once the dialog is on the screen, each
// control's id, kind, rectangle in root-window pixels and the text it shows
// are written there (after a line "dialog x y width height", a line "font
// baseX baseY FAMILY" naming the font the template's face resolved to and a
// line "caption TEXT" and, when a button is the window's default, "default
// ID"), for tests; FILE.chooser gets the folder and the
// filter each file chooser opened with.
#include <fnmatch.h>
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/desktop/platform_files.h"
#include "platform/hosts/gtk/host_gtk_internal.h"
#include "platform/hosts/gtk/host_gtk_text.h"

// Last: Xlib's macros (None, Status) would change the names above.
#include <gdk/gdkx.h>

namespace {

struct Widget {
    HostControlKind kind;
    int id;
    int x;  // where the template put it, in the dialog's pixels
    GtkWidget* widget;
    gulong handler;  // the user-action signal, blocked while the manager updates
    bool composing;  // an input method has a composition open in this entry
};

struct QueuedEvent {
    HostDialogEvent::Kind kind;
    int control;
    int value;
    std::string text;
};

struct GtkDialogState {
    bool started = false, usable = false;
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkCssProvider* css = nullptr;
    std::vector<Widget> widgets;
    std::deque<QueuedEvent> queue;
    std::string eventText;
    guint signalWatch = 0;
    bool geometryWritten = false;
    std::string fontFamily;  // what the dialog's font resolved to
    int baseX = 0, baseY = 0;
};

GtkDialogState& State() {
    static GtkDialogState state;
    return state;
}

// The alias file beside the program's data: bin/../share/lanterna.
std::string AliasFile() {
    if (const char* given = getenv("LANTERNA_FONTS_CONF"); given && *given) return given;
    return GtkDataFile("lanterna-fonts.conf");
}

// Adds the alias file to fontconfig's configuration before GTK makes its fonts.
void LoadFontAliases() {
    std::string file = AliasFile();
    if (file.empty()) {
        fprintf(stderr,
                "lanterna: lanterna-fonts.conf is not beside the program's data; the dialog's font "
                "\"MS PGothic\" falls back to fontconfig's default\n");
        return;
    }
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config || !FcConfigParseAndLoad(config, (const FcChar8*)file.c_str(), FcTrue) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        fprintf(stderr, "lanterna: %s could not be read by fontconfig; the dialog's font falls back\n", file.c_str());
        if (config) FcConfigDestroy(config);
        return;
    }
    FcConfigDestroy(config);  // the current configuration keeps its own reference
}

// SIGTERM and SIGINT close an open dialog as Cancel does (a check every
// kSignalCheckMs reads the flag).
volatile sig_atomic_t endingSignalled = 0;

void CatchEndingSignals() {
    GtkNeeds().signalsAdd([](int) { endingSignalled = 1; }, 1u << SIGTERM | 1u << SIGINT, PlatformSignalCatch);
}

// The X server went: nothing is left to show the dialog on, and Xlib
// allows no return from here (GDK's own handler says more than this).
int DisplayLost(Display*) {
    static const char text[] = "lanterna: the connection to the X server is lost; the dialog ends, nothing saved\n";
    ssize_t written = write(2, text, sizeof text - 1);
    (void)written;
    _exit(1);
}

bool Start() {
    GtkDialogState& s = State();
    if (s.started) return s.usable;
    s.started = true;
    CatchEndingSignals();
    LoadFontAliases();
    s.usable = gtk_init_check(nullptr, nullptr);
    if (!s.usable) {
        fprintf(stderr, "lanterna: GTK cannot open the display for the dialog\n");
        return false;
    }
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(DisplayLost);  // after GDK's
    GtkTextStart();
    // A click in a slider's channel pages towards it, as a trackbar does.
    g_object_set(gtk_settings_get_default(), "gtk-primary-button-warps-slider", FALSE, nullptr);
    return true;
}

void Push(HostDialogEvent::Kind kind, int control, int value = 0, const char* text = "") {
    State().queue.push_back(QueuedEvent{kind, control, value, text});
}

int IndexOf(GtkWidget* widget) {
    auto& widgets = State().widgets;
    for (size_t i = 0; i < widgets.size(); i++)
        if (widgets[i].widget == widget) return (int)i;
    return -1;
}

void OnClicked(GtkWidget* widget, gpointer) { Push(HostDialogEvent::Clicked, IndexOf(widget)); }
void OnChanged(GtkEditable* editable, gpointer) {
    Push(HostDialogEvent::TextChanged, IndexOf(GTK_WIDGET(editable)), 0, gtk_entry_get_text(GTK_ENTRY(editable)));
}
void OnValue(GtkRange* range, gpointer) {
    Push(HostDialogEvent::Scrolled, IndexOf(GTK_WIDGET(range)), (int)std::lround(gtk_range_get_value(range)));
}

void OnPreedit(GtkEntry* entry, gchar* preedit, gpointer) {
    int index = IndexOf(GTK_WIDGET(entry));
    if (index >= 0) State().widgets[index].composing = preedit && *preedit;
}

bool Composing(GtkWidget* focus) {
    int index = focus ? IndexOf(focus) : -1;
    return index >= 0 && State().widgets[index].composing;
}

// This runs before the focused widget (and its input method) sees the key.
gboolean OnKey(GtkWidget* window, GdkEventKey* key, gpointer) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    switch (key->keyval) {
    case GDK_KEY_Escape:
        if (Composing(focus)) return FALSE;  // it abandons the composition
        Push(HostDialogEvent::Escape, -1);
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        // In an entry the input method comes first (Return confirms a
        // conversion), then the entry activates the default button. Enter on
        // a focused push button presses that button, as on Windows; anywhere
        // else it is the default button's.
        if (focus && (GTK_IS_ENTRY(focus) || (GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)))) return FALSE;
        Push(HostDialogEvent::Enter, -1);
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    Push(HostDialogEvent::Close, -1);
    return TRUE;  // the dialog manager decides
}

// A signal to end is the close box: the dialog ends as Cancel does.
const guint kSignalCheckMs = 50;

gboolean CloseOnSignal(gpointer) {
    if (!endingSignalled) return G_SOURCE_CONTINUE;
    Push(HostDialogEvent::Close, -1);
    State().signalWatch = 0;
    return G_SOURCE_REMOVE;
}

const char* KindName(HostControlKind kind) {
    static const char* const names[] = {"push", "default", "check", "group", "static", "edit", "trackbar"};
    return names[kind];
}

std::string ShownText(const Widget& w) {
    const char* text = nullptr;
    switch (w.kind) {
    case HostControlPushButton:
    case HostControlDefaultButton:
    case HostControlCheckBox:
        text = gtk_button_get_label(GTK_BUTTON(w.widget));
        break;
    case HostControlGroupBox:
        text = gtk_frame_get_label(GTK_FRAME(w.widget));
        break;
    case HostControlStatic:
        text = gtk_label_get_text(GTK_LABEL(w.widget));
        break;
    case HostControlEdit:
        text = gtk_entry_get_text(GTK_ENTRY(w.widget));
        break;
    case HostControlTrackbar:
        break;
    }
    return text ? text : "";
}

// printf onto the end of `out`.
__attribute__((format(printf, 2, 3))) void Append(std::string* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    gchar* text = g_strdup_vprintf(format, args);
    va_end(args);
    *out += text;
    g_free(text);
}

void WriteGeometry() {
    GtkDialogState& s = State();
    const char* file = getenv("LANTERNA_DIALOG_GEOMETRY");
    if (s.geometryWritten || !file || !*file || !s.window) return;
    GdkWindow* top = gtk_widget_get_window(s.window);
    if (!top) return;
    s.geometryWritten = true;
    int ox = 0, oy = 0;
    gdk_window_get_origin(top, &ox, &oy);
    std::string out;
    GtkAllocation all;
    gtk_widget_get_allocation(s.fixed, &all);
    int fx = 0, fy = 0;
    gtk_widget_translate_coordinates(s.fixed, s.window, 0, 0, &fx, &fy);
    Append(&out, "dialog %d %d %d %d\n", ox + fx, oy + fy, all.width, all.height);
    Append(&out, "font %d %d %s\n", s.baseX, s.baseY, s.fontFamily.c_str());
    Append(&out, "caption %s\n", gtk_window_get_title(GTK_WINDOW(s.window)));
    GtkWidget* byDefault = gtk_window_get_default_widget(GTK_WINDOW(s.window));
    for (const Widget& w : s.widgets)
        if (w.widget == byDefault) Append(&out, "default %d\n", w.id);
    for (const Widget& w : s.widgets) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(w.widget, s.window, 0, 0, &x, &y);
        gtk_widget_get_allocation(w.widget, &all);
        Append(&out, "%d %s %d %d %d %d %s\n", w.id, KindName(w.kind), ox + x, oy + y, all.width, all.height,
               ShownText(w).c_str());
    }
    PlatformWriteWholeFile(file, out);
}

gboolean OnDrawn(GtkWidget*, cairo_t*, gpointer) {
    g_idle_add(
        [](gpointer) -> gboolean {
            WriteGeometry();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return FALSE;
}

// Compact widgets: the template's rectangles are those of a 1990s dialog,
// smaller than the theme's usual padding allows.
std::string Css(const char* face, int points) {
    std::string family = face && *face ? face : "Sans";
    std::string size = points > 0 ? std::to_string(points) + "pt" : "9pt";
    return "* { font-family: \"" + family + "\", \"IPAPGothic\", sans-serif; font-size: " + size +
           "; }\n"
           "button { min-height: 0; min-width: 0; padding: 0 2px; }\n"
           "button.default { border-color: #2a2a2a; box-shadow: inset 0 0 0 1px #2a2a2a; }\n"
           "button label { padding: 0; }\n"
           "entry { min-height: 0; padding: 0 2px; }\n"
           "checkbutton { padding: 0; min-height: 0; }\n"
           "checkbutton check { min-width: 10px; min-height: 10px; margin: 0 3px 0 0; }\n"
           "scale { min-height: 0; padding: 0; margin: 0; }\n"
           "scale trough { min-height: 2px; margin: 0 5px; }\n"
           "scale slider { min-width: 10px; min-height: 10px; margin: -5px; }\n"
           "frame > border { border-radius: 0; }\n"
           "label { padding: 0; min-height: 0; }\n";
}

bool FontBaseUnits(const char* face, int points, int* baseX, int* baseY) {
    if (!Start()) return false;
    PangoContext* context = gdk_pango_context_get();
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, face && *face ? face : "Sans");
    pango_font_description_set_size(font, (points > 0 ? points : 9) * PANGO_SCALE);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    if (PangoFont* loaded = pango_context_load_font(context, font)) {
        PangoFontDescription* real = pango_font_describe(loaded);
        State().fontFamily = pango_font_description_get_family(real) ? pango_font_description_get_family(real) : "";
        pango_font_description_free(real);
        g_object_unref(loaded);
    }
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    int fontHeight = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    pango_font_description_free(font);
    g_object_unref(context);
    *baseX = (width / 26 + 1) / 2;  // the average letter, rounded, as Windows measures it
    *baseY = fontHeight > 0 ? fontHeight : height;
    State().baseX = *baseX;
    State().baseY = *baseY;
    if (*baseX > 0 && *baseY > 0) return true;
    fprintf(stderr, "lanterna: GTK has no font to lay the dialog out with; install one (fonts-dejavu-core)\n");
    return false;
}

bool Create(const char* caption, int width, int height, const char* face, int points) {
    if (!Start()) return false;
    GtkDialogState& s = State();
    s.widgets.clear();
    s.queue.clear();
    s.geometryWritten = false;
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s.window), GtkText(caption).c_str());
    gtk_window_set_resizable(GTK_WINDOW(s.window), FALSE);
    gtk_window_set_position(GTK_WINDOW(s.window), GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(GTK_WINDOW(s.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    s.fixed = gtk_fixed_new();
    gtk_widget_set_size_request(s.fixed, width, height);
    gtk_container_add(GTK_CONTAINER(s.window), s.fixed);
    s.css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(s.css, Css(face, points).c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(s.css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(s.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
    g_signal_connect_after(s.window, "draw", G_CALLBACK(OnDrawn), nullptr);
    if (!s.signalWatch) s.signalWatch = g_timeout_add(kSignalCheckMs, CloseOnSignal, nullptr);
    return true;
}

// Setting an entry's text puts its caret at 0; the caret and the selection
// stay where the user had them, as far as the new text reaches.
void SetEntryText(GtkEntry* entry, const char* text) {
    GtkEditable* editable = GTK_EDITABLE(entry);
    int caret = gtk_editable_get_position(editable), start = caret, end = caret;
    bool selected = gtk_editable_get_selection_bounds(editable, &start, &end);
    gtk_entry_set_text(entry, text);
    int length = (int)g_utf8_strlen(text, -1);
    auto within = [&](int at) { return at < length ? at : length; };
    if (selected)
        gtk_editable_select_region(editable, within(caret == start ? end : start), within(caret));
    else
        gtk_editable_set_position(editable, within(caret));
}

void Apply(Widget& w, const HostDialogControl* c) {
    if (w.handler) g_signal_handler_block(w.widget, w.handler);
    std::string label = w.kind == HostControlEdit ? c->text : GtkText(c->text);  // what the user typed stays
    switch (w.kind) {
    case HostControlPushButton:
    case HostControlDefaultButton:
        gtk_button_set_label(GTK_BUTTON(w.widget), label.c_str());
        break;
    case HostControlCheckBox:
        gtk_button_set_label(GTK_BUTTON(w.widget), label.c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.widget), c->checked);
        break;
    case HostControlGroupBox:
        gtk_frame_set_label(GTK_FRAME(w.widget), label.empty() ? nullptr : label.c_str());
        break;
    case HostControlStatic:
        gtk_label_set_text(GTK_LABEL(w.widget), label.c_str());
        break;
    case HostControlEdit:
        if (strcmp(gtk_entry_get_text(GTK_ENTRY(w.widget)), c->text) != 0) SetEntryText(GTK_ENTRY(w.widget), c->text);
        break;
    case HostControlTrackbar:
        gtk_range_set_range(GTK_RANGE(w.widget), c->rangeMin,
                            c->rangeMax > c->rangeMin ? c->rangeMax : c->rangeMin + 1);
        gtk_range_set_value(GTK_RANGE(w.widget), c->position);
        break;
    }
    gtk_widget_set_sensitive(w.widget, c->enabled);
    if (w.handler) g_signal_handler_unblock(w.widget, w.handler);
}

int AddControl(const HostDialogControl* c) {
    GtkDialogState& s = State();
    if (!s.fixed) return -1;
    Widget w{c->kind, c->id, c->x, nullptr, 0, false};
    switch (c->kind) {
    case HostControlPushButton:
    case HostControlDefaultButton:
        w.widget = gtk_button_new_with_label(c->text);
        w.handler = g_signal_connect(w.widget, "clicked", G_CALLBACK(OnClicked), nullptr);
        if (c->kind == HostControlDefaultButton) gtk_widget_set_can_default(w.widget, TRUE);
        break;
    case HostControlCheckBox:
        w.widget = gtk_check_button_new_with_label(c->text);
        w.handler = g_signal_connect(w.widget, "toggled", G_CALLBACK(OnClicked), nullptr);
        break;
    case HostControlGroupBox:
        w.widget = gtk_frame_new(*c->text ? c->text : nullptr);
        gtk_frame_set_label_align(GTK_FRAME(w.widget), 0.03f, 0.5f);
        break;
    case HostControlStatic:
        w.widget = gtk_label_new(c->text);
        gtk_label_set_xalign(GTK_LABEL(w.widget), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(w.widget), 0.0f);
        break;
    case HostControlEdit:
        w.widget = gtk_entry_new();
        gtk_entry_set_width_chars(GTK_ENTRY(w.widget), 1);
        gtk_entry_set_text(GTK_ENTRY(w.widget), c->text);
        gtk_entry_set_activates_default(GTK_ENTRY(w.widget), TRUE);
        w.handler = g_signal_connect(w.widget, "changed", G_CALLBACK(OnChanged), nullptr);
        g_signal_connect(w.widget, "preedit-changed", G_CALLBACK(OnPreedit), nullptr);
        break;
    case HostControlTrackbar: {
        // A line of 1 and a page of a fifth of the range, as a trackbar moves.
        int span = c->rangeMax > c->rangeMin ? c->rangeMax - c->rangeMin : 1;
        w.widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, c->rangeMin, c->rangeMin + span, 1);
        gtk_scale_set_draw_value(GTK_SCALE(w.widget), FALSE);
        gtk_scale_set_digits(GTK_SCALE(w.widget), 0);
        gtk_range_set_increments(GTK_RANGE(w.widget), 1, span / 5 > 0 ? span / 5 : 1);
        gtk_range_set_round_digits(GTK_RANGE(w.widget), 0);
        w.handler = g_signal_connect(w.widget, "value-changed", G_CALLBACK(OnValue), nullptr);
        break;
    }
    }
    gtk_widget_set_size_request(w.widget, c->width, c->height);
    gtk_fixed_put(GTK_FIXED(s.fixed), w.widget, c->x, c->y);
    s.widgets.push_back(w);
    Apply(s.widgets.back(), c);
    return (int)s.widgets.size() - 1;
}

void UpdateControl(int index, const HostDialogControl* c) {
    GtkDialogState& s = State();
    if (index >= 0 && index < (int)s.widgets.size()) Apply(s.widgets[index], c);
}

// A label the template's rectangle cannot hold (a translation longer than
// the system's text) widens its widget towards the dialog's right margin,
// as wide as the margin on the left, rather than being cut.
void Widen(GtkDialogState& s) {
    int dialogWidth = 0, margin = INT_MAX;
    gtk_widget_get_size_request(s.fixed, &dialogWidth, nullptr);
    for (const Widget& w : s.widgets) margin = w.x < margin ? w.x : margin;
    if (margin == INT_MAX) return;
    for (const Widget& w : s.widgets) {
        if (w.kind == HostControlEdit || w.kind == HostControlTrackbar) continue;
        int width = 0, height = 0, least = 0, natural = 0;
        gtk_widget_get_size_request(w.widget, &width, &height);
        gtk_widget_get_preferred_width(w.widget, &least, &natural);
        int room = dialogWidth - margin - w.x;
        if (natural > width && room > width)
            gtk_widget_set_size_request(w.widget, natural < room ? natural : room, height);
    }
}

void Show(void) {
    GtkDialogState& s = State();
    if (!s.window) return;
    Widen(s);
    // A fixed dialog: a title, a close box and a menu, nothing to minimise or maximise.
    gtk_widget_realize(s.window);
    if (GdkWindow* top = gtk_widget_get_window(s.window)) {
        gdk_window_set_decorations(top, (GdkWMDecoration)(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
        gdk_window_set_functions(top, (GdkWMFunction)(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    }
    gtk_widget_show_all(s.window);
    // Tab goes through the controls in template order, as in a dialog.
    GList* chain = nullptr;
    for (const Widget& w : s.widgets)
        if (w.kind != HostControlStatic && w.kind != HostControlGroupBox) chain = g_list_append(chain, w.widget);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(s.fixed), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
    // The first focus on OK, the default button, rather than on the first
    // entry; it is drawn as the default, and Enter in an entry presses it.
    for (const Widget& w : s.widgets) {
        if (w.kind != HostControlDefaultButton) continue;
        gtk_widget_grab_default(w.widget);
        gtk_widget_grab_focus(w.widget);
    }
    gtk_window_present(GTK_WINDOW(s.window));
}

bool Wait(HostDialogEvent* event, int waitMs) {
    GtkDialogState& s = State();
    bool timedOut = false;
    guint timer = 0;
    if (waitMs > 0)
        timer = g_timeout_add((guint)waitMs,
                              [](gpointer flag) -> gboolean {
                                  *(bool*)flag = true;
                                  return G_SOURCE_REMOVE;
                              },
                              &timedOut);
    while (s.queue.empty() && !timedOut) {
        if (waitMs == 0) {
            if (!g_main_context_iteration(nullptr, FALSE)) break;
        } else {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    if (timer && !timedOut) g_source_remove(timer);
    if (s.queue.empty()) return false;
    QueuedEvent q = s.queue.front();
    s.queue.pop_front();
    s.eventText = q.text;
    *event = HostDialogEvent{q.kind, q.control, q.value, s.eventText.c_str()};
    return true;
}

void Destroy(void) {
    GtkDialogState& s = State();
    if (s.signalWatch) g_source_remove(s.signalWatch);
    s.signalWatch = 0;
    if (s.window) gtk_widget_destroy(s.window);
    if (s.css) {
        gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(s.css));
        g_object_unref(s.css);
    }
    s.window = s.fixed = nullptr;
    s.css = nullptr;
    s.widgets.clear();
    s.queue.clear();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A Windows pattern matches without case: "*.BMP" finds "snow.bmp".
std::string CaselessPattern(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        if (g_ascii_isalpha(c)) {
            out += '[';
            out += (char)g_ascii_tolower(c);
            out += (char)g_ascii_toupper(c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

void WriteChooserState(GtkFileChooser* files) {
    const char* file = getenv("LANTERNA_DIALOG_GEOMETRY");
    if (!file || !*file) return;
    std::string target = std::string(file) + ".chooser";
    gchar* folder = gtk_file_chooser_get_current_folder(files);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(files);
    const char* name = filter ? gtk_file_filter_get_name(filter) : nullptr;
    std::string out;
    Append(&out, "folder %s\nfilter %s\n", folder ? folder : "", name ? name : "");
    g_free(folder);
    PlatformWriteWholeFile(target.c_str(), out);
}

// Whether the name of `path` matches one of the ";"-separated patterns.
bool Matches(const char* patterns, const char* path) {
    gchar* name = g_path_get_basename(path);
    gchar** each = g_strsplit(patterns, ";", -1);
    bool found = false;
    for (gchar** p = each; *p && !found; p++) found = **p && fnmatch(*p, name, FNM_CASEFOLD) == 0;
    g_strfreev(each);
    g_free(name);
    return found;
}

int ChooseFile(const HostFileRequest* request, char* path, int size) {
    if (!Start()) return -1;
    GtkDialogState& s = State();
    GtkWidget* chooser = gtk_file_chooser_dialog_new(request->title ? GtkText(request->title).c_str() : nullptr,
                                                     s.window ? GTK_WINDOW(s.window) : nullptr,
                                                     GTK_FILE_CHOOSER_ACTION_OPEN, GtkText("_Cancel").c_str(),
                                                     GTK_RESPONSE_CANCEL, GtkText("_Open").c_str(),
                                                     GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_window_set_default_size(GTK_WINDOW(chooser), 640, 440);
    for (int i = 0; i < request->filterCount; i++) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, GtkText(request->filterNames[i]).c_str());
        gchar** patterns = g_strsplit(request->filterPatterns[i], ";", -1);
        for (gchar** p = patterns; *p; p++)
            if (**p) gtk_file_filter_add_pattern(filter, CaselessPattern(*p).c_str());
        g_strfreev(patterns);
        gtk_file_chooser_add_filter(files, filter);  // the chooser owns it
        if (i == request->filterIndex) gtk_file_chooser_set_filter(files, filter);
    }
    // A file the filter shown would hide (the kept path of the other kind)
    // is not selected: GTK would show it by blanking the filter. Its folder
    // is where the chooser opens then.
    const char* offered = request->initialPath && *request->initialPath ? request->initialPath : nullptr;
    bool shown = offered && g_file_test(offered, G_FILE_TEST_EXISTS) &&
                 (request->filterIndex >= request->filterCount ||
                  Matches(request->filterPatterns[request->filterIndex], offered));
    gchar* offeredDir = offered ? g_path_get_dirname(offered) : nullptr;
    if (shown)
        gtk_file_chooser_set_filename(files, offered);
    else if (offeredDir && g_file_test(offeredDir, G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(files, offeredDir);
    else if (request->initialDir && *request->initialDir)
        gtk_file_chooser_set_current_folder(files, request->initialDir);
    g_free(offeredDir);
    g_signal_connect(chooser, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         // Once it settled on its folder, which it does after mapping.
                         g_timeout_add(
                             200,
                             [](gpointer data) -> gboolean {
                                 if (gtk_widget_get_mapped(GTK_WIDGET(data)))
                                     WriteChooserState(GTK_FILE_CHOOSER(data));
                                 g_object_unref(data);
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(widget));
                     }),
                     nullptr);
    int answer = 0;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* chosen = gtk_file_chooser_get_filename(files);
        if (!chosen) {
            answer = -1;
        } else if ((int)strlen(chosen) + 1 > size) {
            answer = -1;
        } else {
            memcpy(path, chosen, strlen(chosen) + 1);
            answer = 1;
        }
        g_free(chosen);
    }
    gtk_widget_destroy(chooser);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return answer;
}

}  // namespace

bool GtkDialogEndingSignalled(void) { return endingSignalled != 0; }

const HostDialogOps GtkDialogOps = {
    .name = "gtk",
    .caps = HostHasDisplay,
    .fontBaseUnits = FontBaseUnits,
    .create = Create,
    .addControl = AddControl,
    .updateControl = UpdateControl,
    .show = Show,
    .wait = Wait,
    .destroy = Destroy,
    .chooseFile = ChooseFile,
    .reset = nullptr,
};

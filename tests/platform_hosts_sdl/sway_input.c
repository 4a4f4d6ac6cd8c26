/* Input for the tests' headless sway, whose seat has no device: a virtual
 * pointer and a virtual keyboard (wlroots' virtual-pointer and
 * virtual-keyboard protocols) driven by commands on standard input, one a
 * line. Each is answered "ok" on standard output once the compositor has
 * dealt with it (a round trip), so a test knows its input is in before it
 * looks at what it did.
 *
 *   sway_input [--pointer WIDTH HEIGHT] [--keyboard]
 *     --pointer: a pointer, in a layout of that size (for absolute moves)
 *     --keyboard: a keyboard with the full keymap of a real one (evdev
 *                 rules, US layout). wtype's keymap holds only the keys it
 *                 types, and GTK 3's key bindings (Return for the default
 *                 button, Escape, Tab, Space) never match keys from it,
 *                 though its handlers see the right key.
 *   to X Y                    moves to (X, Y) of the layout
 *   by DX DY                  moves by (DX, DY); "by 0 0" has no travel
 *   press B | release B | click B   button B: left, right or middle
 *   key [MOD+]...NAME         presses and releases the key of that keysym
 *                             (Return, Tab, space, a, A...), holding the
 *                             modifiers given (shift, ctrl, alt)
 *
 * The devices live as long as the tool: the seat has them from the first
 * "ok" (said at the start) until standard input ends. */
#define _GNU_SOURCE /* memfd_create */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual_keyboard_client.h"
#include "virtual_pointer_client.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* pointerManager;
static struct zwp_virtual_keyboard_manager_v1* keyboardManager;

static void Global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        pointerManager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        keyboardManager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}
static void GlobalRemoved(void* data, struct wl_registry* registry, uint32_t name) {}
static const struct wl_registry_listener kRegistryListener = {Global, GlobalRemoved};

static uint32_t NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static int ButtonCode(const char* name) {
    if (strcmp(name, "left") == 0) return BTN_LEFT;
    if (strcmp(name, "right") == 0) return BTN_RIGHT;
    if (strcmp(name, "middle") == 0) return BTN_MIDDLE;
    return -1;
}

/* The keyboard and the keymap the compositor was given for it. */
struct Keyboard {
    struct zwp_virtual_keyboard_v1* device;
    struct xkb_keymap* keymap;
};

static int OpenKeyboard(struct Keyboard* k) {
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    k->keymap = context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    if (!k->keymap) return 0;
    char* text = xkb_keymap_get_as_string(k->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memfd_create("sway-input-keymap", MFD_CLOEXEC);
    int written = fd >= 0 && write(fd, text, size) == (ssize_t)size;
    free(text);
    if (!written) return 0;
    k->device = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager, seat);
    zwp_virtual_keyboard_v1_keymap(k->device, XKB_KEYMAP_FORMAT_TEXT_V1, fd, (uint32_t)size);
    close(fd);
    return 1;
}

/* The evdev code of the key giving `sym` (at its first level, or its second
 * with Shift held, which *shifted is then set for); -1 when none does. */
static int KeyOf(struct Keyboard* k, xkb_keysym_t sym, int* shifted) {
    xkb_keycode_t last = xkb_keymap_max_keycode(k->keymap);
    for (int level = 0; level < 2; ++level)
        for (xkb_keycode_t code = xkb_keymap_min_keycode(k->keymap); code <= last; ++code) {
            const xkb_keysym_t* syms;
            int count = xkb_keymap_key_get_syms_by_level(k->keymap, code, 0, (xkb_level_index_t)level, &syms);
            for (int i = 0; i < count; ++i)
                if (syms[i] == sym) {
                    *shifted = level == 1;
                    return (int)code - 8;
                }
        }
    return -1;
}

static uint32_t ModifierMask(struct Keyboard* k, const char* name) {
    xkb_mod_index_t index = xkb_keymap_mod_get_index(k->keymap, name);
    return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

/* Presses and releases "shift+ctrl+Tab" and the like; 0 when a name is none. */
static int SendKey(struct Keyboard* k, char* chord) {
    static const struct {
        const char* word;
        const char* modifier;
        const char* keysym;
    } kModifiers[] = {{"shift", XKB_MOD_NAME_SHIFT, "Shift_L"},
                      {"ctrl", XKB_MOD_NAME_CTRL, "Control_L"},
                      {"alt", XKB_MOD_NAME_ALT, "Alt_L"}};
    int held[4], heldCount = 0, shifted = 0;
    uint32_t mask = 0;
    char* name = chord;
    for (char* plus; (plus = strchr(name, '+')) && plus[1];) {
        *plus = '\0';
        int found = 0;
        for (size_t i = 0; i < sizeof kModifiers / sizeof kModifiers[0] && !found; ++i)
            if (strcmp(name, kModifiers[i].word) == 0 && heldCount < 3) {
                int code = KeyOf(k, xkb_keysym_from_name(kModifiers[i].keysym, XKB_KEYSYM_NO_FLAGS), &shifted);
                if (code < 0) return 0;
                held[heldCount++] = code;
                mask |= ModifierMask(k, kModifiers[i].modifier);
                found = 1;
            }
        if (!found) return 0;
        name = plus + 1;
    }
    xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    int code = sym == XKB_KEY_NoSymbol ? -1 : KeyOf(k, sym, &shifted);
    if (code < 0) return 0;
    if (shifted && !(mask & ModifierMask(k, XKB_MOD_NAME_SHIFT))) {
        int shift = KeyOf(k, XKB_KEY_Shift_L, &(int){0});
        if (shift < 0) return 0;
        held[heldCount++] = shift;
        mask |= ModifierMask(k, XKB_MOD_NAME_SHIFT);
    }
    /* A virtual keyboard's modifiers are what it says they are, not what its keys would make. */
    for (int i = 0; i < heldCount; ++i)
        zwp_virtual_keyboard_v1_key(k->device, NowMs(), (uint32_t)held[i], WL_KEYBOARD_KEY_STATE_PRESSED);
    if (heldCount) zwp_virtual_keyboard_v1_modifiers(k->device, mask, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(k->device, NowMs(), (uint32_t)code, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(k->device, NowMs(), (uint32_t)code, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (int i = heldCount; i-- > 0;)
        zwp_virtual_keyboard_v1_key(k->device, NowMs(), (uint32_t)held[i], WL_KEYBOARD_KEY_STATE_RELEASED);
    if (heldCount) zwp_virtual_keyboard_v1_modifiers(k->device, 0, 0, 0, 0);
    return 1;
}

static int Usage(void) {
    fprintf(stderr, "usage: sway_input [--pointer WIDTH HEIGHT] [--keyboard] (commands on standard input)\n");
    return 2;
}

int main(int argc, char** argv) {
    unsigned width = 0, height = 0;
    int wantKeyboard = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--pointer") == 0 && i + 2 < argc && sscanf(argv[i + 1], "%u", &width) == 1 &&
            sscanf(argv[i + 2], "%u", &height) == 1 && width && height)
            i += 2;
        else if (strcmp(argv[i], "--keyboard") == 0)
            wantKeyboard = 1;
        else
            return Usage();
    }
    if (!width && !wantKeyboard) return Usage();
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "sway_input: no Wayland display (is WAYLAND_DISPLAY set?)\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, NULL);
    wl_display_roundtrip(display);
    if (!seat || (width && !pointerManager) || (wantKeyboard && !keyboardManager)) {
        fprintf(stderr, "sway_input: the compositor has %s\n",
                !seat                      ? "no seat"
                : width && !pointerManager ? "no virtual pointers"
                                           : "no virtual keyboards");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer =
        width ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager, seat) : NULL;
    struct Keyboard keyboard = {NULL, NULL};
    if (wantKeyboard && !OpenKeyboard(&keyboard)) {
        fprintf(stderr, "sway_input: no keymap could be made for the keyboard\n");
        return 1;
    }
    wl_display_roundtrip(display);
    printf("ok\n");
    fflush(stdout);

    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        char what[16], name[64];
        double x = 0, y = 0;
        int done = 0;
        if (pointer && sscanf(line, "to %lf %lf", &x, &y) == 2 && x >= 0 && y >= 0) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), (uint32_t)x, (uint32_t)y, width, height);
            done = 1;
        } else if (pointer && sscanf(line, "by %lf %lf", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion(pointer, NowMs(), wl_fixed_from_double(x), wl_fixed_from_double(y));
            done = 1;
        } else if (keyboard.device && sscanf(line, "key %63s", name) == 1) {
            done = SendKey(&keyboard, name);
        } else if (pointer && sscanf(line, "%15s %15s", what, name) == 2 && ButtonCode(name) >= 0 &&
                   (strcmp(what, "press") == 0 || strcmp(what, "release") == 0 || strcmp(what, "click") == 0)) {
            uint32_t button = (uint32_t)ButtonCode(name);
            if (strcmp(what, "release") != 0) {
                zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            if (strcmp(what, "press") != 0)
                zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
            done = 1;
        }
        if (!done) {
            fprintf(stderr, "sway_input: not a command for its devices: %s", line);
            return 2;
        }
        if (pointer) zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "sway_input: the compositor went away\n");
            return 1;
        }
        printf("ok\n");
        fflush(stdout);
    }
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (keyboard.device) zwp_virtual_keyboard_v1_destroy(keyboard.device);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

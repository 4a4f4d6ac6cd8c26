/* A pointer for the tests' headless sway, whose seat has none: a virtual
 * pointer (wlroots' virtual-pointer protocol) driven by commands on standard
 * input, one a line. Each is answered "ok" on standard output once the
 * compositor has dealt with it (a round trip), so a test knows its input is
 * in before it looks at what it did.
 *
 *   sway_pointer WIDTH HEIGHT     the layout's size, for absolute moves
 *   to X Y                        moves to (X, Y) of the layout
 *   by DX DY                      moves by (DX, DY); "by 0 0" has no travel
 *   press B | release B | click B button B: left, right or middle
 *
 * The pointer device lives as long as the tool: the seat has a pointer from
 * the first "ok" (said at the start) until standard input ends. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "virtual_pointer_client.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void Global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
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

int main(int argc, char** argv) {
    unsigned width = 0, height = 0;
    if (argc != 3 || sscanf(argv[1], "%u", &width) != 1 || sscanf(argv[2], "%u", &height) != 1 || !width || !height) {
        fprintf(stderr, "usage: sway_pointer WIDTH HEIGHT (commands on standard input)\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "sway_pointer: no Wayland display (is WAYLAND_DISPLAY set?)\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "sway_pointer: the compositor has %s\n", !seat ? "no seat" : "no virtual pointers");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    printf("ok\n");
    fflush(stdout);

    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        char what[16], name[16];
        double x = 0, y = 0;
        if (sscanf(line, "to %lf %lf", &x, &y) == 2 && x >= 0 && y >= 0) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), (uint32_t)x, (uint32_t)y, width, height);
        } else if (sscanf(line, "by %lf %lf", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion(pointer, NowMs(), wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (sscanf(line, "%15s %15s", what, name) == 2 && ButtonCode(name) >= 0 &&
                   (strcmp(what, "press") == 0 || strcmp(what, "release") == 0 || strcmp(what, "click") == 0)) {
            uint32_t button = (uint32_t)ButtonCode(name);
            if (strcmp(what, "release") != 0) {
                zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            if (strcmp(what, "press") != 0)
                zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            fprintf(stderr, "sway_pointer: not a command: %s", line);
            return 2;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "sway_pointer: the compositor went away\n");
            return 1;
        }
        printf("ok\n");
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

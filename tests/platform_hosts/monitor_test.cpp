// The monitor the saver covers: the one holding the pointer, with each
// monitor's right and bottom edges outside it, monitors left of and above
// the first, and the first when none holds it.
#include <gtest/gtest.h>

#include "platform/hosts/sdl/host_sdl_internal.h"

namespace {

TEST(SdlMonitor, TheMonitorHoldingThePointerElseTheFirst) {
    // Side by side, the second one left of the first, and a third above it, smaller.
    const SDL_Rect monitors[] = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}, {0, -768, 1024, 768}};
    struct Case {
        const char* what;
        int count, x, y, expected;
    };
    const Case cases[] = {
        {"the first's top left corner", 3, 0, 0, 0},
        {"the first's last pixel", 3, 1919, 1079, 0},
        {"the second's first pixel", 3, -1280, 0, 1},
        {"the second's last column", 3, -1, 500, 1},
        {"below the second (taller first only)", 3, -10, 1050, 0},
        {"the third's bottom row", 3, 100, -1, 2},
        {"the third's top left corner", 3, 0, -768, 2},
        {"right of every monitor", 3, 1920, 10, 0},
        {"above every monitor", 3, 10, -769, 0},
        {"a single monitor", 1, 1000, 600, 0},
        {"none known", 0, 5, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SdlMonitorAt(monitors, c.count, c.x, c.y), c.expected) << c.what;
}

TEST(SdlMonitor, AnEmptyMonitorHoldsNoPoint) {
    // What a monitor whose bounds cannot be read stands as.
    const SDL_Rect monitors[] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 800, 600}};
    EXPECT_EQ(SdlMonitorAt(monitors, 3, 0, 0), 2);
}

}  // namespace

// The snow: flakes that fall over the background, look ahead in the snow
// mask, and land on the picture's shapes, leaving snow in the mask and in the
// background pattern.
#pragma once
#include <cstdint>

// One snowflake. Four single-precision fields, in this order; the arithmetic
// on them is done in double precision and rounded back on every store.
struct Flake {
    float x;      // screen column
    float y;      // screen row, 0 at the top, negative above the screen
    float drift;  // sideways step used when the flake slides; a random walk
    float speed;  // 0.5 to 0.995, fixed when the flake is placed
};
static_assert(sizeof(Flake) == 16);

// The mask's size: 640 x 480 cells, row 0 at the top, 0 free, non-zero blocked.
inline constexpr int kSnowWidth = 640;
inline constexpr int kSnowHeight = 480;
inline constexpr int32_t kSnowCells = kSnowWidth * kSnowHeight;
// Settled snow's colour index in the background pattern.
inline constexpr uint8_t kSnowColour = 255;

// One frame of snow on the saver's state: on the frame with frameCounter 0 it
// places the flakes above the screen; on later frames it moves, lands, stamps
// and draws them (pattern 0 at each flake, into the display's frame buffer).
void SnowStep(void);

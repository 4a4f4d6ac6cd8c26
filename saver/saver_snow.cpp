// The snow simulation. Once per drawn frame: on the first frame the flakes are
// placed above the screen; on every later frame each flake moves, looks ahead
// in the snow mask, slides or lands, and is drawn as pattern 0.
//
// Exactness matters here (two runs with the same seed must give the same
// picture, and the behaviour is defined to the bit): every Flake field is
// single precision, the arithmetic is double precision on those values, and
// each stored value is rounded back to single precision. The constants are the
// single-precision values nearest to their decimals, widened to double.
//
// Cells outside the mask are never read. A look-ahead row of 480 or more
// belongs to a flake that has just passed the bottom edge: its wrapped
// position stands and it falls on from the top, without landing. A linear
// index below 0 or past the last cell (a neighbouring column of row 0 or row
// 479) counts as blocked, like the edge of the world.
#include "saver/saver_snow.h"

#include <cmath>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "render/render.h"
#include "saver/saver_state.h"

namespace {

// Single-precision constants, used widened to double.
constexpr double kFallBase = 25.0f;
constexpr double kFallSpeedWeight = 0.5f;
constexpr double kFallScale = 0.02f;
constexpr double kSpeedStep = 0.005f;
constexpr double kSpeedBase = 0.5f;
constexpr double kDriftStep = 0.00125f;
constexpr double kStartHeight = 500.0f;
constexpr float kRightEdge = 640.0f;
constexpr float kRightWrap = 639.0f;
constexpr float kBottomEdge = 480.0f;
constexpr int kSettlingDivisor = 99;

// 8 x 8 stamps centred two cells right of and below their top-left corner.
constexpr uint8_t kColourStamp[8][8] = {
    {0, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0},
    {0, 1, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
};
constexpr uint8_t kMaskStamp[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
};

// Rounding toward zero of a value that may lie far outside int's range (a
// flake's fields come from arithmetic, but a run can be very long).
long long Truncate(double value) {
    if (!(value > -9.0e18 && value < 9.0e18)) return value > 0 ? 9000000000000000000LL : -9000000000000000000LL;
    return static_cast<long long>(value);
}

int ClampToInt(long long value) {
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int>(value);
}

// A mask cell of the look-ahead: blocked when non-zero, and blocked outside
// the array (the two corner neighbours of the first and last rows).
bool CellBlocked(const uint8_t* mask, long long row, long long column) {
    long long index = row * kSnowWidth + column;
    if (index < 0 || index >= kSnowCells) return true;
    return mask[index] != 0;
}

void PlaceFlakes(SaverState* state) {
    for (int i = 0; i < state->flakeCount; i++) {
        Flake* flake = &state->flakes[i];
        flake->drift = 0.0f;
        flake->speed = static_cast<float>((DrawRandom() % 100) * kSpeedStep + kSpeedBase);
        flake->x = static_cast<float>(DrawRandom() % 640);
        flake->y = static_cast<float>((DrawRandom() % 480) - kStartHeight);
    }
}

// Stamps snow at the landing cell (row, column): the mask stamp into the mask,
// the colour stamp as snow-coloured pixels into the background, whose canvas
// rows run bottom row first. Only cells of the 640 x 480 area are touched, and
// of the canvas only what lies inside its clip rectangle.
void Stamp(SaverState* state, bool haveCanvas, long long row, long long column) {
    const PatternCanvas* canvas = &state->backgroundCanvas;
    for (int j = 0; j < 8; j++) {
        long long cellRow = row + j - 2;
        if (cellRow < 0 || cellRow >= kSnowHeight) continue;
        for (int k = 0; k < 8; k++) {
            long long cellColumn = column + k - 2;
            if (cellColumn < 0 || cellColumn >= kSnowWidth) continue;
            state->snowMask[cellRow * kSnowWidth + cellColumn] |= kMaskStamp[j][k];
            if (!haveCanvas || !kColourStamp[j][k]) continue;
            long long canvasRow = kSnowHeight - 1 - cellRow;
            if (canvasRow < canvas->clipTop || canvasRow >= canvas->clipBottom || cellColumn < canvas->clipLeft ||
                cellColumn >= canvas->clipRight)
                continue;
            canvas->bits[canvas->origin + canvasRow * canvas->pitch + cellColumn] = kSnowColour;
        }
    }
}

// The mask is far larger than the cache and every flake reads it somewhere
// else: the cell a flake will look at (about where it falls to) is asked for
// a few flakes early. Only a hint to the cache; nothing is read or changed.
void FetchLookAhead(const SaverState* state, const Flake* flake) {
    const double fallen = static_cast<double>(flake->y) + (state->settings.fallSpeed * kFallSpeedWeight + kFallBase) *
                                                              static_cast<double>(flake->speed) * kFallScale;
    if (!(fallen >= 0.0 && fallen < kSnowHeight && flake->x >= 0.0f && flake->x < kSnowWidth)) return;
    const uint8_t* cell = state->snowMask + static_cast<long long>(fallen) * kSnowWidth +
                          static_cast<long long>(flake->x);
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*cell));  // (the compiler drops __builtin_prefetch here)
#else
    __builtin_prefetch(cell);
#endif
}

void MoveFlake(SaverState* state, Flake* flake, bool haveCanvas) {
    const float oldX = flake->x;
    const float oldY = flake->y;
    const float oldDrift = flake->drift;

    const float dy = static_cast<float>((state->settings.fallSpeed * kFallSpeedWeight + kFallBase) *
                                        static_cast<double>(flake->speed) * kFallScale);

    if (state->frameCounter % 8 == 0) {
        float w = static_cast<float>((DrawRandom() % 10) * kDriftStep);
        if (DrawRandom() % 2 == 1) w = -w;
        flake->drift = static_cast<float>(static_cast<double>(flake->drift) + static_cast<double>(w));
    }

    const double alongX = static_cast<double>(oldX) + static_cast<double>(oldDrift);
    const double againstX = static_cast<double>(oldX) - static_cast<double>(oldDrift);
    const double fallenY = static_cast<double>(oldY) + static_cast<double>(dy);

    flake->x = static_cast<float>(alongX);
    flake->y = static_cast<float>(fallenY);
    if (flake->x > kRightEdge) flake->x = 0.0f;
    if (flake->x < 0.0f) flake->x = kRightWrap;
    if (flake->y > kBottomEdge) {
        flake->y = 0.0f;
        flake->drift = 0.0f;
    }

    bool lands = false;
    if (flake->y < 0.0f) {
        flake->x = oldX;
        flake->y = static_cast<float>(fallenY);
    } else {
        const long long row = Truncate(fallenY);
        if (row < kSnowHeight) {
            if (!CellBlocked(state->snowMask, row, Truncate(oldX))) {
                flake->x = oldX;
                flake->y = static_cast<float>(fallenY);
            } else if (!CellBlocked(state->snowMask, row, Truncate(againstX))) {
                flake->x = static_cast<float>(againstX);
                flake->y = static_cast<float>(fallenY);
            } else if (!CellBlocked(state->snowMask, row, Truncate(alongX))) {
                flake->x = static_cast<float>(alongX);
                flake->y = static_cast<float>(fallenY);
            } else {
                lands = true;
            }
        }
        // A row of 480 or more: the flake has passed the bottom edge and its
        // wrapped position stands.
    }

    if (lands) {
        if (DrawRandom() % kSettlingDivisor < state->settings.accumulation)
            Stamp(state, haveCanvas, Truncate(flake->y), Truncate(flake->x));
        flake->drift = 0.0f;
        flake->y = 0.0f;
        flake->x = static_cast<float>(DrawRandom() % 640);
    }

    PatPut(&state->display, ClampToInt(Truncate(flake->x) - 2), ClampToInt(Truncate(flake->y) - 2), 0, 256,
           RopTable[0], 0);
}

}  // namespace

void SnowStep(void) {
    SaverState* state = &saverState;
    if (state->frameCounter == 0) {
        PlaceFlakes(state);
        return;
    }
    const bool haveCanvas = PatLock(&state->backgroundCanvas, 1) != 0;
    constexpr int kAhead = 8;  // flakes ahead whose look-ahead cell is fetched early
    for (int i = 0; i < state->flakeCount; i++) {
        if (i + kAhead < state->flakeCount) FetchLookAhead(state, &state->flakes[i + kAhead]);
        MoveFlake(state, &state->flakes[i], haveCanvas);
    }
    if (haveCanvas) PatUnlock(&state->backgroundCanvas, 1);
}

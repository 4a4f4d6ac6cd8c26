// The scene the renderer benchmarks draw: the store's patterns and a display
// over a 640 x 480 bottom-up frame buffer of our own, locked through the
// display layer's own lock and unlock.
//   - the 640 x 480 background (single-run rows, pitch 644);
//   - 420 snowflakes of 5 x 5 with transparent corners;
//   - a 64 x 64 sprite, half of it transparent (8 x 8 blocks in a
//     checkerboard: four runs of 8 per row), put 100 times.
#pragma once
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>
#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "render/render.h"
#include "tests/support/reset_all.h"

namespace bench {

constexpr int kFrameW = 640, kFrameH = 480;
constexpr int kBackground = 1, kFlake = 0, kSprite = 2;

struct Scene {
    std::vector<uint8_t> frame;
    LumenDisplay display = {};
    std::vector<POINT> flakes, sprites;

    Scene() : frame(static_cast<size_t>(kFrameW) * kFrameH) {
        ResetAll();
        std::mt19937 rng(42);
        // Background: no transparent colour, so one run per row.
        PatCreate(kBackground, kFrameW, kFrameH, 0, -1);
        Paint(kBackground, [&](int, int) { return static_cast<int>(rng() & 0xFF); });
        // Snowflake: 5 x 5, transparent corners.
        PatCreate(kFlake, 5, 5, 0, 0);
        Paint(kFlake, [](int x, int y) { return (x == 0 || x == 4) && (y == 0 || y == 4) ? 0 : 255; });
        // Sprite: 64 x 64, 8 x 8 checkerboard of transparent blocks.
        PatCreate(kSprite, 64, 64, 0, 0);
        Paint(kSprite, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0 : 1 + (x + y) % 200; });

        display.width = kFrameW;
        display.height = kFrameH;
        display.rowOrder = 1;
        display.stride = kFrameW;
        display.pitch = -kFrameW;
        display.topRowOffset = (kFrameH - 1) * kFrameW;
        display.pixels = frame.data();
        display.clipRect = {0, 0, kFrameW, kFrameH};
        for (int i = 0; i < 420; i++)
            flakes.push_back({static_cast<LONG>(rng() % kFrameW) - 2, static_cast<LONG>(rng() % kFrameH) - 2});
        for (int i = 0; i < 100; i++)
            sprites.push_back({static_cast<LONG>(rng() % (kFrameW - 64)), static_cast<LONG>(rng() % (kFrameH - 64))});
    }
    ~Scene() { ResetAll(); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    template <class Colour>
    static void Paint(int n, Colour colour) {
        PatternCanvas canvas;
        if (!PatLock(&canvas, n)) return;
        for (int y = 0; y < canvas.height; y++)
            for (int x = 0; x < canvas.width; x++)
                canvas.bits[canvas.origin + y * canvas.pitch + x] = static_cast<uint8_t>(colour(x, y));
        PatUnlock(&canvas, n);
    }

    PatternCanvas Canvas() {
        PatternCanvas canvas;
        CanvasFromDisplay(&canvas, &display);
        LumenUnlock(&display);
        return canvas;
    }

    // The byte of screen pixel (x, y), row 0 at the top.
    uint8_t& At(int x, int y) { return display.pixels[display.topRowOffset + y * display.pitch + x]; }

    // A picture that is not the patterns' transparent colour anywhere, so
    // that a wrongly drawn transparent pixel shows.
    void Fill() {
        for (int y = 0; y < kFrameH; y++)
            for (int x = 0; x < kFrameW; x++) At(x, y) = static_cast<uint8_t>(1 + (x * 7 + y * 3) % 250);
    }

    // The pattern as a top-down 8-bit picture of its own size, transparent
    // pixels 0 (the colour the peers key on), drawn by our own put.
    static std::vector<uint8_t> Picture(int n, int* width, int* height) {
        const Pattern& p = patternTable.slots[n];
        *width = p.width;
        *height = p.drawHeight;
        std::vector<uint8_t> bits(static_cast<size_t>(p.width) * p.drawHeight, 0);
        PatternCanvas canvas = {p.width, p.drawHeight, bits.data(), 0, p.width, 0, 0, p.width, p.drawHeight};
        PatPutParams params = {};
        params.pattern = n;
        params.mask = 0xFFFFFFFFu;
        PatPutCanvas(&canvas, &params);
        return bits;
    }

    // Where a zoomed sprite goes: 128 x 128 sprites kept inside the frame.
    static POINT Zoomed(POINT p, int zoom) {
        return {static_cast<LONG>(p.x * 256 / (zoom > 256 ? 512 : 256)),
                static_cast<LONG>(p.y * 256 / (zoom > 256 ? 512 : 256))};
    }

    // Rop 2 with both zooms, one PatPutCanvas per sprite.
    static void PutZoomed(const PatternCanvas& canvas, const std::vector<POINT>& points, int zoom) {
        PatPutParams params = {};
        params.pattern = kSprite;
        params.flags = 2 | PUT_ZOOM_Y;
        params.zoomX = params.zoomY = zoom;
        params.mask = 0xFFFFFFFFu;
        for (const POINT& p : points) {
            POINT at = Zoomed(p, zoom);
            params.x = at.x;
            params.y = at.y;
            PatPutCanvas(&canvas, &params);
        }
    }

    // One PatPut of `pattern` at each point, as the saver puts its flakes.
    void PutEach(const std::vector<POINT>& points, int pattern) {
        for (const POINT& p : points) PatPut(&display, p.x, p.y, pattern, 256, RopCopy, 0);
    }
};

}  // namespace bench

// Our puts beside SDL2's and Allegro 4's on the same work, in the same run:
//   - 420 snowflakes: PatPut against SDL's colour-keyed blit and Allegro's
//     draw_sprite;
//   - 100 puts of the 64 x 64 half-transparent sprite: PatPut against both
//     libraries' RLE sprites;
//   - the same at zoom 512 and 128 on both axes: PatPutCanvas (Rop 2) against
//     SDL_SoftStretch (through a keyed intermediate) and stretch_sprite.
// Each iteration does the work kRepeat times with each library in turn, each
// block timed on its own (so that every library draws into a frame of its
// own that is warm in the cache, as in use, rather than into one the other
// two have just pushed out); the counters give the time of one go in
// microseconds and each peer's time over ours (above 1: we are faster). Before timing, the 1:1 cases check that every
// peer leaves the very frame our put leaves, so the work is the same.
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>
#include "bench_scene.h"
#include "peers.h"

namespace {

using bench::Scene;
using Clock = std::chrono::steady_clock;

struct Peers {
    std::unique_ptr<peer::Peer> sdl, allegro;
    std::string error;
    Peers() {
        std::string e;
        sdl = peer::MakeSdl(bench::kFrameW, bench::kFrameH, &e);
        if (!sdl) error = e;
        allegro = peer::MakeAllegro(bench::kFrameW, bench::kFrameH, &e);
        if (!allegro) error += (error.empty() ? "" : "; ") + e;
    }
};

// The pattern as a sprite of each peer.
bool AddSprite(Peers& peers, int pattern, peer::Kind kind, int sprite[2], std::string* error) {
    int w, h;
    std::vector<uint8_t> bits = Scene::Picture(pattern, &w, &h);
    peer::Peer* both[2] = {peers.sdl.get(), peers.allegro.get()};
    for (int i = 0; i < 2; i++) {
        sprite[i] = both[i]->AddSprite(bits.data(), w, h, kind);
        if (sprite[i] < 0) {
            *error = both[i]->Error();
            return false;
        }
    }
    return true;
}

// Where a peer puts the top left corner for a PatPut at p.
std::vector<peer::Point> Corners(const std::vector<POINT>& points, int pattern) {
    const Pattern& p = patternTable.slots[pattern];
    std::vector<peer::Point> out;
    for (const POINT& q : points) out.push_back({static_cast<int>(q.x - p.hotX), static_cast<int>(q.y - p.hotY)});
    return out;
}

void FillPeer(Scene& scene, peer::Peer& peer) {
    for (int y = 0; y < bench::kFrameH; y++)
        for (int x = 0; x < bench::kFrameW; x++) peer.Row(y)[x] = scene.At(x, y);
}

// Empty when the peer's frame is ours, else where they first differ.
std::string Compare(Scene& scene, peer::Peer& peer, const char* name) {
    for (int y = 0; y < bench::kFrameH; y++)
        for (int x = 0; x < bench::kFrameW; x++)
            if (peer.Row(y)[x] != scene.At(x, y))
                return std::string(name) + " differs from our put at (" + std::to_string(x) + ", " +
                       std::to_string(y) + "): expected " + std::to_string(scene.At(x, y)) + ", got " +
                       std::to_string(peer.Row(y)[x]);
    return {};
}

constexpr int kRepeat = 16;

// The three timings of a run and their counters.
struct Times {
    Clock::duration ours{}, sdl{}, allegro{};
    void Report(benchmark::State& state) const {
        double n = static_cast<double>(state.iterations()) * kRepeat;
        auto us = [n](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
        state.counters["ours_us"] = us(ours);
        state.counters["sdl_us"] = us(sdl);
        state.counters["allegro_us"] = us(allegro);
        state.counters["sdl_ratio"] = static_cast<double>(sdl.count()) / static_cast<double>(ours.count());
        state.counters["allegro_ratio"] = static_cast<double>(allegro.count()) / static_cast<double>(ours.count());
    }
};

template <class F>
void Timed(Clock::duration* total, F&& work) {
    auto t0 = Clock::now();
    for (int i = 0; i < kRepeat; i++) {
        work();
        benchmark::ClobberMemory();
    }
    *total += Clock::now() - t0;
}

// PatPut of `pattern` at every point against each peer's blit of it.
void Unzoomed(benchmark::State& state, const std::vector<POINT> Scene::*which, int pattern, peer::Kind kind) {
    Scene scene;
    Peers peers;
    int sprite[2];
    std::string error = peers.error;
    if (error.empty()) AddSprite(peers, pattern, kind, sprite, &error);
    const std::vector<POINT>& points = scene.*which;
    const std::vector<peer::Point> corners = Corners(points, pattern);
    // Same pixels first, from the same starting frame.
    scene.Fill();
    if (error.empty()) {
        FillPeer(scene, *peers.sdl);
        FillPeer(scene, *peers.allegro);
        scene.PutEach(points, pattern);
        if (!peers.sdl->Blit(sprite[0], corners.data(), static_cast<int>(corners.size())))
            error = peers.sdl->Error();
        else if (!peers.allegro->Blit(sprite[1], corners.data(), static_cast<int>(corners.size())))
            error = peers.allegro->Error();
        else if (error = Compare(scene, *peers.sdl, "SDL2"); error.empty())
            error = Compare(scene, *peers.allegro, "Allegro 4");
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Times times;
    const int n = static_cast<int>(corners.size());
    for (auto _ : state) {
        Timed(&times.ours, [&] { scene.PutEach(points, pattern); });
        Timed(&times.sdl, [&] { peers.sdl->Blit(sprite[0], corners.data(), n); });
        Timed(&times.allegro, [&] { peers.allegro->Blit(sprite[1], corners.data(), n); });
    }
    times.Report(state);
    state.SetItemsProcessed(state.iterations() * kRepeat * n);
}

void BM_Snowflakes420(benchmark::State& state) { Unzoomed(state, &Scene::flakes, bench::kFlake, peer::Kind::Keyed); }
BENCHMARK(BM_Snowflakes420);

void BM_Sprite64x100Rle(benchmark::State& state) {
    Unzoomed(state, &Scene::sprites, bench::kSprite, peer::Kind::Rle);
}
BENCHMARK(BM_Sprite64x100Rle);

// The sprite zoomed on both axes, against each peer's stretched masked put.
void BM_Sprite64Zoomx100(benchmark::State& state) {
    Scene scene;
    Peers peers;
    int sprite[2];
    std::string error = peers.error;
    if (error.empty()) AddSprite(peers, bench::kSprite, peer::Kind::Keyed, sprite, &error);
    const int zoom = static_cast<int>(state.range(0));
    const int size = 64 * zoom / 256;
    std::vector<peer::Point> corners;
    for (const POINT& p : scene.sprites) {
        POINT at = Scene::Zoomed(p, zoom);
        corners.push_back({static_cast<int>(at.x), static_cast<int>(at.y)});
    }
    const int n = static_cast<int>(corners.size());
    if (error.empty() && !peers.sdl->Stretch(sprite[0], corners.data(), 1, size, size)) error = peers.sdl->Error();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    PatternCanvas canvas = scene.Canvas();
    Times times;
    for (auto _ : state) {
        Timed(&times.ours, [&] { Scene::PutZoomed(canvas, scene.sprites, zoom); });
        Timed(&times.sdl, [&] { peers.sdl->Stretch(sprite[0], corners.data(), n, size, size); });
        Timed(&times.allegro, [&] { peers.allegro->Stretch(sprite[1], corners.data(), n, size, size); });
    }
    times.Report(state);
    state.SetItemsProcessed(state.iterations() * kRepeat * n);
}
BENCHMARK(BM_Sprite64Zoomx100)->Arg(512)->Arg(128);

}  // namespace

BENCHMARK_MAIN();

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
#include "platform/hosts/sdl/host_convert.h"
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

// How a 1:1 case puts: plain, mirrored, or through a table.
enum class How { Plain, Mirrored, Blended, Translated };

// Tables for the blend and translate cases: one 256 x 256 table, and its
// row kLitRow for the translation.
constexpr int kLitRow = 77;
const std::vector<uint8_t>& Table() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(65536);
        for (int s = 0; s < 256; s++)
            for (int d = 0; d < 256; d++) t[s * 256 + d] = static_cast<uint8_t>((s * 3 + d * 5 + (s ^ d)) % 251 + 1);
        return t;
    }();
    return table;
}

Rop OurRop(How how) {
    switch (how) {
    case How::Mirrored:
        return RopCopyMirror;
    case How::Blended:
        return RopBlend;
    case How::Translated:
        return RopTranslate;
    default:
        return RopCopy;
    }
}
intptr_t OurValue(How how) {
    if (how == How::Blended) return reinterpret_cast<intptr_t>(Table().data());
    if (how == How::Translated) return reinterpret_cast<intptr_t>(Table().data() + kLitRow * 256);
    return 0;
}
bool PeerPut(peer::Peer& p, How how, int sprite, const peer::Point* at, int n) {
    switch (how) {
    case How::Mirrored:
        return p.Mirrored(sprite, at, n);
    case How::Blended:
        return p.Blended(sprite, at, n, Table().data());
    case How::Translated:
        return p.Translated(sprite, at, n, Table().data(), kLitRow);
    default:
        return p.Blit(sprite, at, n);
    }
}

// PatPut of `pattern` at every point against each peer's put of it. A peer
// without such a put is left out (its counters stay 0).
void Unzoomed(benchmark::State& state, const std::vector<POINT> Scene::*which, int pattern, peer::Kind kind,
              How how = How::Plain) {
    Scene scene;
    Peers peers;
    int sprite[2];
    std::string error = peers.error;
    if (error.empty()) AddSprite(peers, pattern, kind, sprite, &error);
    const std::vector<POINT>& points = scene.*which;
    const std::vector<peer::Point> corners = Corners(points, pattern);
    const Rop rop = OurRop(how);
    const intptr_t value = OurValue(how);
    auto ours = [&] {
        for (const POINT& p : points) PatPut(&scene.display, p.x, p.y, pattern, 256, rop, value);
    };
    // Same pixels first, from the same starting frame.
    scene.Fill();
    peer::Peer* both[2] = {peers.sdl.get(), peers.allegro.get()};
    const char* names[2] = {"SDL2", "Allegro 4"};
    bool has[2] = {false, false};
    if (error.empty()) {
        for (peer::Peer* p : both) FillPeer(scene, *p);
        ours();
        for (int i = 0; i < 2 && error.empty(); i++) {
            has[i] = PeerPut(*both[i], how, sprite[i], corners.data(), static_cast<int>(corners.size()));
            if (has[i]) error = Compare(scene, *both[i], names[i]);
        }
        if (!has[0] && !has[1]) error = both[1]->Error();
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Times times;
    const int n = static_cast<int>(corners.size());
    for (auto _ : state) {
        Timed(&times.ours, ours);
        if (has[0]) Timed(&times.sdl, [&] { PeerPut(*peers.sdl, how, sprite[0], corners.data(), n); });
        if (has[1]) Timed(&times.allegro, [&] { PeerPut(*peers.allegro, how, sprite[1], corners.data(), n); });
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

// Mirrored left to right: Allegro's draw_sprite_h_flip (SDL2 has no such blit).
void BM_Sprite64x100Mirrored(benchmark::State& state) {
    Unzoomed(state, &Scene::sprites, bench::kSprite, peer::Kind::Rle, How::Mirrored);
}
BENCHMARK(BM_Sprite64x100Mirrored);

// Through a table: Allegro's draw_trans_rle_sprite and draw_lit_rle_sprite
// with a COLOR_MAP against our blend and translate Rops.
void BM_Sprite64x100Blend(benchmark::State& state) {
    Unzoomed(state, &Scene::sprites, bench::kSprite, peer::Kind::Rle, How::Blended);
}
BENCHMARK(BM_Sprite64x100Blend);

void BM_Sprite64x100Translate(benchmark::State& state) {
    Unzoomed(state, &Scene::sprites, bench::kSprite, peer::Kind::Rle, How::Translated);
}
BENCHMARK(BM_Sprite64x100Translate);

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

// The 8-bit screen as 32-bit pixels at 1x (640 x 480) and scaled 2x to
// 1280 x 960: our one pass against SDL_BlitSurface INDEX8 -> ARGB8888 (and
// SDL_BlitScaled from that). Counters as above, in the sdl ones.
void BM_Screen32(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const int w = bench::kFrameW, h = bench::kFrameH;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h);
    std::vector<uint32_t> palette(256), out(static_cast<size_t>(w) * h * scale * scale);
    for (int i = 0; i < 256; i++) palette[i] = 0xFF000000u | (i * 0x010305u & 0xFFFFFFu);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    std::string error;
    auto sdl = peer::MakeSdlConverter(w, h, palette.data(), 2 * w, 2 * h, &error);
    // Ours is the SDL host's own convert, as it presents a whole changed screen.
    const ConvertSource source{frame.data(), w, h, w, 8, palette.data()};
    const ConvertTarget target{reinterpret_cast<uint8_t*>(out.data()), w * scale, h * scale, w * scale * 4, 16, 8, 0};
    const ConvertPlace place{0, 0, w * scale, h * scale, false};
    auto ours = [&] { ConvertRect(&source, &target, &place, ConvertArea{0, 0, w, h}, nullptr); };
    auto theirs = [&] { return scale == 1 ? sdl->Convert(frame.data()) : sdl->ConvertScaled(frame.data()); };
    if (sdl) {
        ours();
        if (!theirs()) error = sdl->Error();
        for (int y = 0; y < h * scale && error.empty(); y++)
            for (int x = 0; x < w * scale; x++)
                if ((sdl->Row(y, scale != 1)[x] & 0xFFFFFF) !=
                    (out[static_cast<size_t>(y) * w * scale + x] & 0xFFFFFF)) {
                    error = "SDL2 differs at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    break;
                }
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Times times;
    for (auto _ : state) {
        Timed(&times.ours, ours);
        Timed(&times.sdl, theirs);
    }
    times.Report(state);
}
BENCHMARK(BM_Screen32)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();

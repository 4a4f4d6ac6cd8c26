// SDL2 as a peer: 8-bit software surfaces sharing one palette (so a blit is a
// plain copy, not a colour mapping), colour key 0, RLE on request. Its
// stretch does not key, so a stretched put goes through a keyed
// intermediate of the stretched size.
#include <SDL.h>
#include <vector>
#include "peers.h"

namespace peer {
namespace {

// Wraps SDL software surfaces as two things to measure: a peer that draws 8-bit sprites into an
// 8-bit target, and a converter that turns 8-bit frames into 32-bit ones, plain or scaled. Each
// factory runs `Open` first, because the later calls use the surfaces it makes. Sprites take their
// palette from the target and are drawn from the copies kept here, while the converter reads the
// caller's frame in place. A failed SDL call leaves its text in `error_` and comes back as false,
// -1 or null.
struct Sprite {
    SDL_Surface* surface;
    SDL_Surface* stretched;  // the intermediate, made at the first stretch
};

class Sdl final : public Peer {
public:
    // The target's palette colours are never set: blits here move indices, so what counts is that
    // every sprite refers to this same palette.
    bool Open(int width, int height) {
        target_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
        return target_ || Fail("SDL_CreateRGBSurfaceWithFormat");
    }
    // The order of freeing is free: SDL counts the references to the shared palette, so it lasts
    // until the last surface using it goes.
    ~Sdl() override {
        for (Sprite& s : sprites_) {
            SDL_FreeSurface(s.surface);
            if (s.stretched) SDL_FreeSurface(s.stretched);
        }
        if (target_) SDL_FreeSurface(target_);
    }
    uint8_t* Row(int y) override { return static_cast<uint8_t*>(target_->pixels) + y * target_->pitch; }

    int AddSprite(const uint8_t* bits, int width, int height, Kind kind) override {
        SDL_Surface* s = Keyed(width, height);
        if (!s) return -1;
        // Copied pixel by pixel because the surface's rows may be padded: at width 5 and pitch 8,
        // pixel (2, 1) moves from bits[7] to byte 10.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) static_cast<uint8_t*>(s->pixels)[y * s->pitch + x] = bits[y * width + x];
        if (kind == Kind::Rle && SDL_SetSurfaceRLE(s, 1) != 0) {
            SDL_FreeSurface(s);
            return Fail("SDL_SetSurfaceRLE"), -1;
        }
        // Sprites are never removed, so an index stays a valid number for the peer's whole life.
        sprites_.push_back({s, nullptr});
        return static_cast<int>(sprites_.size()) - 1;
    }

    bool Blit(int sprite, const Point* at, int count) override {
        SDL_Surface* s = sprites_[sprite].surface;
        for (int i = 0; i < count; i++) {
            // SDL ignores the width and height here and writes the clipped rectangle back, so each
            // point needs a fresh one.
            SDL_Rect where = {at[i].x, at[i].y, 0, 0};
            if (SDL_BlitSurface(s, nullptr, target_, &where) != 0) return Fail("SDL_BlitSurface");
        }
        return true;
    }

    bool Stretch(int sprite, const Point* at, int count, int width, int height) override {
        Sprite& sp = sprites_[sprite];
        // One intermediate is kept per sprite, for the last size asked; alternating between two
        // sizes allocates anew on every call.
        if (!sp.stretched || sp.stretched->w != width || sp.stretched->h != height) {
            if (sp.stretched) SDL_FreeSurface(sp.stretched);
            sp.stretched = Keyed(width, height);
            if (!sp.stretched) return false;
        }
        SDL_Rect whole = {0, 0, width, height};
        for (int i = 0; i < count; i++) {
            // Repeated for every point, so each put bears the full cost of a stretch. It
            // overwrites the whole intermediate, zeros included, and the keyed blit then skips
            // those.
            if (SDL_SoftStretch(sp.surface, nullptr, sp.stretched, &whole) != 0) return Fail("SDL_SoftStretch");
            SDL_Rect where = {at[i].x, at[i].y, 0, 0};
            if (SDL_BlitSurface(sp.stretched, nullptr, target_, &where) != 0) return Fail("SDL_BlitSurface");
        }
        return true;
    }

    bool Mirrored(int, const Point*, int) override { return Fail("a mirrored blit (SDL2 has none for surfaces)"); }
    bool Blended(int, const Point*, int, const uint8_t*) override { return Fail("a table blit (SDL2 has none)"); }
    bool Translated(int, const Point*, int, const uint8_t*, int) override {
        return Fail("a table blit (SDL2 has none)");
    }

private:
    // Returns false so that a caller can report and return in one expression. Call it before
    // another SDL call can replace the error text.
    bool Fail(const char* what) {
        error_ = std::string(what) + " failed: " + SDL_GetError();
        return false;
    }
    // The caller owns the surface returned. Needs `target_`, whose palette it shares.
    SDL_Surface* Keyed(int width, int height) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
        if (!s) return Fail("SDL_CreateRGBSurfaceWithFormat"), nullptr;
        if (SDL_SetSurfacePalette(s, target_->format->palette) != 0 || SDL_SetColorKey(s, SDL_TRUE, 0) != 0) {
            SDL_FreeSurface(s);
            return Fail("SDL_SetColorKey"), nullptr;
        }
        return s;
    }

    SDL_Surface* target_ = nullptr;
    std::vector<Sprite> sprites_;
};

}  // namespace

// SDL_BlitSurface from an INDEX8 surface to ARGB8888 at 1:1, then
// SDL_BlitScaled from that to the scaled surface.
class SdlConverter final : public Converter {
public:
    // `frame_` is never drawn from: it keeps the frame size and the palette for `Load`. After a
    // failure the destructor frees whichever surfaces were made.
    bool Open(int width, int height, const uint32_t* palette, int scaledWidth, int scaledHeight) {
        frame_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
        wide_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        scaled_ = SDL_CreateRGBSurfaceWithFormat(0, scaledWidth, scaledHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!frame_ || !wide_ || !scaled_) return Fail("SDL_CreateRGBSurfaceWithFormat");
        SDL_Color colours[256];
        // 0x00123456 gives red 0x12, green 0x34, blue 0x56; the entry's top byte is dropped and
        // alpha is 255.
        for (int i = 0; i < 256; i++)
            colours[i] = {static_cast<Uint8>(palette[i] >> 16), static_cast<Uint8>(palette[i] >> 8),
                          static_cast<Uint8>(palette[i]), 255};
        if (SDL_SetPaletteColors(frame_->format->palette, colours, 0, 256) != 0) return Fail("SDL_SetPaletteColors");
        SDL_SetSurfaceBlendMode(frame_, SDL_BLENDMODE_NONE);
        // SDL sets a new surface with alpha to blend; without this the scaled blit would mix with
        // the previous result instead of replacing it.
        SDL_SetSurfaceBlendMode(wide_, SDL_BLENDMODE_NONE);
        return true;
    }
    ~SdlConverter() override {
        for (SDL_Surface* s : {source_, frame_, wide_, scaled_})
            if (s) SDL_FreeSurface(s);
    }
    bool Convert(const uint8_t* frame) override {
        if (!Load(frame)) return false;
        return SDL_BlitSurface(source_, nullptr, wide_, nullptr) == 0 || Fail("SDL_BlitSurface");
    }
    // Refreshes the unscaled result as well, whereas `Convert` alone leaves the scaled one as it
    // was.
    bool ConvertScaled(const uint8_t* frame) override {
        if (!Convert(frame)) return false;
        return SDL_BlitScaled(wide_, nullptr, scaled_, nullptr) == 0 || Fail("SDL_BlitScaled");
    }
    const uint32_t* Row(int y, bool scaled) override {
        SDL_Surface* s = scaled ? scaled_ : wide_;
        // The pitch counts bytes, so it is added before the cast to 32-bit pixels.
        return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    }

private:
    // The frame stays the caller's: the surface is made over it, once.
    bool Load(const uint8_t* frame) {
        // Compares addresses only: new pixels written into the same buffer are seen without a new
        // surface. The buffer must hold packed rows and stay allocated while it is being
        // converted.
        if (frame == over_) return true;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(frame), frame_->w, frame_->h, 8,
                                                            frame_->w, SDL_PIXELFORMAT_INDEX8);
        if (!s || SDL_SetSurfacePalette(s, frame_->format->palette) != 0) return Fail("SDL_CreateRGBSurfaceFrom");
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
        // The old surface goes only once its successor is ready, so after a failure `source_` and
        // `over_` still match.
        if (source_) SDL_FreeSurface(source_);
        source_ = s;
        over_ = frame;
        return true;
    }
    SDL_Surface* source_ = nullptr;
    const uint8_t* over_ = nullptr;
    bool Fail(const char* what) {
        error_ = std::string(what) + " failed: " + SDL_GetError();
        return false;
    }
    SDL_Surface *frame_ = nullptr, *wide_ = nullptr, *scaled_ = nullptr;
};

// `palette` must have 256 entries; they are copied, so the array may go after the call.
std::unique_ptr<Converter> MakeSdlConverter(int width, int height, const uint32_t* palette, int scaledWidth,
                                            int scaledHeight, std::string* error) {
    auto converter = std::make_unique<SdlConverter>();
    if (converter->Open(width, height, palette, scaledWidth, scaledHeight)) return converter;
    *error = converter->Error();
    return nullptr;
}

std::unique_ptr<Peer> MakeSdl(int width, int height, std::string* error) {
    return OpenPeer<Sdl>(width, height, error);
}

}  // namespace peer

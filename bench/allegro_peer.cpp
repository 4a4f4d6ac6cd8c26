// Allegro 4 as a peer: no system driver, 8-bit memory bitmaps (colour 0 is
// the mask colour at that depth), draw_sprite, RLE sprites and
// stretch_sprite.
#include <cerrno>
#include <cstdlib>
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>
#include <vector>
#include "peers.h"

namespace peer {
namespace {

// AddSprite fills this and the peer's destructor frees both pointers. The bitmap is kept even
// beside an RLE copy, because Stretch and Mirrored draw from it whatever the kind.
struct Sprite {
    BITMAP* bitmap;
    RLE_SPRITE* rle;  // null for a plain masked sprite
};

// Open has to succeed before any other call, since Row and the puts use target_ without checking
// it. Sprites are named by the index AddSprite returns, which the puts take unchecked.
class Allegro final : public Peer {
public:
    bool Open(int width, int height) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return Fail("install_allegro");
        target_ = create_bitmap_ex(8, width, height);
        if (!target_) return Fail("create_bitmap_ex");
        return true;
    }
    ~Allegro() override {
        for (Sprite& s : sprites_) {
            if (s.rle) destroy_rle_sprite(s.rle);
            destroy_bitmap(s.bitmap);
        }
        // target_ is still null when Open failed early.
        if (target_) destroy_bitmap(target_);
    }
    uint8_t* Row(int y) override { return target_->line[y]; }

    int AddSprite(const uint8_t* bits, int width, int height, Kind kind) override {
        BITMAP* b = create_bitmap_ex(8, width, height);
        if (!b) return Fail("create_bitmap_ex"), -1;
        // The source rows are packed with no padding, while the bitmap is reached through its own
        // row pointers: at width 10, pixel (3, 2) comes from bits[23].
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) b->line[y][x] = bits[y * width + x];
        RLE_SPRITE* rle = nullptr;
        // The RLE copy is made only for Kind::Rle; for the other kinds the test stops early and
        // rle stays null, which later selects draw_sprite.
        if (kind == Kind::Rle && !(rle = get_rle_sprite(b))) {
            // The bitmap isn't in sprites_ yet, so the destructor would not free it.
            destroy_bitmap(b);
            return Fail("get_rle_sprite"), -1;
        }
        sprites_.push_back({b, rle});
        return static_cast<int>(sprites_.size()) - 1;
    }

    bool Blit(int sprite, const Point* at, int count) override {
        const Sprite& s = sprites_[sprite];
        if (s.rle)
            for (int i = 0; i < count; i++) draw_rle_sprite(target_, s.rle, at[i].x, at[i].y);
        else
            for (int i = 0; i < count; i++) draw_sprite(target_, s.bitmap, at[i].x, at[i].y);
        return true;
    }

    bool Stretch(int sprite, const Point* at, int count, int width, int height) override {
        BITMAP* b = sprites_[sprite].bitmap;
        for (int i = 0; i < count; i++) stretch_sprite(target_, b, at[i].x, at[i].y, width, height);
        return true;
    }

    bool Mirrored(int sprite, const Point* at, int count) override {
        BITMAP* b = sprites_[sprite].bitmap;
        for (int i = 0; i < count; i++) draw_sprite_h_flip(target_, b, at[i].x, at[i].y);
        return true;
    }

    // Only RLE sprites are accepted here. The whole table is copied on each call, so that copy is
    // part of a put's cost, and the caller's table isn't needed afterwards.
    bool Blended(int sprite, const Point* at, int count, const uint8_t* table) override {
        if (!UseMap(table) || !sprites_[sprite].rle) return Fail("a table put without an RLE sprite");
        for (int i = 0; i < count; i++) draw_trans_rle_sprite(target_, sprites_[sprite].rle, at[i].x, at[i].y);
        return true;
    }

    bool Translated(int sprite, const Point* at, int count, const uint8_t* table, int row) override {
        if (!UseMap(table) || !sprites_[sprite].rle) return Fail("a table put without an RLE sprite");
        for (int i = 0; i < count; i++) draw_lit_rle_sprite(target_, sprites_[sprite].rle, at[i].x, at[i].y, row);
        return true;
    }

private:
    // Allegro's COLOR_MAP is data[source][destination] (its light level
    // picks the row for the lit sprites).
    bool UseMap(const uint8_t* table) {
        for (int s = 0; s < 256; s++)
            for (int d = 0; d < 256; d++) map_.data[s][d] = table[s * 256 + d];
        // color_map is a global of Allegro's, so each table put points it at this object's map
        // before drawing.
        color_map = &map_;
        return true;
    }
    COLOR_MAP map_;

    // Returns false so that a caller can fail in one statement; AddSprite drops that value with a
    // comma and returns -1.
    bool Fail(const char* what) {
        error_ = std::string(what) + " failed: " + allegro_error;
        return false;
    }

    BITMAP* target_ = nullptr;
    std::vector<Sprite> sprites_;
};

}  // namespace

std::unique_ptr<Peer> MakeAllegro(int width, int height, std::string* error) {
    return OpenPeer<Allegro>(width, height, error);
}

}  // namespace peer

// The peer libraries the renderer is measured against, each behind this
// small interface so that their headers meet neither ours nor each other's.
// Every peer draws 8-bit pictures whose colour 0 is transparent into an
// 8-bit top-down target of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace peer {

struct Point {
    int x, y;
};

enum class Kind { Keyed, Rle };

class Peer {
public:
    virtual ~Peer() = default;
    // Row y of the target, row 0 at the top.
    virtual uint8_t* Row(int y) = 0;
    // A sprite from a top-down picture; its number, or -1 with `Error` set.
    virtual int AddSprite(const uint8_t* bits, int width, int height, Kind kind) = 0;
    // The sprite drawn with its top left corner at each point, clipped to
    // the target. False with `Error` set when the library refused.
    virtual bool Blit(int sprite, const Point* at, int count) = 0;
    // The same, the sprite stretched to width x height.
    virtual bool Stretch(int sprite, const Point* at, int count, int width, int height) = 0;
    // The same, mirrored left to right. False when the library has no such
    // put (then `Error` says so).
    virtual bool Mirrored(int sprite, const Point* at, int count) = 0;
    // The same through a 256 x 256 table: blended, new = table[source * 256 +
    // destination]; or translated by row `row` of it, new = table[row * 256 +
    // source]. False when the library has no such put.
    virtual bool Blended(int sprite, const Point* at, int count, const uint8_t* table) = 0;
    virtual bool Translated(int sprite, const Point* at, int count, const uint8_t* table, int row) = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

// A peer T over a new target: T's Open(width, height) makes it; null with
// `error` saying why when that fails.
template <class T>
std::unique_ptr<Peer> OpenPeer(int width, int height, std::string* error) {
    auto peer = std::make_unique<T>();
    if (peer->Open(width, height)) return peer;
    *error = peer->Error();
    return nullptr;
}

// An 8-bit frame shown as 32-bit pixels (0xAARRGGBB from `palette`): at its
// own size, and scaled to scaledWidth x scaledHeight.
class Converter {
public:
    virtual ~Converter() = default;
    virtual bool Convert(const uint8_t* frame) = 0;
    virtual bool ConvertScaled(const uint8_t* frame) = 0;
    // The last result's row y.
    virtual const uint32_t* Row(int y, bool scaled) = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};
std::unique_ptr<Converter> MakeSdlConverter(int width, int height, const uint32_t* palette, int scaledWidth,
                                            int scaledHeight, std::string* error);

// A target of width x height, or null with `error` saying why.
std::unique_ptr<Peer> MakeSdl(int width, int height, std::string* error);
std::unique_ptr<Peer> MakeAllegro(int width, int height, std::string* error);

}  // namespace peer

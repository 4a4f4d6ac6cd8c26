// The recorder's GIF frames, made without going through giflib pixel by
// pixel: the rectangle that changed between two screens, and the LZW coding
// of its pixels, the unchanged ones marked transparent, as GIF data
// sub-blocks, which giflib then writes as they are (EGifPutCode).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Half-open: empty when right <= left.
struct GifRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

// Where one row changed: columns first to end - 1 (end 0: not at all).
struct GifRowChange {
    int first = 0, end = 0;
};

// The smallest rectangle holding every pixel where `now` and `before` (both
// `width` x `height`, rows `pitch` bytes apart) differ. Whole rows are
// compared as memory, changed rows eight bytes at a time from each end.
// `rows`, when given, receives each row's change.
GifRect GifChangedRect(const uint8_t* now, const uint8_t* before, int width, int height, ptrdiff_t pitch,
                       std::vector<GifRowChange>* rows = nullptr);

// The lowest index that no changed pixel of `rect` shows, or -1 when all
// 256 are shown.
int GifUnusedIndex(const uint8_t* now, const uint8_t* before, int width, ptrdiff_t pitch, const GifRect& rect);

// The LZW coder of 8-bit GIF images (minimum code size 8). Its tables are
// kept between images, so one coder allocates only when it is made. Runs of
// one index are coded from a table of the runs already known, a code at a
// time rather than a pixel at a time: a frame that is mostly transparent
// costs about as much as the pixels that changed.
struct GifLzw;
GifLzw* GifLzwCreate(void);
void GifLzwDestroy(GifLzw* lzw);
// Codes `count` (at least 1) indices into `out` as data sub-blocks, each a
// length byte (1-255) and that many bytes, without the terminating empty
// block. `frequent` names the index most pixels show (or -1): its strings
// are found without hashing.
void GifLzwEncode(GifLzw* lzw, const uint8_t* indices, size_t count, int frequent, std::vector<uint8_t>* out);
// Codes `rect` of `now` as a frame over `shown` (both rows `pitch` bytes
// apart): `now`'s pixels where they differ, `transparent` where they do
// not, taken from the two pictures as they are, with no copy of the
// rectangle; then brings `shown` up to `now` where they differed. `rows`
// are GifChangedRect's, so only the changed part of each row is looked at.
// False, with `shown` untouched, when a changed pixel is itself `transparent`.
bool GifLzwEncodeChange(GifLzw* lzw, const uint8_t* now, uint8_t* shown, ptrdiff_t pitch, const GifRect& rect,
                        const std::vector<GifRowChange>& rows, uint8_t transparent, std::vector<uint8_t>* out);

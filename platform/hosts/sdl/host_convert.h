// Turning the desktop's screen into the pixels of a real window: one pass from
// 8-bit indices (through the palette) or 32-bit pixels to a 32-bit target,
// scaled into a rectangle of it, for a band of changed rows only.
//
// Scaling: a whole-number scale (1 included) repeats pixels (nearest
// neighbour), which keeps the 8-bit picture's hard edges; any other scale is
// bilinear, which keeps thin lines from coming out in uneven widths. Both are
// exact integer arithmetic, so ConvertRows and ConvertRowsReference agree to
// the bit.
#pragma once
#include <cstdint>
#include <vector>

struct ConvertSource {
    const uint8_t* pixels;  // top row first, `pitch` bytes apart
    int width, height, pitch;
    int bitsPerPixel;         // 8: indices into palette; 32: bytes blue, green, red, unused
    const uint32_t* palette;  // 256 colours as 0xRRGGBB (8 bits per pixel only)
};

// A 32-bit target: each pixel a 32-bit word with red, green and blue at these shifts.
struct ConvertTarget {
    uint8_t* pixels;
    int width, height, pitch;
    int redShift, greenShift, blueShift;
};

// Where the source lands in the target.
struct ConvertPlace {
    int x, y, width, height;
    bool smooth;  // bilinear; false: nearest neighbour
};

// The largest rectangle of the source's shape that fits the target, centred;
// nearest neighbour when it is a whole multiple of the source, else smooth.
ConvertPlace ConvertFit(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

// A rectangle of pixels: left and top inclusive, right and bottom exclusive.
struct ConvertArea {
    int left, top, right, bottom;
};

// Rewrites the target pixels inside place that show any of the source pixels
// in `changed` (and perhaps a few around them: a smooth scale's neighbours),
// and says which target rectangle that is (`written`, may be null; empty when
// nothing was written). Target pixels outside place are never touched.
void ConvertRect(const ConvertSource* source, const ConvertTarget* target, const ConvertPlace* place,
                 ConvertArea changed, ConvertArea* written);
// The same, one target pixel at a time straight from the definition.
void ConvertRectReference(const ConvertSource* source, const ConvertTarget* target, const ConvertPlace* place,
                          ConvertArea changed, ConvertArea* written);

// The pixels that differ between rows [top, bottom) of `now` (rows `pitch`
// bytes apart) and `shown` (rows of width x bytesPerPixel bytes one after
// another), as rectangles that hug them, in the order they begin. In each row,
// changed pixels fewer than kConvertGap apart make one span. Going down, a
// span joins the first rectangle that reached the row above (or already this
// one) and overlaps or touches it, unless that would leave the rectangle more
// than half spare (area over twice its spans' pixels plus kConvertSpare); else
// it begins a rectangle. Two flakes at opposite ends of a row are two.
const int kConvertGap = 16;
const int kConvertSpare = 64;
void ConvertFindChanges(const uint8_t* now, int pitch, const uint8_t* shown, int width, int bytesPerPixel, int top,
                        int bottom, std::vector<ConvertArea>* found);
// The same, pixel by pixel.
void ConvertFindChangesReference(const uint8_t* now, int pitch, const uint8_t* shown, int width, int bytesPerPixel,
                                 int top, int bottom, std::vector<ConvertArea>* found);

// What a present sends: finds what changed in source rows [top, bottom)
// against `shown` (ConvertFindChanges), takes it into `shown` and converts
// each rectangle; the target rectangles written (those a smooth scale makes
// may overlap) are appended to *pushed.
void ConvertChanges(const ConvertSource* source, uint8_t* shown, const ConvertTarget* target,
                    const ConvertPlace* place, int top, int bottom, std::vector<ConvertArea>* pushed);

// Fills target rows [top, bottom) outside place with black (the bars).
void ConvertClearOutside(const ConvertTarget* target, const ConvertPlace* place, int top, int bottom);

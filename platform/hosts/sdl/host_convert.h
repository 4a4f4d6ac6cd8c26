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

// What a present sends: compares source rows [top, bottom) with `shown` (the
// screen as last shown, rows of width x bytes per pixel one after another),
// takes what changed into it and converts only the changed columns of the
// changed rows (rows one under another whose changes overlap, together, so a
// smooth scale makes the target rows they share once). The target rectangles
// written are appended to *pushed, each joined to the one before when they
// touch or overlap from above.
void ConvertChanges(const ConvertSource* source, uint8_t* shown, const ConvertTarget* target,
                    const ConvertPlace* place, int top, int bottom, std::vector<ConvertArea>* pushed);

// Fills target rows [top, bottom) outside place with black (the bars).
void ConvertClearOutside(const ConvertTarget* target, const ConvertPlace* place, int top, int bottom);

// Turning any picture into a background the saver accepts: 640 x 480,
// at most 214 colours, uncompressed 8-bit BMP, exact black where snow falls.
#pragma once
#include <string>

struct PictureOptions {
    enum Fit { Crop, Pad } fit = Crop;
    bool dither = true;
    int blackBelow = 24;  // luminance below which a pixel becomes exact black; 0: off
};

// Picture colour i is shown as display colour 32 + i and 246..255 belong to
// the system in 8-bit mode, so 214 colours is what survives on every screen.
inline constexpr int kPictureMaxColours = 214;
inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// Reads `in` (anything gdk-pixbuf reads), writes `out`. On failure returns
// false with a one-line reason in `error`, and `out` is left as it was.
bool PictureConvert(const std::string& in, const std::string& out, const PictureOptions& options,
                    std::string* error);

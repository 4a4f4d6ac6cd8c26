// Turning any picture into a background the saver accepts: 640 x 480,
// at most 214 colours, uncompressed 8-bit BMP, exact black where snow falls.
#pragma once
#include <string>

struct PictureOptions {
    enum Fit { Crop, Pad } fit = Crop;
    bool dither = true;
    int blackBelow = 24;  // luminance below which a pixel becomes exact black; 0: off
    // A link at the output's name is followed to the file it names (the user
    // named it); off for a folder of the program's own, where the link
    // itself is replaced.
    bool followLink = true;
};

// Picture colour i is shown as display colour 32 + i and 246..255 belong to
// the system in 8-bit mode, so 214 colours is what survives on every screen.
inline constexpr int kPictureMaxColours = 214;
inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// How much room the result leaves the snow: it falls through black only.
struct PictureReport {
    double blackShare = 0;  // the share of pixels that are exact black, 0 to 1
    double openRows = 0;    // black rows above a column's first coloured pixel, over all columns
    // A graded sky that --black-below cut into a hard edge: the row where most
    // columns' sky turns from black to colour along one straight line (-1:
    // none), the threshold used, and the least one that keeps that sky black.
    int skyEdgeRow = -1;
    int blackBelow = 0;
    int skyBlackBelow = 0;
};

// Reads `in` (anything gdk-pixbuf reads), writes `out`, making its folder
// when missing. On failure returns false with a one-line reason in `error`,
// and `out` is left as it was. `report` (when given) tells how the result
// takes snow.
bool PictureConvert(const std::string& in, const std::string& out, const PictureOptions& options, std::string* error,
                    PictureReport* report = nullptr);

// A line for the user when the picture will catch little or no snow: snow
// settles on the first coloured pixel it meets, so a picture without black
// above its shapes gets snow on its top rows only; and a sky fading to black
// that the threshold cut into a hard edge gets snow piled along a straight
// line across it. "" when it is fine.
std::string PictureSnowWarning(const PictureReport& report, const std::string& out);

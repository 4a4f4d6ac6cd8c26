// Turning any picture into a background the saver accepts: 640 x 480,
// at most 214 colours, uncompressed 8-bit BMP, exact black where snow falls.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/kernel_replace.h"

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

// `rgb` (width x height pixels of red, green, blue, rows top down) as the
// bytes of a PNG file in `png`; false with the reason in `error`.
bool PictureEncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png, std::string* error);

// ---- The program's picture library ---------------------------------------------
// gdk-pixbuf (with GLib and GIO) and libimagequant are wanted only by
// --picture and --png, so the program loads them with these calls as a
// library of its own (platform/desktop/platform_libraries.h); the tool
// lanterna-picture links them. Changed together on both sides; a library of
// another build is refused.
constexpr int kPictureLibraryVersion = 1;
constexpr char kPictureLibraryFile[] = "lanterna-pixbuf.so";
constexpr char kPictureLibraryEntry[] = "LanternaPixbufLibrary";

// The layer's file calls the conversion makes, which stay the program's.
struct PictureLibraryNeeds {
    int version;
    int (*openRead)(const std::string& hostPath, struct stat* info);
    std::string (*readProblem)(int error);
    PlatformReplaceResult (*replaceFile)(const std::string& hostPath, const void* data, size_t size, int* error,
                                         unsigned how);
    std::string (*replaceText)(const std::string& hostPath, PlatformReplaceResult result, int error);
};

struct PictureLibrary {
    int version;
    bool (*convert)(const std::string& in, const std::string& out, const PictureOptions& options, std::string* error,
                    PictureReport* report);
    std::string (*snowWarning)(const PictureReport& report, const std::string& out);
    bool (*encodePng)(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png, std::string* error);
};

// The library's entry: its table, or null when `needs` is of another version.
using PictureLibraryEntry = const PictureLibrary* (*)(const PictureLibraryNeeds* needs);

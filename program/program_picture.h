// --picture FILE: any picture lanterna-picture reads. A BMP the saver takes
// as it is goes to it unchanged; anything else is converted with
// lanterna-picture's defaults into the user's cache folder, under a name made
// from the file's path, size and time, so the next run with the same file
// finds it made. The cache keeps the 8 pictures made last.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The cache folder: $XDG_CACHE_HOME/lanterna, else the home folder's .cache/lanterna.
std::string ProgramCacheDirectory(void);

// The BMP to show for `picture` (a path on disk) in `bmp`. `note` receives a
// line for the user when a conversion was made, and a second when the result
// will catch little snow ("" otherwise). False with a
// line in `error` when the picture cannot be read or converted.
bool ProgramPreparePicture(const std::string& picture, std::string* bmp, std::string* note, std::string* error);

// `rgb` (red, green, blue, rows top down) as a PNG file's bytes, through the
// picture library; false with the reason in `error`.
bool ProgramEncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png, std::string* error);

// asset-dar COLOURS.txt SNOWFLAKE.txt OUTDIR: draws the two pictures of the
// saver's archive, each as an 8-bit BMP carrying the archive's colours:
//   OUTDIR/snowflake.bmp  the falling flake (transparent index 0)
//   OUTDIR/sky.bmp        the 640 x 480 night sky shown where the picture is black
// `lanterna-dar build` then packs them into LANTERNA.DAR.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_number.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// Each pixel is one byte, an index into the palette shared by both pictures. Pixel (x, y) sits at
// pixels[y * width + x], with no padding between rows; WriteBmp adds the padding.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // top row first
};

// The result is false on every call, so a caller can report and give up in one expression, as in
// "return ok || Fail(...)".
bool Fail(const std::string& message) {
    std::fprintf(stderr, "asset-dar: %s\n", message.c_str());
    return false;
}

// Splits at line feeds and drops empty lines and those with '#' in the first column. The outcome
// of the read goes to *ok, so a caller can tell an unreadable file from one with no useful lines.
std::vector<std::string> ReadLines(const char* path, bool* ok) {
    std::vector<uint8_t> bytes;
    int failure = 0;
    *ok = PlatformReadFile(path, &bytes, &failure);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// Fills only the entries the file names; the others keep what the caller put there. A repeated
// index overwrites the earlier one.
bool ReadColours(const char* path, uint8_t palette[256][4]) {
    bool ok = false;
    for (const std::string& line : ReadLines(path, &ok)) {
        // "INDEX: RED GREEN BLUE", nothing more.
        std::stringstream words(line);
        std::string index, r, g, b, more;
        int64_t at = 0, red = 0, green = 0, blue = 0;
        words >> index >> r >> g >> b;
        // A fifth word makes the extraction into "more" succeed, which refuses the line. The index
        // needs at least two characters, a digit and its colon, before the colon is cut off.
        if (words >> more || index.size() < 2 || index.back() != ':' ||
            NumberParseWhole(std::string_view(index).substr(0, index.size() - 1), 0, 31, &at) !=
                NumberProblem::None ||
            NumberParseWhole(r, 0, 255, &red) != NumberProblem::None ||
            NumberParseWhole(g, 0, 255, &green) != NumberProblem::None ||
            NumberParseWhole(b, 0, 255, &blue) != NumberProblem::None)
            return Fail(std::string(path) + ": bad line '" + line + "'");
        // Stored blue first because a BMP colour table wants blue, green, red and a spare byte,
        // and WriteBmp copies the entries as they are.
        palette[at][0] = static_cast<uint8_t>(blue);
        palette[at][1] = static_cast<uint8_t>(green);
        palette[at][2] = static_cast<uint8_t>(red);
    }
    return ok || Fail(std::string("cannot read ") + path);
}

bool ReadSnowflake(const char* path, Image* flake) {
    bool ok = false;
    std::vector<std::string> rows = ReadLines(path, &ok);
    if (!ok || rows.empty()) return Fail(std::string("cannot read ") + path);
    // The first row sets the width that the other rows must match, so the pixels end up as exactly
    // width * height bytes.
    flake->width = static_cast<int>(rows[0].size());
    flake->height = static_cast<int>(rows.size());
    for (const std::string& row : rows) {
        if (static_cast<int>(row.size()) != flake->width) return Fail(std::string(path) + ": rows differ in length");
        for (char c : row) {
            if (c == '.')
                flake->pixels.push_back(0);
            else if (c == 'o')
                flake->pixels.push_back(30);
            else if (c == '+')
                flake->pixels.push_back(31);
            else
                return Fail(std::string(path) + ": unknown mark '" + c + "'");
        }
    }
    return true;
}

// A quiet gradient from colour 10 at the top to 25 at the horizon, ordered
// dithering between neighbouring colours so it shows no bands, and a fixed
// scatter of stars in colours 26-29, thinning towards the horizon.
Image DrawSky() {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Image sky;
    sky.width = 640;
    sky.height = 480;
    sky.pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y) {
        // Multiplying before dividing keeps the fraction. The level runs from 0 on row 0 to 240 on
        // row 479; row 240 gives 57600 / 479 = 120, which is 7 whole steps and 8 sixteenths.
        const int level = y * 15 * 16 / 479;  // sixteenths of a colour step
        for (int x = 0; x < 640; ++x) {
            // The remainder is the number of cells in each 4 x 4 block that take the next colour.
            // With remainder 8 the cells holding 0 to 7 pass, so half the pixels on that row's
            // pattern are colour 18 and half 17. Remainder 0 raises none.
            const int step = level / 16 + ((level % 16) > kBayer[y & 3][x & 3] ? 1 : 0);
            sky.pixels[y * 640 + x] = static_cast<uint8_t>(10 + (step > 15 ? 15 : step));
        }
    }
    // The constant seed makes each run draw the same sky. Adding, removing or moving a call of
    // next() shifts the stars that follow.
    uint32_t seed = 20261220;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 140; ++i) {
        const int x = static_cast<int>(next() % 640);
        // The product of two draws leans towards small values: 240 and 240 give row 120. The
        // largest is 479 * 479 / 480 = 478, so the row stays inside the picture.
        const int y = static_cast<int>((next() % 480) * (next() % 480) / 480);  // more stars high up
        const int brightness = static_cast<int>(next() % 16);
        // Of the 16 values, 8 give colour 26, 4 give 27, 3 give 28 and 1 gives 29.
        const uint8_t colour = brightness < 8 ? 26 : brightness < 12 ? 27 : brightness < 15 ? 28 : 29;
        sky.pixels[y * 640 + x] = colour;
        if (colour == 29) {  // the brightest get a faint cross
            const int dx[] = {-1, 1, 0, 0}, dy[] = {0, 0, -1, 1};
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                // Without the test on nx, the left arm of a star at x = 0 would land at the right
                // end of the row above.
                if (nx >= 0 && nx < 640 && ny >= 0 && ny < 480) sky.pixels[ny * 640 + nx] = 26;
            }
        }
    }
    return sky;
}

// Writes the low byte first, as BMP expects: 0x4D42 in two bytes becomes 42 4D, the letters "BM".
void Put(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back((value >> (8 * i)) & 0xFF);
}

bool WriteBmp(const std::string& path, const Image& image, const uint8_t palette[256][4]) {
    // BMP rows fill whole groups of four bytes: a width of 21 gives 24, while 640 stays 640.
    const int stride = (image.width + 3) & ~3;
    // File header, info header and 256 colours of four bytes put the pixels at offset 1078.
    const uint32_t offBits = 14 + 40 + 1024;
    std::vector<uint8_t> file;
    Put(&file, 0x4D42, 2);
    Put(&file, offBits + stride * image.height, 4);
    Put(&file, 0, 4);
    Put(&file, offBits, 4);
    Put(&file, 40, 4);
    Put(&file, image.width, 4);
    Put(&file, image.height, 4);  // bottom-up
    Put(&file, 1, 2);
    Put(&file, 8, 2);
    Put(&file, 0, 4);
    Put(&file, stride * image.height, 4);
    Put(&file, 2835, 4);
    Put(&file, 2835, 4);
    Put(&file, 256, 4);
    Put(&file, 0, 4);
    for (int i = 0; i < 256; ++i) file.insert(file.end(), palette[i], palette[i] + 4);
    // A positive height in the header means the bottom row comes first, so the rows are taken in
    // reverse.
    for (int y = image.height - 1; y >= 0; --y) {
        file.insert(file.end(), image.pixels.begin() + y * image.width, image.pixels.begin() + (y + 1) * image.width);
        file.insert(file.end(), stride - image.width, 0);
    }
    int failure = 0;
    PlatformReplaceResult result = PlatformReplaceFile(path, file.data(), file.size(), &failure);
    return result == PlatformReplaced || Fail(PlatformReplaceText(path, result, failure));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: asset-dar COLOURS.txt SNOWFLAKE.txt OUTDIR\n");
        return 1;
    }
    // Zeroed so that colours the file leaves out are black and the spare fourth byte of each entry
    // is 0.
    uint8_t palette[256][4] = {};
    Image flake;
    // Both inputs are read and checked before either picture is written.
    if (!ReadColours(argv[1], palette) || !ReadSnowflake(argv[2], &flake)) return 1;
    const std::string dir = argv[3];
    if (!WriteBmp(dir + "/snowflake.bmp", flake, palette) || !WriteBmp(dir + "/sky.bmp", DrawSky(), palette))
        return 1;
    return 0;
}

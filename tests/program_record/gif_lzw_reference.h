// The plain coder the recorder's tuned LZW coder (program_gif_encode.cpp) is
// held to: greedy LZW as GIF codes 8-bit images, one index at a time from a
// map of the strings known. The tuned coder follows runs and the transparent
// index's strings a string at a time; whatever it skips, its bytes must be
// these, so a short cut that codes worse (still a valid GIF) is caught.
#pragma once
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/saver_fixture.h"

// `count` (at least 1) indices as data sub-blocks, without the empty block
// that ends them. Codes 256 clear, 257 end, strings from 258; 9 bits wide,
// a bit wider once the next code passes the width, at most 12; a clear
// instead of the string that would take code 4095.
inline std::vector<uint8_t> PlainGifLzw(const uint8_t* indices, size_t count) {
    std::map<std::pair<int, int>, int> strings;  // (string, index) -> code
    std::vector<uint8_t> bytes;
    uint32_t bitsHeld = 0;
    int held = 0, width = 9, next = 258;
    auto put = [&](int code) {
        bitsHeld |= static_cast<uint32_t>(code) << held;
        for (held += width; held >= 8; held -= 8, bitsHeld >>= 8) bytes.push_back(static_cast<uint8_t>(bitsHeld));
    };
    put(256);
    int string = indices[0];
    for (size_t i = 1; i < count; i++) {
        auto known = strings.find({string, indices[i]});
        if (known != strings.end()) {
            string = known->second;
            continue;
        }
        put(string);
        if (next >= 4095) {
            put(256);
            strings.clear(), next = 258, width = 9;
        } else {
            strings[{string, indices[i]}] = next++;
            if (next > (1 << width) && width < 12) width++;
        }
        string = indices[i];
    }
    put(string);
    put(257);
    if (held > 0) bytes.push_back(static_cast<uint8_t>(bitsHeld));
    std::vector<uint8_t> blocks;
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                      bytes.begin() + static_cast<ptrdiff_t>(at + n));
    }
    return blocks;
}

// Each image's data sub-blocks in the GIF file `bytes` as they stand (the
// ending empty block left out), or false with `error` when the walk meets
// something no GIF has.
inline bool GifImageData(const std::vector<uint8_t>& bytes, std::vector<std::vector<uint8_t>>* images,
                         std::string* error) {
    size_t at = 13;
    auto fail = [&](const char* what) { return *error = what + (" at byte " + std::to_string(at)), false; };
    auto table = [&](uint8_t packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u; };
    auto skipBlocks = [&](std::vector<uint8_t>* into) {
        while (at < bytes.size() && bytes[at] != 0) {
            const size_t n = bytes[at];
            if (into)
                into->insert(into->end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                             bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), at + n + 1)));
            at += n + 1;
        }
        return at++ < bytes.size();
    };
    if (bytes.size() < 13 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return fail("no GIF header");
    at += table(bytes[10]);
    while (at < bytes.size()) {
        const uint8_t kind = bytes[at++];
        if (kind == 0x3B) return true;
        if (kind == 0x21) {
            at++;  // the extension's label
            if (!skipBlocks(nullptr)) return fail("a cut extension");
        } else if (kind == 0x2C) {
            if (at + 10 > bytes.size()) return fail("a cut image descriptor");
            at += 9 + table(bytes[at + 8]);
            if (at >= bytes.size() || bytes[at++] != 8) return fail("a minimum code size that is not 8");
            images->emplace_back();
            if (!skipBlocks(&images->back())) return fail("cut image data");
        } else {
            return fail("an unknown block");
        }
    }
    return fail("no trailer");
}

// Every image of the GIF at `path`, decoded by giflib, coded again by the
// plain coder: "" when each gives the file's bytes, else the first image
// that does not and how its size differs.
inline std::string GifAgreesWithThePlainCoder(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFixtureFile(path);
    std::vector<std::vector<uint8_t>> images;
    std::string error;
    if (!GifImageData(bytes, &images, &error)) return path + ": " + error;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) return path + ": " + GifErrorString(code);
    if (DGifSlurp(gif) == GIF_ERROR || static_cast<size_t>(gif->ImageCount) != images.size()) {
        DGifCloseFile(gif, &code);
        return path + ": giflib reads another number of images";
    }
    std::string found;
    for (int i = 0; i < gif->ImageCount && found.empty(); i++) {
        const SavedImage& image = gif->SavedImages[i];
        const size_t pixels = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
        const std::vector<uint8_t> plain = PlainGifLzw(image.RasterBits, pixels);
        if (plain != images[i]) {
            size_t k = 0;
            while (k < plain.size() && k < images[i].size() && plain[k] == images[i][k]) k++;
            found = "image " + std::to_string(i) + " (" + std::to_string(image.ImageDesc.Width) + " x " +
                    std::to_string(image.ImageDesc.Height) + "): the plain coder gives " +
                    std::to_string(plain.size()) + " bytes, the file holds " + std::to_string(images[i].size()) +
                    ", first different at byte " + std::to_string(k);
        }
    }
    DGifCloseFile(gif, &code);
    return found;
}

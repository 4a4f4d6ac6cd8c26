// The 8-bit screen shown as 32-bit pixels, in one pass: each index looked
// up once and written `scale` x `scale` times. The SDL host's own convert is
// measured here once it is in the tree; until then this is the same work,
// kept beside the benchmark that times it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bench {

inline void ConvertScaled(const uint8_t* frame, int width, int height, const uint32_t* palette, int scale,
                          uint32_t* out, ptrdiff_t outPitch /* pixels */) {
    for (int y = 0; y < height; y++) {
        const uint8_t* s = frame + static_cast<ptrdiff_t>(y) * width;
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * scale * outPitch;
        if (scale == 1) {
            for (int x = 0; x < width; x++) row[x] = palette[s[x]];
            continue;
        }
        if (scale == 2) {
            for (int x = 0; x < width; x++) {
                uint32_t c = palette[s[x]];
                row[2 * x] = c, row[2 * x + 1] = c;
            }
        } else {
            for (int x = 0; x < width; x++)
                for (int k = 0; k < scale; k++) row[x * scale + k] = palette[s[x]];
        }
        for (int k = 1; k < scale; k++)  // the other rows of the group are copies of the first
            __builtin_memcpy(row + k * outPitch, row, static_cast<size_t>(width) * scale * 4);
    }
}

}  // namespace bench

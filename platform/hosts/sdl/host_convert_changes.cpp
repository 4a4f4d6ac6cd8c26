// Converting only what changed since the last present (see host_convert.h).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/hosts/sdl/host_convert.h"

namespace {

// Changed spans of rows one under another this close (in screen pixels) are converted as one.
const int kJoinSlack = 8;

void AddWritten(std::vector<ConvertArea>* pushed, const ConvertArea& a) {
    if (a.left >= a.right || a.top >= a.bottom) return;
    if (!pushed->empty()) {
        ConvertArea& last = pushed->back();
        if (a.top <= last.bottom) {
            last = ConvertArea{std::min(last.left, a.left), last.top, std::max(last.right, a.right),
                               std::max(last.bottom, a.bottom)};
            return;
        }
    }
    pushed->push_back(a);
}

// The bytes [*first, *last) where two rows differ; false when they do not.
bool Difference(const uint8_t* a, const uint8_t* b, size_t bytes, size_t* first, size_t* last) {
    if (memcmp(a, b, bytes) == 0) return false;
    size_t i = 0, j = bytes;
    while (a[i] == b[i]) ++i;
    while (a[j - 1] == b[j - 1]) --j;
    *first = i;
    *last = j;
    return true;
}

}  // namespace

void ConvertChanges(const ConvertSource* source, uint8_t* shown, const ConvertTarget* target,
                    const ConvertPlace* place, int top, int bottom, std::vector<ConvertArea>* pushed) {
    if (!source || !source->pixels || !shown || (source->bitsPerPixel != 8 && source->bitsPerPixel != 32)) return;
    int bytesPerPixel = source->bitsPerPixel / 8;
    size_t rowBytes = (size_t)source->width * (size_t)bytesPerPixel;
    top = std::max(top, 0);
    bottom = std::min(bottom, source->height);
    ConvertArea batch{0, 0, 0, 0};
    auto flush = [&] {
        if (batch.top >= batch.bottom) return;
        ConvertArea written;
        ConvertRect(source, target, place, batch, &written);
        AddWritten(pushed, written);
        batch = ConvertArea{0, 0, 0, 0};
    };
    for (int y = top; y < bottom; ++y) {
        const uint8_t* row = source->pixels + (ptrdiff_t)y * source->pitch;
        uint8_t* copy = shown + (size_t)y * rowBytes;
        size_t first, last;
        if (!Difference(row, copy, rowBytes, &first, &last)) continue;
        memcpy(copy + first, row + first, last - first);
        int left = (int)(first / (size_t)bytesPerPixel), right = (int)((last + bytesPerPixel - 1) / bytesPerPixel);
        bool joins = batch.top < batch.bottom && y == batch.bottom && left <= batch.right + kJoinSlack &&
                     right >= batch.left - kJoinSlack;
        if (!joins) {
            flush();
            batch = ConvertArea{left, y, right, y + 1};
            continue;
        }
        batch = ConvertArea{std::min(batch.left, left), batch.top, std::max(batch.right, right), y + 1};
    }
    flush();
}

// GIF image data (LZW, as GIF89a codes it): codes 0-255 stand for the
// indices, 256 clears the table, 257 ends the image, new strings take codes
// from 258 up. Codes are packed low bit first, 9 bits wide at the start and
// after a clear, one bit wider whenever the next free code no longer fits,
// at most 12. When the next free code would be 4095 the table is cleared
// (as giflib does), so no reader ever meets a full table. The bytes go out
// in sub-blocks of at most 255.
#include "program/program_gif_encode.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Column of the first and of the last differing byte of two rows that differ.
void RowChange(const uint8_t* a, const uint8_t* b, int width, int* first, int* last) {
    int x = 0;
    for (; x + 8 <= width; x += 8)
        if (uint64_t d = Load8(a + x) ^ Load8(b + x)) {
            x += __builtin_ctzll(d) / 8;
            break;
        }
    while (x < width && a[x] == b[x]) x++;  // the row's last bytes, under eight
    *first = x;
    int end = width;
    for (; end - 8 >= x; end -= 8)
        if (uint64_t d = Load8(a + end - 8) ^ Load8(b + end - 8)) {
            end -= __builtin_clzll(d) / 8;
            break;
        }
    while (end > x && a[end - 1] == b[end - 1]) end--;
    *last = end - 1;
}

}  // namespace

GifRect GifChangedRect(const uint8_t* now, const uint8_t* before, int width, int height, ptrdiff_t pitch) {
    GifRect rect;
    rect.left = width;
    rect.top = height;
    for (int y = 0; y < height; y++) {
        const uint8_t* a = now + y * pitch;
        const uint8_t* b = before + y * pitch;
        if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) continue;
        int first, last;
        RowChange(a, b, width, &first, &last);
        rect.left = std::min(rect.left, first);
        rect.right = std::max(rect.right, last + 1);
        rect.top = std::min(rect.top, y);
        rect.bottom = y + 1;
    }
    if (rect.right == 0) rect = GifRect{};
    return rect;
}

bool GifMarkUnchanged(const uint8_t* now, const uint8_t* before, int width, ptrdiff_t pitch, const GifRect& rect,
                      uint8_t transparent, std::vector<uint8_t>* out) {
    (void)width;
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    const int w = rect.right - rect.left;
    out->resize(static_cast<size_t>(w) * (rect.bottom - rect.top));
    uint8_t* o = out->data();
    Bytes t;
    for (int i = 0; i < 16; i++) t[i] = transparent;
    Bytes clashes = {};
    unsigned clash = 0;
    for (int y = rect.top; y < rect.bottom; y++, o += w) {
        const uint8_t* a = now + y * pitch + rect.left;
        const uint8_t* b = before + y * pitch + rect.left;
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            Bytes va, vb;
            std::memcpy(&va, a + x, 16);
            std::memcpy(&vb, b + x, 16);
            Bytes same = static_cast<Bytes>(va == vb);  // 0xFF where unchanged
            clashes |= static_cast<Bytes>(va == t) & ~same;
            Bytes v = (t & same) | (va & ~same);
            std::memcpy(o + x, &v, 16);
        }
        for (; x < w; x++) {  // the row's last pixels, under sixteen
            uint8_t same = a[x] == b[x];
            clash |= (a[x] == transparent) & !same;
            o[x] = same ? transparent : a[x];
        }
    }
    for (int i = 0; i < 16; i++) clash |= clashes[i];
    return clash == 0;
}

int GifUnusedIndex(const uint8_t* now, const uint8_t* before, int width, ptrdiff_t pitch, const GifRect& rect) {
    (void)width;
    bool used[256] = {};
    for (int y = rect.top; y < rect.bottom; y++) {
        const uint8_t* a = now + y * pitch;
        const uint8_t* b = before + y * pitch;
        for (int x = rect.left; x < rect.right; x++)
            if (a[x] != b[x]) used[a[x]] = true;
    }
    for (int i = 0; i < 256; i++)
        if (!used[i]) return i;
    return -1;
}

struct GifLzw {
    static constexpr int kClear = 256, kEnd = 257, kFirst = 258, kLast = 4095, kMaxBits = 12;
    static constexpr int kHashBits = 13, kHashSize = 1 << kHashBits;

    // The strings: ((code of the string less its last index) << 8 | last
    // index) + 1, above the string's own code in the low 12 bits; 0 is a
    // free slot. Strings that end in the frequent index (the frame's
    // transparent one) are looked up directly instead, by their prefix.
    uint32_t slots[kHashSize];
    uint16_t frequentChild[4096];  // 0: none
    int frequent = -1;
    // Strings that are one index repeated: its index and length (0: mixed),
    // and for each index the codes of its runs of length 1 to runMost.
    uint16_t runLength[4096];
    uint8_t runIndex[4096];
    uint16_t runMost[256];
    uint16_t runCode[256][4096];

    int next = kFirst, bits = 9;
    uint64_t pending = 0;  // bits not yet written, low bit first
    int pendingBits = 0;
    std::vector<uint8_t> raw;

    void Reset() {
        std::memset(slots, 0, sizeof slots);
        if (frequent >= 0) std::memset(frequentChild, 0, sizeof frequentChild);
        next = kFirst;
        bits = 9;
        for (int i = 0; i < 256; i++) {
            runLength[i] = 1;
            runIndex[i] = static_cast<uint8_t>(i);
            runMost[i] = 1;
            runCode[i][1] = static_cast<uint16_t>(i);
        }
    }

    void Put(int code) {
        pending |= static_cast<uint64_t>(code) << pendingBits;
        pendingBits += bits;
        if (pendingBits >= 32) {
            uint8_t four[4] = {static_cast<uint8_t>(pending), static_cast<uint8_t>(pending >> 8),
                               static_cast<uint8_t>(pending >> 16), static_cast<uint8_t>(pending >> 24)};
            raw.insert(raw.end(), four, four + 4);
            pending >>= 32;
            pendingBits -= 32;
        }
    }

    static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> (32 - kHashBits); }

    // The code of `prefix` followed by `index`, or -1.
    int Find(int prefix, int index) const {
        if (index == frequent) return frequentChild[prefix] ? frequentChild[prefix] : -1;
        uint32_t key = (static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(index)) + 1;
        for (uint32_t s = Slot(key);; s = (s + 1) & (kHashSize - 1)) {
            if ((slots[s] >> 12) == key) return static_cast<int>(slots[s] & 0xFFF);
            if (slots[s] == 0) return -1;
        }
    }

    // After `prefix` went out and `index` did not extend it: the new string
    // takes the next code, or the table is cleared.
    void Add(int prefix, int index) {
        if (next >= kLast) {
            Put(kClear);
            Reset();
            return;
        }
        if (index == frequent) {
            frequentChild[prefix] = static_cast<uint16_t>(next);
        } else {
            uint32_t key = (static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(index)) + 1;
            uint32_t s = Slot(key);
            while (slots[s] != 0) s = (s + 1) & (kHashSize - 1);
            slots[s] = key << 12 | static_cast<uint32_t>(next);
        }
        if (runLength[prefix] != 0 && runIndex[prefix] == index) {
            int length = runLength[prefix] + 1;
            runLength[next] = static_cast<uint16_t>(length);
            runIndex[next] = static_cast<uint8_t>(index);
            runCode[index][length] = static_cast<uint16_t>(next);
            runMost[index] = static_cast<uint16_t>(length);
        } else {
            runLength[next] = 0;
        }
        next++;
        if (next > (1 << bits) && bits < kMaxBits) bits++;
    }

    // `prefix` is `index` repeated, and `count` more of `index` follow: the
    // prefix once they are taken. The strings of one index repeated are
    // known from length 1 to runMost without a gap, so the coder's steps are
    // taken a known string at a time.
    int Run(int prefix, int index, size_t count) {
        size_t have = runLength[prefix];
        for (;;) {
            size_t most = runMost[index];
            if (have + count <= most) return runCode[index][have + count];
            count -= most - have;
            int code = runCode[index][most];
            Put(code);
            Add(code, index);
            count--;
            have = 1;
            if (count == 0) return index;
        }
    }
};

namespace {

// How many of p[0..n) equal `index`.
size_t RunOf(const uint8_t* p, size_t n, uint8_t index) {
    const uint64_t all = 0x0101010101010101ull * index;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (uint64_t d = Load8(p + i) ^ all) return i + __builtin_ctzll(d) / 8;
    while (i < n && p[i] == index) i++;
    return i;
}

}  // namespace

GifLzw* GifLzwCreate(void) { return new GifLzw; }

void GifLzwDestroy(GifLzw* lzw) { delete lzw; }

void GifLzwEncode(GifLzw* lzw, const uint8_t* indices, size_t count, int frequent, std::vector<uint8_t>* out) {
    lzw->frequent = frequent;
    lzw->raw.clear();
    lzw->pending = 0;
    lzw->pendingBits = 0;
    lzw->Reset();
    lzw->bits = 9;
    lzw->Put(GifLzw::kClear);
    int prefix = indices[0];
    size_t i = 1;
    while (i < count) {
        const uint8_t index = indices[i];
        if (lzw->runLength[prefix] != 0 && lzw->runIndex[prefix] == index) {
            size_t run = RunOf(indices + i, count - i, index);
            prefix = lzw->Run(prefix, index, run);
            i += run;
            continue;
        }
        if (index == lzw->frequent) {
            // A run of the frequent index after a mixed string: its longer
            // strings are followed without hashing, one load a pixel.
            size_t run = RunOf(indices + i, count - i, index), taken = 0;
            while (taken < run && lzw->frequentChild[prefix] != 0) prefix = lzw->frequentChild[prefix], taken++;
            i += taken;
            if (taken == run) continue;
            lzw->Put(prefix);
            lzw->Add(prefix, index);
            prefix = index;
            i++;
            if (++taken < run) {
                prefix = lzw->Run(prefix, index, run - taken);
                i += run - taken;
            }
            continue;
        }
        int code = lzw->Find(prefix, index);
        if (code >= 0) {
            prefix = code;
        } else {
            lzw->Put(prefix);
            lzw->Add(prefix, index);
            prefix = index;
        }
        i++;
    }
    lzw->Put(prefix);
    lzw->Put(GifLzw::kEnd);
    while (lzw->pendingBits > 0) {
        lzw->raw.push_back(static_cast<uint8_t>(lzw->pending));
        lzw->pending >>= 8;
        lzw->pendingBits -= 8;
    }
    // Into sub-blocks.
    const std::vector<uint8_t>& raw = lzw->raw;
    out->clear();
    out->reserve(raw.size() + raw.size() / 255 + 1);
    for (size_t at = 0; at < raw.size(); at += 255) {
        size_t n = std::min<size_t>(255, raw.size() - at);
        out->push_back(static_cast<uint8_t>(n));
        out->insert(out->end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
    }
}

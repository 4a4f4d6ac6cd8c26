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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

GifRect GifChangedRect(const uint8_t* now, const uint8_t* before, int width, int height, ptrdiff_t pitch,
                       std::vector<GifRowChange>* rows) {
    if (rows) rows->assign(static_cast<size_t>(height), GifRowChange{});
    GifRect rect;
    rect.left = width;
    rect.top = height;
    for (int y = 0; y < height; y++) {
        const uint8_t* a = now + y * pitch;
        const uint8_t* b = before + y * pitch;
        if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) continue;
        int first, last;
        RowChange(a, b, width, &first, &last);
        if (rows) (*rows)[static_cast<size_t>(y)] = GifRowChange{first, last + 1};
        rect.left = std::min(rect.left, first);
        rect.right = std::max(rect.right, last + 1);
        rect.top = std::min(rect.top, y);
        rect.bottom = y + 1;
    }
    if (rect.right == 0) rect = GifRect{};
    return rect;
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

// Bit i set where a[i] equals b[i], for the first `n` (at most 64) pixels.
uint64_t Agree(const uint8_t* a, const uint8_t* b, int n) {
    uint64_t mask = 0;
    int k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb)))) << k;
    }
#endif
    for (; k < n; k++) mask |= static_cast<uint64_t>(a[k] == b[k]) << k;
    return mask;
}

// How many pixels from the start of a and b agree (at most n).
int SameStretch(const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; i += 64) {
        int len = std::min(64, n - i);
        uint64_t m = Agree(a + i, b + i, len);
        if (len < 64) m |= ~0ull << len;  // past the end counts as agreeing
        if (m != ~0ull) return i + __builtin_ctzll(~m);
    }
    return n;
}

// Where the first eight agreeing pixels in a row begin, or n.
int ChangedStretch(const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; i += 57) {  // a start past bit 56 is seen by the next block
        int len = std::min(64, n - i);
        uint64_t m = Agree(a + i, b + i, len);  // bits from len on are 0
        m &= m >> 1, m &= m >> 2, m &= m >> 4;
        if (len == 64) m &= (1ull << 57) - 1;
        if (m) return i + __builtin_ctzll(m);
        if (len < 64) break;
    }
    return n;
}

}  // namespace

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
    // The strings that end in the frequent index hang from their root (the
    // longest part that does not) in a line that only ever grows at its end,
    // as a string gains its child only when the walk stops at it. Each knows
    // its depth in the line and its root; every eighth one (depth 0, 8, 16
    // ...) knows the one 8 further, so a walk jumps 8 at a time.
    uint16_t lineDepth[4096], lineRoot[4096], lineLastEighth[4096], lineJump[4096];
    // Strings that are one index repeated: its index and length (0: mixed),
    // and for each index the codes of its runs of length 1 to runMost.
    uint16_t runLength[4096];
    uint8_t runIndex[4096];
    uint16_t runMost[256];
    uint16_t runCode[256][4096];

    int next = kFirst, bits = 9;
    int prefix = -1;       // the string being extended; -1 before the first index
    uint64_t pending = 0;  // bits not yet written, low bit first
    int pendingBits = 0;
    std::vector<uint8_t> raw;  // the codes' bytes: rawSize of them, room for the most an image can need
    size_t rawSize = 0;
    // The changed stretches of a frame, copied into the shown picture once
    // the frame is coded.
    struct Span {
        int y, x, length;
    };
    std::vector<Span> spans;
    std::vector<uint8_t> spanPixels;

    void Begin(int frequentIndex, size_t pixels);
    void Pixels(const uint8_t* indices, size_t count);
    void Frequent(size_t count);  // `count` of the frequent index
    void End(std::vector<uint8_t>* out);

    void Reset() {
        std::memset(slots, 0, sizeof slots);
        if (frequent >= 0) std::memset(frequentChild, 0, sizeof frequentChild);
        next = kFirst;
        bits = 9;
        for (int i = 0; i < 256; i++) {
            NewRoot(i);
            runLength[i] = 1;
            runIndex[i] = static_cast<uint8_t>(i);
            runMost[i] = 1;
            runCode[i][1] = static_cast<uint16_t>(i);
        }
    }

    void NewRoot(int code) {
        lineDepth[code] = 0;
        lineRoot[code] = static_cast<uint16_t>(code);
        lineLastEighth[code] = static_cast<uint16_t>(code);
        lineJump[code] = 0;
    }

    void Put(int code) {
        pending |= static_cast<uint64_t>(code) << pendingBits;
        pendingBits += bits;
        if (pendingBits >= 32) {
            uint8_t four[4] = {static_cast<uint8_t>(pending), static_cast<uint8_t>(pending >> 8),
                               static_cast<uint8_t>(pending >> 16), static_cast<uint8_t>(pending >> 24)};
            std::memcpy(&raw[rawSize], four, 4);
            rawSize += 4;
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
            const int depth = lineDepth[prefix] + 1, root = lineRoot[prefix];
            lineDepth[next] = static_cast<uint16_t>(depth);
            lineRoot[next] = static_cast<uint16_t>(root);
            lineJump[next] = 0;
            if (depth % 8 == 0) {
                lineJump[lineLastEighth[root]] = static_cast<uint16_t>(next);
                lineLastEighth[root] = static_cast<uint16_t>(next);
            }
        } else {
            NewRoot(next);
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

GifLzw* GifLzwCreate(void) { return new GifLzw; }

void GifLzwDestroy(GifLzw* lzw) { delete lzw; }

void GifLzw::Begin(int frequentIndex, size_t pixels) {
    frequent = frequentIndex;
    // At most a code a pixel, 12 bits each, a clear every 3,837 codes, and
    // the first clear, the last string and the end.
    size_t most = (pixels + pixels / 3837 + 4) * 3 / 2 + 8;
    if (raw.size() < most) raw.resize(most);
    rawSize = 0;
    pending = 0;
    pendingBits = 0;
    Reset();
    Put(kClear);
    prefix = -1;
}

void GifLzw::Pixels(const uint8_t* indices, size_t count) {
    size_t i = 0;
    if (count == 0) return;
    if (prefix < 0) prefix = indices[i++];
    while (i < count) {
        const uint8_t index = indices[i];
        if (runLength[prefix] != 0 && runIndex[prefix] == index) {
            size_t run = RunOf(indices + i, count - i, index);
            prefix = Run(prefix, index, run);
            i += run;
            continue;
        }
        if (index == frequent) {
            size_t run = RunOf(indices + i, count - i, index);
            Frequent(run);
            i += run;
            continue;
        }
        int code = Find(prefix, index);
        if (code >= 0) {
            prefix = code;
        } else {
            Put(prefix);
            Add(prefix, index);
            prefix = index;
        }
        i++;
    }
}

void GifLzw::Frequent(size_t count) {
    if (count == 0) return;
    const int index = frequent;
    if (prefix < 0) {
        prefix = index;
        if (--count == 0) return;
    }
    if (runLength[prefix] != 0 && runIndex[prefix] == index) {
        prefix = Run(prefix, index, count);
        return;
    }
    // After a mixed string its longer strings are followed without
    // hashing: one at a time up to an eighth, then 8 at a time.
    for (int depth = lineDepth[prefix]; count > 0 && depth % 8 != 0; depth++, count--) {
        const int child = frequentChild[prefix];
        if (child == 0) break;
        prefix = child;
    }
    if (count > 0 && lineDepth[prefix] % 8 == 0)
        while (count >= 8 && lineJump[prefix] != 0) prefix = lineJump[prefix], count -= 8;
    while (count > 0 && frequentChild[prefix] != 0) prefix = frequentChild[prefix], count--;
    if (count == 0) return;
    Put(prefix);
    Add(prefix, index);
    prefix = index;
    if (--count > 0) prefix = Run(prefix, index, count);
}

void GifLzw::End(std::vector<uint8_t>* out) {
    Put(prefix);
    Put(kEnd);
    while (pendingBits > 0) {
        raw[rawSize++] = static_cast<uint8_t>(pending);
        pending >>= 8;
        pendingBits -= 8;
    }
    // Into sub-blocks.
    out->resize(rawSize + (rawSize + 254) / 255);
    uint8_t* to = out->data();
    for (size_t at = 0; at < rawSize; at += 255) {
        size_t n = std::min<size_t>(255, rawSize - at);
        *to++ = static_cast<uint8_t>(n);
        std::memcpy(to, &raw[at], n);
        to += n;
    }
}

void GifLzwEncode(GifLzw* lzw, const uint8_t* indices, size_t count, int frequent, std::vector<uint8_t>* out) {
    lzw->Begin(frequent, count);
    lzw->Pixels(indices, count);
    lzw->End(out);
}

bool GifLzwEncodeChange(GifLzw* lzw, const uint8_t* now, uint8_t* shown, ptrdiff_t pitch, const GifRect& rect,
                        const std::vector<GifRowChange>& rows, uint8_t transparent, std::vector<uint8_t>* out) {
    const int w = rect.right - rect.left;
    std::vector<uint8_t>& spanPixels = lzw->spanPixels;
    std::vector<GifLzw::Span>& spans = lzw->spans;
    spans.clear();
    lzw->Begin(transparent, static_cast<size_t>(w) * (rect.bottom - rect.top));
    size_t unchanged = 0;  // transparent pixels not yet coded
    for (int y = rect.top; y < rect.bottom; y++) {
        const uint8_t* a = now + y * pitch + rect.left;
        const uint8_t* b = shown + y * pitch + rect.left;
        const GifRowChange row = rows[static_cast<size_t>(y)];
        if (row.end == 0) {
            unchanged += static_cast<size_t>(w);
            continue;
        }
        // Columns before the first change and after the last are unchanged.
        const int end = row.end - rect.left;
        int x = row.first - rect.left;
        unchanged += static_cast<size_t>(x);
        while (x < end) {
            int u = x + SameStretch(a + x, b + x, end - x);
            unchanged += static_cast<size_t>(u - x);
            if (u == end) break;
            // The changed stretch: up to the next eight unchanged pixels
            // (where it ends changes nothing in the code, only the work).
            int c = u + 1 + ChangedStretch(a + u + 1, b + u + 1, end - u - 1);
            spanPixels.resize(static_cast<size_t>(c - u));
            unsigned clash = 0;
            for (int k = u; k < c; k++) {
                uint8_t same = a[k] == b[k];
                clash |= (a[k] == transparent) & !same;
                spanPixels[k - u] = same ? transparent : a[k];
            }
            if (clash) return false;
            lzw->Frequent(unchanged);
            unchanged = 0;
            lzw->Pixels(spanPixels.data(), spanPixels.size());
            spans.push_back({y, rect.left + u, c - u});
            x = c;
        }
        unchanged += static_cast<size_t>(w - end);
    }
    lzw->Frequent(unchanged);
    lzw->End(out);
    // Only now that the frame is coded: a clash leaves `shown` as it was.
    for (const GifLzw::Span& span : spans)
        std::memcpy(shown + span.y * pitch + span.x, now + span.y * pitch + span.x, static_cast<size_t>(span.length));
    return true;
}

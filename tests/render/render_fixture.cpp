/*
 * Builds the surroundings in which the renderer's puts are tried and finds out afterwards which
 * bytes they changed. EncodeRow turns picture rows into runs, and SlotPattern lays these out as an
 * image that a slot of patternTable points to while the object lives. Target owns the pixel memory
 * with its guard bytes; its canvas or a CountedDisplay hands that memory to a put, and Expect and
 * Compare then judge it whole, guards included. CountedDisplay swaps functions in the global
 * lumenState.ops, so its counters are static and start afresh with each new object.
 */
#include "render_fixture.h"
#include <cstring>
#include <sstream>

namespace fixture {

namespace {

uint32_t dummyHeader[16] = {4};  // a colour header the puts only test for null

// The skip count goes into the low half of the word, the copy count into the high half: skip 2 and
// copy 3 give 0x00030002. Both must fit 16 bits, or the skip would spill into the copy count.
void PutWord(std::vector<uint8_t>* out, int skip, int copy) {
    uint32_t word = static_cast<uint32_t>(skip) | static_cast<uint32_t>(copy) << 16;
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    out->insert(out->end(), bytes, bytes + 4);
}

}  // namespace

// The row {1, clear, 3} becomes the word (skip 0, copy 1), byte 1 and three fillers, then the word
// (1, 1), byte 3 and three fillers: 16 bytes. `out` should hold a multiple of 4 bytes on entry,
// because the filler is counted from its size.
void EncodeRow(const std::vector<int>& pixels, std::mt19937* splitter, std::vector<uint8_t>* out) {
    const int width = static_cast<int>(pixels.size());
    int x = 0;
    while (x < width) {
        int skip = 0;
        while (x < width && pixels[x] == ref::kClear) skip++, x++;
        int copy = 0;
        while (x + copy < width && pixels[x + copy] != ref::kClear) copy++;
        if (copy == 0) {  // the row ends in transparent pixels
            PutWord(out, skip, 0);
            break;
        }
        // Optionally cut the span into runs that follow each other with skip 0.
        int done = 0;
        while (done < copy) {
            int n = copy - done;
            // A cut run gets 1 to n - 1 pixels, so the loop advances and a later run follows; n >
            // 1 also keeps the modulo from being by zero.
            if (splitter && n > 1 && (*splitter)() % 3 == 0) n = 1 + static_cast<int>((*splitter)() % (n - 1));
            PutWord(out, done == 0 ? skip : 0, n);
            for (int i = 0; i < n; i++) out->push_back(static_cast<uint8_t>(pixels[x + done + i]));
            while (out->size() % 4) out->push_back(0xEE);  // filler no walk may show
            done += n;
        }
        x += copy;
    }
}

SlotPattern::SlotPattern(int n, const PatternShape& shape) : n_(n) {
    const int height = static_cast<int>(shape.rows.size());
    const int width = static_cast<int>(shape.rows[0].size());
    std::vector<std::vector<uint8_t>> stored;
    size_t longest = 0;
    bool transparent = false;
    for (int r = 0; r < height; r++) {  // stored bottom row first
        const std::vector<int>& row = shape.rows[static_cast<size_t>(height - 1 - r)];
        for (int v : row) transparent |= v == ref::kClear;
        std::vector<uint8_t> bytes;
        EncodeRow(row, shape.splitter, &bytes);
        longest = std::max(longest, bytes.size());
        stored.push_back(bytes);
    }
    // The runs already end on 4-byte bounds, so only the padding is rounded up: longest 16 and
    // padding 5 give a pitch of 24.
    const size_t pitch = longest + static_cast<size_t>(shape.padding + 3) / 4 * 4;
    words_.assign(pitch * height / 4, 0xEEEEEEEEu);
    uint8_t* image = reinterpret_cast<uint8_t*>(words_.data());
    for (int r = 0; r < height; r++) std::memcpy(image + r * pitch, stored[r].data(), stored[r].size());
    ::Pattern& p = slot();
    p = {};
    p.header = dummyHeader;
    p.image = image;
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.drawHeight = static_cast<int16_t>(shape.drawHeight < 0 ? height : shape.drawHeight);
    p.hotX = static_cast<int16_t>(shape.hotX);
    p.hotY = static_cast<int16_t>(shape.hotY);
    p.pitch = static_cast<int32_t>(pitch);
    p.transparent = transparent ? 0 : -1;
}

SlotPattern::~SlotPattern() { slot() = {}; }

Target::Target(int width, int height, bool bottomUp, int padding, int guard)
    : width(width), height(height), stride(width + padding), guard(guard), bottomUp(bottomUp) {
    memory_.assign(static_cast<size_t>(stride) * height + 2 * static_cast<size_t>(guard), 0xA5);
}

PatternCanvas Target::canvas() const {
    PatternCanvas c = {};
    c.width = width;
    c.height = height;
    c.bits = const_cast<uint8_t*>(memory_.data()) + guard;
    // With height 8 and stride 11, a bottom-up canvas starts at byte 77 and steps by -11, so
    // canvas row 0 is the last row in memory. Offset must follow the same rule.
    c.origin = bottomUp ? (height - 1) * stride : 0;
    c.pitch = bottomUp ? -stride : stride;
    c.clipRight = width;
    c.clipBottom = height;
    return c;
}

size_t Target::Offset(int x, int y) const {
    int row = bottomUp ? height - 1 - y : y;
    return static_cast<size_t>(guard) + static_cast<size_t>(row) * stride + x;
}

uint8_t& Target::At(int x, int y) { return memory_[Offset(x, y)]; }

void Target::Fill(std::mt19937& random) {
    for (uint8_t& b : memory_) b = static_cast<uint8_t>(random());
}

void Target::Fill(uint8_t value) { std::fill(memory_.begin(), memory_.end(), value); }

ref::Picture Target::Picture() {
    ref::Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) p.pixels.push_back(At(x, y));
    return p;
}

std::vector<uint8_t> Target::Expect(const ref::Picture& picture) {
    // Guard and padding bytes are taken from the memory as it stands, so call this before the put
    // or on a copy made before it.
    std::vector<uint8_t> expected = memory_;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) expected[Offset(x, y)] = picture.pixels[static_cast<size_t>(y) * width + x];
    return expected;
}

std::string Target::Compare(const std::vector<uint8_t>& expected) const {
    std::ostringstream out;
    int shown = 0;
    for (size_t i = 0; i < memory_.size() && shown < 6; i++) {
        if (memory_[i] == expected[i]) continue;
        // Signed, because bytes in the leading guard come out negative; padding shows up below as
        // x >= width and the trailing guard as row >= height.
        long at = static_cast<long>(i) - guard;
        int row = at >= 0 ? static_cast<int>(at / stride) : -1;
        int x = at >= 0 ? static_cast<int>(at % stride) : -1;
        if (at < 0 || row >= height || x >= width)
            out << "byte outside the picture at offset " << at;
        else
            out << "pixel (" << x << ", " << (bottomUp ? height - 1 - row : row) << ")";
        out << ": expected " << int(expected[i]) << ", got " << int(memory_[i]) << "; ";
        shown++;
    }
    return out.str();
}

PatternShape Column(int stored, int drawn) {
    PatternShape shape;
    for (int r = stored - 1; r >= 0; r--) shape.rows.push_back({1 + r});
    shape.drawHeight = drawn;
    return shape;
}

Target PutOnCanvas(const PatternShape& shape, PatPutParams params, int width, int height) {
    SlotPattern pattern(kSlot, shape);
    Target target(width, height, true);
    target.Fill(0);
    params.pattern = kSlot;
    PatternCanvas canvas = target.canvas();
    PatPutCanvas(&canvas, &params);
    return target;
}

int CountedDisplay::locks = 0;
int CountedDisplay::unlocks = 0;
bool CountedDisplay::failLock = false;

CountedDisplay::CountedDisplay(Target* target) : saved_(lumenState.ops) {
    locks = unlocks = 0;
    failLock = false;
    // A lambda without captures converts to the plain function pointer the table holds. A refused
    // lock returns before it is counted.
    lumenState.ops.lock = [](LumenDisplay*) -> int {
        if (failLock) return 0;
        locks++;
        return 1;
    };
    lumenState.ops.unlock = [](LumenDisplay*) { unlocks++; };
    PatternCanvas c = target->canvas();
    display.width = target->width;
    display.height = target->height;
    display.pixels = c.bits;
    display.topRowOffset = c.origin;
    display.pitch = c.pitch;
    display.stride = target->stride;
    display.rowOrder = target->bottomUp ? 1 : -1;
    display.clipRect = {0, 0, target->width, target->height};
}

CountedDisplay::~CountedDisplay() { lumenState.ops = saved_; }

}  // namespace fixture

// Small fixtures of the renderer's tests: patterns encoded by hand into
// table slots (so run layouts the store would never write can be tried),
// targets with guard bytes around them, and a display whose lock and unlock
// are counted.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include "lumen/lumen.h"
#include "render/render.h"
#include "render_reference.h"

namespace fixture {

// A picture for a pattern: rows top first, ref::kClear where transparent.
using Pixels = std::vector<std::vector<int>>;

struct PatternShape {
    Pixels rows;
    int hotX = 0, hotY = 0;
    int drawHeight = -1;               // -1: every row is drawn
    int padding = 0;                   // spare bytes at the end of every row
    std::mt19937* splitter = nullptr;  // when set, copied spans are cut into several runs at random
};

// Encodes the picture as a DAR image into slot n; the slot is emptied again
// when the object goes.
class SlotPattern {
public:
    SlotPattern(int n, const PatternShape& shape);
    ~SlotPattern();
    SlotPattern(const SlotPattern&) = delete;
    SlotPattern& operator=(const SlotPattern&) = delete;
    ::Pattern& slot() const { return patternTable.slots[n_]; }
    const uint8_t* image() const { return reinterpret_cast<const uint8_t*>(words_.data()); }

private:
    int n_;
    std::vector<uint32_t> words_;  // the DAR image, 4-byte aligned
};

// Encodes one row (left to right) as runs; appends its bytes.
void EncodeRow(const std::vector<int>& pixels, std::mt19937* splitter, std::vector<uint8_t>* out);

// 8-bit pixels with `guard` bytes on every side, rows top-down or bottom-up.
class Target {
public:
    Target(int width, int height, bool bottomUp, int padding = 3, int guard = 64);
    PatternCanvas canvas() const;  // clip rectangle: the whole target
    uint8_t& At(int x, int y);
    void Fill(std::mt19937& random);
    void Fill(uint8_t value);
    ref::Picture Picture();
    // Every byte of the memory as it must be when the picture has been drawn:
    // the picture's pixels at their places, everything else as it is now.
    std::vector<uint8_t> Expect(const ref::Picture& picture);
    const std::vector<uint8_t>& memory() const { return memory_; }
    // Empty when the memory matches; else the first differences, as
    // "pixel (x, y): expected a, got b" or "byte outside the picture at offset i".
    std::string Compare(const std::vector<uint8_t>& expected) const;

    int width, height, stride, guard;
    bool bottomUp;

private:
    size_t Offset(int x, int y) const;
    std::vector<uint8_t> memory_;
};

// A display over a target, locked through counted stand-ins of the back-end's
// lock and unlock (installed for the life of the object).
class CountedDisplay {
public:
    explicit CountedDisplay(Target* target);
    ~CountedDisplay();
    LumenDisplay display = {};
    static int locks, unlocks;
    static bool failLock;

private:
    LumenOps saved_;
};

// The pattern number the tests put their patterns at.
constexpr int kSlot = 7;

// A pattern one pixel wide whose stored row r (bottom row first) holds 1 + r;
// `drawn` of its `stored` rows are drawn.
PatternShape Column(int stored, int drawn);

// Puts `shape` at slot kSlot with PatPutCanvas and `params` (their pattern
// set to kSlot) onto a bottom-up target of width x height filled with 0.
Target PutOnCanvas(const PatternShape& shape, PatPutParams params, int width, int height);

}  // namespace fixture

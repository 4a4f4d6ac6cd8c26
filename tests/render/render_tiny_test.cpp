// The saver's put of a pattern of at most 8 x 8 draws from a form decoded
// once and kept: every change of the pattern (its pixels rewritten in place,
// its hot spot, a new pattern in the slot at the same address) must show in
// the very next put, exactly as the plain reference draws it.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include "render_fixture.h"

namespace {

using fixture::kSlot;

int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

fixture::PatternShape Tiny(std::mt19937& rng, int width, int height) {
    fixture::PatternShape shape;
    for (int y = 0; y < height; y++) {
        std::vector<int> row;
        for (int x = 0; x < width; x++) row.push_back(Pick(rng, 0, 2) == 0 ? ref::kClear : Pick(rng, 0, 255));
        shape.rows.push_back(row);
    }
    shape.hotX = Pick(rng, 0, 2) == 0 ? 0 : Pick(rng, -2, width + 2);
    shape.hotY = Pick(rng, 0, 2) == 0 ? 0 : Pick(rng, -2, height + 2);
    shape.drawHeight = Pick(rng, 0, 3) == 0 ? Pick(rng, 1, height) : -1;
    shape.padding = Pick(rng, 0, 4) * 4;
    return shape;
}

// PatPut of slot kSlot at a random place (mostly wholly inside), held to the
// reference; the whole target memory must match.
void PutAndCheck(std::mt19937& rng, fixture::Target& target, fixture::CountedDisplay& counted, const char* step,
                 int n) {
    LumenDisplay& display = counted.display;
    const Pattern& slot = patternTable.slots[kSlot];
    int x = Pick(rng, -3, target.width + 3), y = Pick(rng, -3, target.height + 3);
    if (Pick(rng, 0, 3) != 0 && target.width >= slot.width + 8 && target.height >= slot.drawHeight) {
        x = Pick(rng, 0, target.width - 8) + slot.hotX;
        y = Pick(rng, 0, target.height - slot.drawHeight) + slot.hotY;
    }
    ref::Pattern model = ref::FromSlot(slot);
    ref::Plan plan = ref::PlanDisplay(model, x, y, 0, 256, display.clipRect, display.height);
    ref::Picture picture = target.Picture();
    ref::DrawRows(&picture, model, plan.rows, display.clipRect.left, display.clipRect.right, ref::OpOf(0), 256,
                  nullptr);
    std::vector<uint8_t> expected = target.Expect(picture);
    int result = PatPut(&display, x, y, kSlot, 256, RopCopy, 0);
    ASSERT_EQ(target.Compare(expected), "") << "case " << n << ", " << step << ": " << slot.width << "x"
                                            << slot.drawHeight << " at (" << x << ", " << y << ")";
    ASSERT_EQ(result, plan.rows.empty() ? 0 : 1) << "case " << n << ", " << step;
}

TEST(TinyPatternPuts, EveryChangeOfThePatternShowsInTheNextPut) {
    std::mt19937 rng(808);
    fixture::Target target(48, 24, true);
    fixture::CountedDisplay counted(&target);
    for (int n = 0; n < 3000; n++) {
        target.Fill(rng);
        const int width = Pick(rng, 1, 8), height = Pick(rng, 1, 8);
        fixture::PatternShape shape = Tiny(rng, width, height);
        fixture::SlotPattern pattern(kSlot, shape);
        ASSERT_NO_FATAL_FAILURE(PutAndCheck(rng, target, counted, "first put", n));
        ASSERT_NO_FATAL_FAILURE(PutAndCheck(rng, target, counted, "again", n));

        // New pixels written over the image in place (same size, same rows).
        fixture::PatternShape other = shape;
        for (auto& row : other.rows)
            for (int& p : row)
                if (Pick(rng, 0, 3) == 0) p = Pick(rng, 0, 3) == 0 ? ref::kClear : Pick(rng, 0, 255);
        {
            fixture::SlotPattern twin(kSlot + 1, other);
            Pattern& mine = pattern.slot();
            const Pattern& theirs = twin.slot();
            if (theirs.pitch == mine.pitch) {
                std::memcpy(mine.image, theirs.image, static_cast<size_t>(mine.height) * mine.pitch);
                ASSERT_NO_FATAL_FAILURE(PutAndCheck(rng, target, counted, "pixels rewritten", n));
            }
        }
        // Another hot spot, another drawn height.
        pattern.slot().hotX = static_cast<int16_t>(Pick(rng, -2, width + 2));
        pattern.slot().hotY = static_cast<int16_t>(Pick(rng, -2, height + 2));
        ASSERT_NO_FATAL_FAILURE(PutAndCheck(rng, target, counted, "hot spot moved", n));
        pattern.slot().drawHeight = static_cast<int16_t>(Pick(rng, 1, height));
        ASSERT_NO_FATAL_FAILURE(PutAndCheck(rng, target, counted, "drawn height changed", n));
    }
}

// A display clipped narrower than itself, the pattern at every column across
// the clip's right edge: what lies right of the clip stays as it was.
TEST(TinyPatternPuts, NothingOutsideTheClipRectangleIsTouched) {
    fixture::PatternShape shape;
    shape.rows = {{ref::kClear, 9, 9, ref::kClear, 9}, {9, 9, 9, 9, 9}};
    fixture::SlotPattern pattern(kSlot, shape);
    for (int right = 1; right <= 16; right++) {
        fixture::Target target(16, 4, true);
        target.Fill(uint8_t{3});
        fixture::CountedDisplay counted(&target);
        counted.display.clipRect = {0, 0, right, 4};
        for (int x = -6; x <= 16; x++) {
            ref::Pattern model = ref::FromSlot(pattern.slot());
            ref::Plan plan = ref::PlanDisplay(model, x, 1, 0, 256, counted.display.clipRect, 4);
            ref::Picture picture = target.Picture();
            ref::DrawRows(&picture, model, plan.rows, 0, right, ref::OpOf(0), 256, nullptr);
            std::vector<uint8_t> expected = target.Expect(picture);
            PatPut(&counted.display, x, 1, kSlot, 256, RopCopy, 0);
            ASSERT_EQ(target.Compare(expected), "") << "clip right " << right << ", x " << x;
        }
    }
}

}  // namespace

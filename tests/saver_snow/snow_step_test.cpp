// The snow step on hand-built masks, a 640 x 480 background (pattern 1, every
// pixel 5) and a one-pixel flake (pattern 0, colour 77) drawn into a frame
// buffer of our own. Expected values come from the generator's known sequence
// (seed 1: 41, 18467, 6334, 26500, ...) and from single-precision bit patterns
// worked out beside the code, so a wrong draw order, float-only arithmetic or
// double constants all show.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "saver/saver_snow.h"
#include "saver/saver_state.h"
#include "support/saver_fixture.h"

namespace {

constexpr uint8_t kBackground = 5;
constexpr uint8_t kFlakeColour = 77;
constexpr int kW = kSnowWidth, kH = kSnowHeight;

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

class Snow : public ::testing::Test {
protected:
    void SetUp() override { Register(2); }

    // Registers the first `records` records of the fixture archive as the saver does.
    void Register(int records) {
        PatResetStore();
        saverState = SaverState{};
        std::vector<DarFixtureRecord> all = {DarFixtureFilled(1, 1, kFlakeColour),
                                             DarFixtureFilled(kW, kH, kBackground)};
        all.resize(records);
        archive = DarFixtureArchive(all);
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, archive.size());
        ASSERT_NE(block, nullptr);
        block_ = static_cast<uint8_t*>(GlobalLock(block));
        std::memcpy(block_, archive.data(), archive.size());
        ASSERT_EQ(PatEntryDARMemory(0, 2, ArchiveFile, block_), records);

        mask.assign(kSnowCells, 0);
        frame.assign(kSnowCells, 0);
        saverState.snowMask = mask.data();
        LumenDisplay* d = &saverState.display;
        d->width = kW;
        d->height = kH;
        d->rowOrder = -1;
        d->stride = kW;
        d->pitch = kW;
        d->pixels = frame.data();
        d->topRowOffset = 0;
        d->clipRect = {0, 0, kW, kH};
        d->zoom = 1;
        saverState.settings.fallSpeed = 50;
        saverState.settings.accumulation = 100;
        saverState.frameCounter = 1;
        SeedRandom(1);
    }
    void TearDown() override {
        PatResetStore();
        saverState = SaverState{};
    }

    Flake* Flakes(std::vector<Flake> flakes) {
        flakes_ = std::move(flakes);
        saverState.flakes = flakes_.data();
        saverState.flakeCount = static_cast<int>(flakes_.size());
        return flakes_.data();
    }
    uint8_t& Mask(int row, int column) { return mask[row * kW + column]; }
    // The background pixel shown at screen (row, column): its rows are stored bottom row first.
    uint8_t Background(int row, int column) const { return block_[kRows + (kH - 1 - row) * kPitch + 4 + column]; }
    // Every byte of the archive block that is not a pixel of pattern 1 is as it was.
    void ExpectArchiveIntactOutsideBackgroundPixels() const {
        for (size_t i = 0; i < archive.size(); i++) {
            bool pixel = i >= kRows && i < kRows + kH * kPitch && (i - kRows) % kPitch >= 4;
            if (pixel) continue;
            ASSERT_EQ(block_[i], archive[i]) << "archive byte " << i << " changed";
        }
    }

    // Pattern 1's rows: after the 1036-byte head, record 0 (16-byte header, one 8-byte row), its own header.
    static constexpr size_t kRows = 1036 + 16 + 8 + 16;
    static constexpr size_t kPitch = 644;
    std::vector<uint8_t> archive, mask, frame;
    std::vector<Flake> flakes_;
    uint8_t* block_ = nullptr;
};

TEST_F(Snow, PlacingFrameTakesThreeDrawsPerFlakeInOrderAndDrawsNothing) {
    saverState.frameCounter = 0;
    Flake* f = Flakes({{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
    SeedRandom(1366);  // draws 4499 9978 11536 | 6619 8323 1758 | 133 31324 20898 | 20959
    SnowStep();
    struct Expected {
        uint32_t speedBits;  // (draw % 100) * 0.005 + 0.5 in double, then rounded
        float x, y;
    } expected[] = {
        {0x3f7eb852, 378, -484},  // 99: the fastest, 0.995
        {0x3f1851eb, 3, -182},    // 19: float-only arithmetic would give ...ec
        {0x3f2a3d71, 604, -242},  // 33: float-only arithmetic would give ...70
    };
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Bits(f[i].speed), expected[i].speedBits) << "flake " << i;
        EXPECT_EQ(f[i].x, expected[i].x) << "flake " << i;
        EXPECT_EQ(f[i].y, expected[i].y) << "flake " << i;
        EXPECT_EQ(Bits(f[i].drift), 0u) << "flake " << i;
    }
    EXPECT_EQ(DrawRandom(), 20959) << "exactly nine draws";
    EXPECT_EQ(frame, std::vector<uint8_t>(kSnowCells, 0)) << "the placing frame draws nothing";
    EXPECT_EQ(Background(0, 0), kBackground);
    ExpectArchiveIntactOutsideBackgroundPixels();
}

TEST_F(Snow, FallStepIsDoubleArithmeticRoundedOnce) {
    struct Case {
        int fallSpeed;
        uint32_t speedBits, dyBits;
    } cases[] = {
        {0, 0x3f1ae148, 0x3e9ae148},    // float-only arithmetic: ...47
        {1, 0x3f028f5c, 0x3e852bd3},    // float-only or double constants: ...d4
        {100, 0x3f7eb852, 0x3fbf0a3d},  // double constants: ...3e
        {50, 0x3f1851eb, 0x3f1851eb},   // at speed 50 the step is the flake's speed
    };
    for (const Case& c : cases) {
        saverState.settings.fallSpeed = c.fallSpeed;
        Flake* f = Flakes({{100.5f, 0.0f, 0.0f, FromBits(c.speedBits)}});
        SnowStep();
        EXPECT_EQ(Bits(f->y), c.dyBits) << "fallSpeed " << c.fallSpeed << ": y after one step from 0";
        EXPECT_EQ(f->x, 100.5f);
    }
}

TEST_F(Snow, AboveTheScreenAFlakeFallsStraightWithoutLookingAtTheMask) {
    std::fill(mask.begin(), mask.end(), 1);
    Flake* f = Flakes({{100.5f, -10.0f, 0.75f, 0.5f}, {3.0f, -0.75f, -0.5f, 0.5f}});
    SnowStep();
    EXPECT_EQ(f[0].x, 100.5f) << "no drift above the screen";
    EXPECT_EQ(f[0].y, -9.5f);
    EXPECT_EQ(f[1].x, 3.0f);
    EXPECT_EQ(f[1].y, -0.25f);
    EXPECT_EQ(DrawRandom(), 41) << "nothing landed, nothing drawn from the generator";
}

TEST_F(Snow, LookAheadGoesStraightThenAgainstThenAlongTheDrift) {
    // x 100.5, drift 0.75: straight below is column 100, against 99, along 101; row 200.
    struct Case {
        const char* blocked;  // of straight, against, along: 'S', 'A', 'L'
        float x;
        bool lands;
    } cases[] = {
        {"", 100.5f, false},   {"A", 100.5f, false},   {"AL", 100.5f, false}, {"S", 99.75f, false},
        {"SL", 99.75f, false}, {"SA", 101.25f, false}, {"SAL", 0, true},
    };
    for (const Case& c : cases) {
        Register(2);
        saverState.settings.accumulation = 0;
        std::string blocked = c.blocked;
        if (blocked.find('S') != std::string::npos) Mask(200, 100) = 1;
        if (blocked.find('A') != std::string::npos) Mask(200, 99) = 1;
        if (blocked.find('L') != std::string::npos) Mask(200, 101) = 1;
        Flake* f = Flakes({{100.5f, 200.2f, 0.75f, 0.5f}});
        SnowStep();
        if (c.lands) {
            // r = 41 % 99 (no stamp at accumulation 0), then x = 18467 % 640.
            EXPECT_EQ(f->x, 547.0f) << blocked;
            EXPECT_EQ(f->y, 0.0f) << blocked;
            EXPECT_EQ(f->drift, 0.0f) << blocked;
            EXPECT_EQ(DrawRandom(), 6334) << blocked << ": a landing draws twice";
        } else {
            EXPECT_EQ(f->x, c.x) << "blocked " << blocked;
            EXPECT_EQ(f->y, 200.2f + 0.5f) << "blocked " << blocked;
            EXPECT_EQ(f->drift, 0.75f) << "blocked " << blocked;
            EXPECT_EQ(DrawRandom(), 41) << blocked;
        }
    }
}

TEST_F(Snow, SettlingChanceComparesTheFirstDrawWithAccumulation) {
    // Seed 1: the landing's draws are 41 (41 % 99 = 41) and 18467 (x 547).
    for (int accumulation : {0, 41, 42, 99, 100}) {
        Register(2);
        saverState.settings.accumulation = accumulation;
        Mask(200, 300) = 1;
        Flake* f = Flakes({{300.25f, 200.2f, 0.0f, 0.5f}});
        SnowStep();
        bool stamped = Mask(199, 300) != 0;
        EXPECT_EQ(stamped, 41 < accumulation) << "accumulation " << accumulation;
        EXPECT_EQ(Background(200, 300) == kSnowColour, stamped) << "accumulation " << accumulation;
        EXPECT_EQ(f->x, 547.0f) << "the flake restarts whether it stamped or not";
        EXPECT_EQ(f->y, 0.0f);
    }
}

TEST_F(Snow, LandingStampsMaskAndBackgroundAtTheWrappedMovedPosition) {
    // Moved position 300.8, 200.7: the stamp's centre is (row 200, column 300).
    Mask(200, 299) = 2;
    Mask(200, 300) = 2;
    Flakes({{300.2f, 200.2f, 0.6f, 0.5f}});
    std::vector<uint8_t> expectedMask = mask;
    expectedMask[199 * kW + 300] |= 1;  // the cell above the landing cell
    expectedMask[200 * kW + 300] |= 1;  // the landing cell, ORed
    SnowStep();
    EXPECT_EQ(mask, expectedMask);
    const char* disc[] = {".###.", "#####", "#####", "#####", ".###."};
    for (int row = 0; row < kH; row++)
        for (int column = 0; column < kW; column++) {
            int j = row - 198, k = column - 298;
            bool snow = j >= 0 && j < 5 && k >= 0 && k < 5 && disc[j][k] == '#';
            ASSERT_EQ(Background(row, column), snow ? kSnowColour : kBackground)
                << "background at row " << row << ", column " << column;
        }
    ExpectArchiveIntactOutsideBackgroundPixels();
}

TEST_F(Snow, LandingsAtTheEdgesStampOnlyInsideTheScreen) {
    struct Case {
        int row, column;
    } cases[] = {{100, 0}, {100, 639}, {0, 320}, {479, 320}, {0, 0}, {479, 639}, {1, 1}, {478, 638}};
    const char* disc[] = {".###.", "#####", "#####", "#####", ".###."};
    for (const Case& c : cases) {
        Register(2);
        Mask(c.row, c.column) = 1;
        // No drift: all three cells are the landing cell; the step of 0.5 ends at row + 0.25.
        Flakes({{c.column + 0.25f, c.row - 0.25f, 0.0f, 0.5f}});
        SnowStep();
        for (int row = 0; row < kH; row++)
            for (int column = 0; column < kW; column++) {
                int j = row - c.row + 2, k = column - c.column + 2;
                bool snow = j >= 0 && j < 5 && k >= 0 && k < 5 && disc[j][k] == '#';
                bool blocked = column == c.column && (row == c.row || row == c.row - 1);
                ASSERT_EQ(Background(row, column), snow ? kSnowColour : kBackground)
                    << "landing at (" << c.row << ", " << c.column << "): background row " << row << ", column "
                    << column;
                ASSERT_EQ(Mask(row, column), blocked ? 1 : 0)
                    << "landing at (" << c.row << ", " << c.column << "): mask row " << row << ", column " << column;
            }
        ExpectArchiveIntactOutsideBackgroundPixels();
    }
}

TEST_F(Snow, PastTheBottomAFlakeWrapsToTheTopWithoutLanding) {
    std::fill(mask.begin(), mask.end(), 1);  // would land anywhere if the mask were read
    Flake* f = Flakes({{10.5f, 479.8f, 0.25f, 0.5f}, {639.9f, 479.6f, 0.25f, 0.5f}, {5.0f, 480.0f, 0.0f, 0.5f}});
    SnowStep();
    EXPECT_EQ(f[0].x, 10.75f) << "the wrapped position stands: x moved along the drift";
    EXPECT_EQ(f[0].y, 0.0f);
    EXPECT_EQ(f[0].drift, 0.0f);
    EXPECT_EQ(f[1].x, 0.0f) << "x past 640 wraps to 0";
    EXPECT_EQ(f[1].y, 0.0f);
    EXPECT_EQ(f[2].y, 0.0f);
    EXPECT_EQ(DrawRandom(), 41) << "no landing";
    EXPECT_EQ(mask, std::vector<uint8_t>(kSnowCells, 1)) << "no stamp";
    ExpectArchiveIntactOutsideBackgroundPixels();
}

TEST_F(Snow, TheCornerNeighboursOutsideTheMaskAreBlocked) {
    struct Case {
        const char* what;
        Flake flake;
        std::vector<std::pair<int, int>> blocked;
        float x, y;                     // the restart position after a landing, or where it slid
        int landingRow, landingColumn;  // -1: no landing
    } cases[] = {
        // Row 0, against the drift: column -1 is index -1.
        {"index -1", {0.3f, -0.25f, 1.5f, 0.5f}, {{0, 0}, {0, 1}}, 547, 0, 0, 1},
        // Row 479, along the drift: column 640 is index 307,200; the moved x wraps to 0.
        {"index 307200", {639.5f, 478.75f, 1.0f, 0.5f}, {{479, 639}, {479, 638}}, 547, 0, 479, 0},
        // Inside the array, column 640 of row 100 is column 0 of row 101: free, so it slides on.
        {"column 640 of row 100", {639.5f, 99.75f, 1.0f, 0.5f}, {{100, 639}, {100, 638}}, 640.5f, 100.25f, -1, -1},
        {"column 640 of row 100, blocked",
         {639.5f, 99.75f, 1.0f, 0.5f},
         {{100, 639}, {100, 638}, {101, 0}},
         547,
         0,
         100,
         0},
    };
    for (const Case& c : cases) {
        Register(2);
        for (auto [row, column] : c.blocked) Mask(row, column) = 2;
        Flake* f = Flakes({c.flake});
        SnowStep();
        EXPECT_EQ(f->x, c.x) << c.what;
        EXPECT_EQ(f->y, c.y) << c.what;
        if (c.landingRow >= 0) {
            EXPECT_EQ(Mask(c.landingRow, c.landingColumn) & 1, 1) << c.what << ": stamp at the wrapped position";
            EXPECT_EQ(Background(c.landingRow, c.landingColumn), kSnowColour) << c.what;
        } else {
            EXPECT_EQ(DrawRandom(), 41) << c.what << ": no landing";
        }
        ExpectArchiveIntactOutsideBackgroundPixels();
    }
}

TEST_F(Snow, DriftWalksOnEveryEighthFrameAndTakesEffectOnTheNext) {
    struct Case {
        int frameCounter;
        bool walks;
    } cases[] = {{7, false}, {8, true}, {12, false}, {16, true}, {808, true}};
    for (const Case& c : cases) {
        Register(2);
        saverState.frameCounter = c.frameCounter;
        // The first slides against its drift, the second along it: both with the old drift.
        Mask(200, 100) = 1;
        Mask(200, 300) = 1;
        Mask(200, 299) = 1;
        Flake* f = Flakes({{100.5f, 200.2f, 0.75f, 0.5f}, {300.5f, 200.2f, 0.75f, 0.5f}});
        SnowStep();
        EXPECT_EQ(f[0].x, 99.75f) << "frame " << c.frameCounter << ": this frame moves with the old drift";
        EXPECT_EQ(f[1].x, 301.25f) << "frame " << c.frameCounter << ": this frame moves with the old drift";
        if (c.walks) {
            // Draws 41 (w = 1 x 0.00125), 18467 (odd: negative); 6334 (w = 4 x 0.00125), 26500 (even).
            EXPECT_EQ(Bits(f[0].drift), 0x3f3fae14u) << "frame " << c.frameCounter;
            EXPECT_EQ(Bits(f[1].drift), 0x3f4147aeu) << "frame " << c.frameCounter;
            EXPECT_EQ(DrawRandom(), 19169) << "frame " << c.frameCounter;
        } else {
            EXPECT_EQ(f[0].drift, 0.75f) << "frame " << c.frameCounter;
            EXPECT_EQ(f[1].drift, 0.75f) << "frame " << c.frameCounter;
            EXPECT_EQ(DrawRandom(), 41) << "frame " << c.frameCounter;
        }
    }
}

TEST_F(Snow, EachFlakeIsDrawnTwoPixelsLeftOfAndAboveItsPosition) {
    // Positions after the step: (100.5, 200.7), (0.5, 300.5), (50.5, 1.5), (639.5, 479.5).
    Flakes({{100.5f, 200.2f, 0, 0.5f}, {0.5f, 300.0f, 0, 0.5f}, {50.5f, 1.0f, 0, 0.5f}, {639.5f, 479.0f, 0, 0.5f}});
    SnowStep();
    std::vector<uint8_t> expected(kSnowCells, 0);
    expected[198 * kW + 98] = kFlakeColour;
    expected[477 * kW + 637] = kFlakeColour;
    // (0.5, 300.5) lands at column -2 and (50.5, 1.5) at row -1: both clipped away.
    for (int i = 0; i < kSnowCells; i++)
        ASSERT_EQ(frame[i], expected[i]) << "frame pixel (" << i % kW << ", " << i / kW << ")";
}

TEST_F(Snow, WithoutABackgroundPatternTheMaskIsStillStamped) {
    Register(1);
    Mask(200, 300) = 1;
    Flakes({{300.25f, 199.75f, 0.0f, 0.5f}, {100.5f, 50.0f, 0.0f, 0.5f}});
    SnowStep();
    EXPECT_EQ(Mask(199, 300), 1) << "the landing still blocks the cell above";
    EXPECT_EQ(frame[48 * kW + 98], kFlakeColour) << "the flakes are still drawn";
}

TEST_F(Snow, ABackgroundSmallerThanTheScreenTakesSnowOnlyWhereItHasPixels) {
    // A hand-made archive whose background is 64 x 48: its canvas rows 0-47 show screen rows
    // 479-432. A third record behind it shows any write past its rows.
    PatResetStore();
    archive = DarFixtureArchive(
        {DarFixtureFilled(1, 1, kFlakeColour), DarFixtureFilled(64, 48, kBackground), DarFixtureFilled(64, 64, 9)});
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, archive.size());
    block_ = static_cast<uint8_t*>(GlobalLock(block));
    std::memcpy(block_, archive.data(), archive.size());
    ASSERT_EQ(PatEntryDARMemory(0, 2, ArchiveFile, block_), 2);
    Mask(470, 10) = 1;  // lands inside the small canvas
    Mask(429, 10) = 1;  // lands just above it: canvas rows 48-52 do not exist
    Mask(470, 63) = 1;  // its disc crosses the canvas's right edge
    Flakes({{10.25f, 469.75f, 0, 0.5f}, {10.25f, 428.75f, 0, 0.5f}, {63.25f, 469.75f, 0, 0.5f}});
    SnowStep();
    const size_t rows = 1036 + 16 + 8 + 16, pitch = 68;
    auto pixel = [&](int canvasRow, int column) { return block_[rows + canvasRow * pitch + 4 + column]; };
    EXPECT_EQ(pixel(479 - 470, 10), kSnowColour);
    EXPECT_EQ(pixel(479 - 470, 63), kSnowColour);
    for (size_t i = 0; i < archive.size(); i++) {
        size_t row = (i - rows) / pitch, column = (i - rows) % pitch - 4;
        bool stamped = i >= rows && i < rows + 48 * pitch && (i - rows) % pitch >= 4 && row >= 7 && row <= 11 &&
                       ((column >= 8 && column <= 12) || column >= 61);
        if (stamped) continue;
        ASSERT_EQ(block_[i], archive[i]) << "archive byte " << i << " changed";
    }
}

TEST_F(Snow, ALongRunPilesSnowOnTheBoxAndWritesNothingElse) {
    // A box from row 300 down, columns 200 to 439; 420 flakes at full speed and accumulation.
    // A step of up to 1.49 rows can look past row 300 into 301: stamps reach row 303.
    for (int row = 300; row < kH; row++)
        for (int column = 200; column < 440; column++) Mask(row, column) = 1;
    std::vector<uint8_t> before = mask;
    saverState.settings.fallSpeed = 100;
    std::vector<Flake> flakes(420);
    Flakes(flakes);
    SeedRandom(7);
    for (int frameNumber = 0; frameNumber < 1500; frameNumber++) {
        saverState.frameCounter = frameNumber;
        std::fill(frame.begin(), frame.end(), 0);
        SnowStep();
    }
    int snowOnTop = 0, snowElsewhere = 0;
    for (int row = 0; row < kH; row++)
        for (int column = 0; column < kW; column++) {
            ASSERT_GE(Mask(row, column), before[row * kW + column]) << "a mask cell was cleared";
            if (Background(row, column) != kSnowColour) continue;
            bool nearTop = row >= 200 && row <= 303 && column >= 150 && column < 490;
            (nearTop ? snowOnTop : snowElsewhere)++;
        }
    EXPECT_GT(snowOnTop, 240) << "snow along the top of the box";
    EXPECT_EQ(snowElsewhere, 0) << "snow away from the box";
    for (const Flake& f : flakes_) {
        ASSERT_GE(f.speed, 0.5f);
        ASSERT_LE(f.speed, 0.995f);
    }
    ExpectArchiveIntactOutsideBackgroundPixels();
}

}  // namespace

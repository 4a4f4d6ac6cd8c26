// The cursor as the host is told of it, the screen's metrics, the system
// parameters, and the rectangle helpers (half-open rectangles).
#include "platform_user/user_test_support.h"
#include "support/reset_all.h"

namespace {

// Checks the cursor, metrics and system parameter calls against the state behind them, and the
// rectangle functions against tables of worked cases. The SystemTest cases run on the fixture's
// freshly reset layer, and one of them swaps in a host that records cursor visibility until the
// fixture's TearDown selects the headless host again. The RectangleTest cases use no fixture,
// since those functions work only on the rectangles and points passed to them.
class SystemTest : public UserTest {};

TEST_F(SystemTest, TheHostHearsOfTheCursorOnlyWhenItsVisibilityChanges) {
    UseCursorRecordingHost();
    struct Step {
        const char* what;
        int showCursor;  // 1 show, -1 hide, 0: SetCursor instead
        HCURSOR shape;
        std::vector<bool> calls;  // all calls so far
    };
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    // The cursor shows while the count is at least 0 and a shape is set. The count runs -1, -2,
    // -1, 0, so only the first and the fourth step change what the host sees; after that the shape
    // alone switches it.
    const Step steps[] = {
        {"hide", -1, nullptr, {false}},
        {"hide again", -1, nullptr, {false}},
        {"show once: count still below 0", 1, nullptr, {false}},
        {"show again", 1, nullptr, {false, true}},
        {"no cursor shape", 0, nullptr, {false, true, false}},
        {"the arrow back", 0, arrow, {false, true, false, true}},
    };
    int expectedCount = 0;
    for (const Step& s : steps) {
        if (s.showCursor) {
            expectedCount += s.showCursor;
            EXPECT_EQ(ShowCursor(s.showCursor > 0), expectedCount) << s.what;
        } else {
            SetCursor(s.shape);
        }
        EXPECT_EQ(CursorCalls(), s.calls) << s.what;
    }
    EXPECT_EQ(SetCursor(nullptr), arrow) << "SetCursor returns the shape before";

    // The null shape has already hidden the cursor, so this makes no further call. The reset must
    // undo both the count and the shape, yet tell the host only once.
    ShowCursor(FALSE);
    size_t callsBefore = CursorCalls().size();
    ResetAll();
    ASSERT_EQ(CursorCalls().size(), callsBefore + 1);
    EXPECT_TRUE(CursorCalls().back()) << "a reset gives the cursor back";
}

TEST_F(SystemTest, OnlyTheSystemsCursorsCanBeLoaded) {
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    // Cleared first so that an error left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), "OwnCursor"), nullptr) << "the program has no cursor resources";
}

TEST_F(SystemTest, TheCursorStartsInTheMiddleOfTheScreen) {
    PlatformSetDesktop(640, 480, 8);
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, 320);
    EXPECT_EQ(at.y, 240);
    EXPECT_FALSE(GetCursorPos(nullptr));
}

TEST_F(SystemTest, MetricsFollowTheScreenAndUnknownOnesSaySo) {
    PlatformSetDesktop(1024, 768, 32);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    SetLastError(0);
    EXPECT_EQ(GetSystemMetrics(9999), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
}

TEST_F(SystemTest, TheScreenSaverRunningFlagReturnsItsFormerValue) {
    // 7 is neither TRUE nor FALSE, so the first check passes only if the call has written the
    // former value.
    BOOL before = 7;
    EXPECT_TRUE(SystemParametersInfoA(SPI_SCREENSAVERRUNNING, TRUE, &before, 0));
    EXPECT_EQ(before, FALSE);
    EXPECT_TRUE(SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, &before, 0));
    EXPECT_EQ(before, TRUE);
    // The former value is optional: a null pointer is accepted.
    EXPECT_TRUE(SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoA(0x1234, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CALL_NOT_IMPLEMENTED);
}

TEST(RectangleTest, IntersectAndUnionTreatEdgesAsHalfOpen) {
    struct Case {
        const char* what;
        RECT a, b;
        BOOL meets;
        RECT intersection;
        RECT unionRect;
    };
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}, {0, 0, 20, 20}},
        {"touching edges share no pixel", {0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}},
        {"inside", {0, 0, 10, 10}, {2, 3, 4, 5}, TRUE, {2, 3, 4, 5}, {0, 0, 10, 10}},
        {"empty operand is left out of the union", {0, 0, 0, 0}, {2, 3, 4, 5}, FALSE, {0, 0, 0, 0}, {2, 3, 4, 5}},
        {"inverted rectangle is empty", {10, 10, 0, 0}, {2, 3, 4, 5}, FALSE, {0, 0, 0, 0}, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        RECT out;
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.meets) << c.what;
        // Checked for the FALSE cases too: without an overlap IntersectRect must still write an
        // empty rectangle.
        EXPECT_EQ(RectText(out), RectText(c.intersection)) << c.what;
        UnionRect(&out, &c.a, &c.b);
        EXPECT_EQ(RectText(out), RectText(c.unionRect)) << c.what;
    }
    // The left and right edges are both 5, so the rectangle is empty despite its height of 4, and
    // the union of two empty rectangles is reported as FALSE.
    RECT both{5, 5, 5, 9}, out{1, 1, 1, 1};
    EXPECT_FALSE(UnionRect(&out, &both, &both));
    EXPECT_TRUE(IsRectEmpty(&out));
}

TEST(RectangleTest, PointsOnTheRightAndBottomEdgesAreOutside) {
    RECT r{10, 20, 30, 40};
    struct Case {
        POINT p;
        BOOL inside;
    };
    const Case cases[] = {{{10, 20}, TRUE}, {{29, 39}, TRUE}, {{30, 25}, FALSE}, {{15, 40}, FALSE}, {{9, 25}, FALSE}};
    for (const Case& c : cases) EXPECT_EQ(PtInRect(&r, c.p), c.inside) << c.p.x << "," << c.p.y;
    OffsetRect(&r, -10, 5);
    InflateRect(&r, 1, 2);
    // The offset gives {0, 25, 20, 45}. Inflating then moves each vertical edge out by 1 and each
    // horizontal edge by 2.
    EXPECT_EQ(RectText(r), RectText(RECT{-1, 23, 21, 47}));
}

}  // namespace

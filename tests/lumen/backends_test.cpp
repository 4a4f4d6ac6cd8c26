// The back-end operations: locks, layout, presenters and copies.
#include "lumen_fixture.h"
#include "support/reset_all.h"

namespace {

// Checks the operations behind the display calls: locking a frame, working out its memory layout,
// presenting it and copying between frames. The windowed back-ends, listed here, run the same
// checks in turn; DirectDraw has its own fixture in full screen. A display is typically opened,
// given a size and painted with PicturePixel through the lock, and the result is read back from a
// canvas, a frame or the primary surface and compared with the same function. The chosen
// operations sit in the global lumenState, so the layer is reset before the next back-end is
// arranged.
const LumenBackend windowedBackends[] = {LumenBackendGdi, LumenBackendWinG, LumenBackendDibSection};

class LumenOperations : public LumenTest {};

TEST_F(LumenOperations, WindowedLocksTouchNothingAndRefuseAMissingFrameBuffer) {
    ForEachWindowedBackend([&](LumenDisplay& d, LumenBackend backend) {
        LumenDisplay before = d;
        EXPECT_EQ(LumenLock(&d), 1);
        EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0) << "a windowed lock must leave every field as it was";
        LumenUnlock(&d);
        EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0) << "a windowed unlock must change nothing";

        LumenDisplay bare{};
        LumenOpen(&bare, nullptr);
        EXPECT_EQ(LumenLock(&bare), 0) << "an open display without a frame buffer has nothing to write into";
        LumenClose(&bare);
    });
}

struct LayoutCase {
    int width, height, rowOrder;
    int stride, pitch, topRowOffset;
};

// The stride is the width rounded up to a multiple of 4: 641 gives 644. Bottom-up, the top row is
// last in memory: three rows put it at 2 * 644 = 1288, and a pitch of -644 leads to 644 and then 0
// for the next two. Top-down starts at 0 with a positive pitch.
TEST_F(LumenOperations, LayoutFollowsTheHeaderAndTheRowOrder) {
    const LayoutCase cases[] = {
        {640, 480, 1, 640, -640, 479 * 640},  // the saver's frame, bottom-up
        {641, 3, 1, 644, -644, 2 * 644},      // rows padded to whole words
        {641, 3, -1, 644, 644, 0},            // top-down
        {1, 1, 1, 4, -4, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", row order " << c.rowOrder);
        LumenDisplay d{};
        d.header.biBitCount = 8;
        d.header.biWidth = c.width;
        d.width = c.width;
        d.height = c.height;
        d.rowOrder = c.rowOrder;
        LumenUpdateLayout(&d);
        EXPECT_EQ(d.clipRect.left, 0);
        EXPECT_EQ(d.clipRect.top, 0);
        EXPECT_EQ(d.clipRect.right, c.width);
        EXPECT_EQ(d.clipRect.bottom, c.height);
        EXPECT_EQ(d.stride, c.stride);
        EXPECT_EQ(d.pitch, c.pitch);
        EXPECT_EQ(d.topRowOffset, c.topRowOffset);
        EXPECT_EQ(lumenState.ops.lock, LumenLockMemory);
    }
}

// Every presenter shows frame pixel (xSrc + i, ySrc + j) at (x + i, y + j) in
// the colour of its index, and nothing outside the rectangle.
TEST_F(LumenOperations, WindowedPresentersShowTheFrameRowsTheRightWayUp) {
    ForEachWindowedBackend([&](LumenDisplay& d, LumenBackend backend) {
        EXPECT_EQ(CheckPresented(&d, PicturePixel), "");

        // A band from the middle: the GDI presenter counts its source row from the bottom.
        Canvas32 band(200, 100, 0x123456);
        // Draws 100 x 20 pixels from frame corner (50, 7) to canvas corner (3, 5). In a bottom-up
        // frame of 480 rows the lowest of these source rows is number 480 - 7 - 20 = 453 from the
        // bottom, the figure SetDIBitsToDevice wants.
        lumenState.ops.present(band.dc, 3, 5, 100, 20, &d, 50, 7);
        std::string fault;
        for (int y = 0; y < 100 && fault.empty(); y++)
            for (int x = 0; x < 200 && fault.empty(); x++) {
                // Canvas pixel (3, 5) must show frame pixel (50, 7), index 10 + (350 + 91) % 236 =
                // 215, in its table colour; outside the band the fill colour must have survived.
                bool inside = x >= 3 && x < 103 && y >= 5 && y < 25;
                uint32_t expected = inside ? Rgb(d.colorTable[PicturePixel(x - 3 + 50, y - 5 + 7)]) : 0x123456;
                if (band.At(x, y) != expected)
                    fault = "band, pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        EXPECT_EQ(fault, "");
    });
}

TEST_F(LumenOperations, APresenterWithoutFrameBufferDrawsNothing) {
    for (LumenBackend backend : windowedBackends) {
        SCOPED_TRACE(BackendName(backend));
        // The back-end is chosen on the first open, so the order is reset, arrange, open; with the
        // layer still open the knobs would come too late.
        ResetAll();
        LumenDisplay d{};
        ArrangeBackend(backend);
        LumenOpen(&d, MakeWindow());
        d.width = 640;  // as if a size had been given but no memory came
        d.height = 480;
        Canvas32 canvas(64, 48, 0x123456);
        EXPECT_EQ(lumenState.ops.present(canvas.dc, 0, 0, 64, 48, &d, 0, 0), 0);
        EXPECT_EQ(canvas.At(0, 0), 0x123456u);
        LumenClose(&d);
    }
}

struct CopyCase {
    int x, y, w, h, xSrc, ySrc;
};

TEST_F(LumenOperations, CopiesClipToBothFrames) {
    // First case: destination columns 0 to 14 take source columns 8 to 22. Second: 10 x 5 pixels
    // fit. Third: columns 6 to 11 and rows 9 to 12 are drawn, starting from source pixel (0, 0).
    // Fourth: source columns 60 to 63 still lie within the width of 64 and land on columns 0 to 3.
    const CopyCase cases[] = {
        {-5, 2, 20, 10, 3, 4},   // destination corner left of the frame
        {30, 25, 20, 20, 0, 0},  // running over the right and bottom edges
        {2, 3, 10, 10, -4, -6},  // source corner above and left of the source
        {0, 0, 40, 30, 60, 0},   // source wholly outside: nothing
    };
    const int dstW = 40, dstH = 30, srcW = 64, srcH = 48;
    for (LumenBackend backend : windowedBackends) {
        for (const CopyCase& c : cases) {
            SCOPED_TRACE(testing::Message() << BackendName(backend) << ", copy " << c.w << " x " << c.h << " from ("
                                            << c.xSrc << ", " << c.ySrc << ") to (" << c.x << ", " << c.y << ")");
            ResetAll();
            LumenDisplay src{}, dst{};
            OpenSetUp(&src, backend, srcW, srcH);
            OpenSetUp(&dst, backend, dstW, dstH);
            // Replaces the picture that OpenSetUp painted. PicturePixel gives 10 to 245, so a 0
            // left in the frame is a pixel the copy did not write.
            ASSERT_TRUE(PaintFrame(&dst, [](int, int) { return 0; }));
            lumenState.ops.copy(&dst, c.x, c.y, c.w, c.h, &src, c.xSrc, c.ySrc);
            EXPECT_EQ(CheckFrame(&dst, dstW, dstH,
                                 [&](int x, int y) {
                                     int sx = x - c.x + c.xSrc, sy = y - c.y + c.ySrc;
                                     bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h &&
                                                   sx >= 0 && sx < srcW && sy >= 0 && sy < srcH;
                                     return inside ? PicturePixel(sx, sy) : 0;
                                 }),
                      "");
            LumenClose(&dst);
            LumenClose(&src);
        }
    }
}

// ---- DirectDraw ---------------------------------------------------------------

class LumenDirectDrawOps : public LumenTest {
protected:
    void SetUp() override {
        LumenTest::SetUp();
        // The frame is painted while still windowed; the present test expects the same picture
        // afterwards, so entering full screen has to carry it over to the surface.
        OpenSetUp(&display, LumenBackendDirectDraw);
        ASSERT_EQ(LumenFullScreen(&display, 1), 1);
    }

    // The screen's 8-bit indices, read from the primary surface.
    std::vector<uint8_t> Screen(int* width, int* height) {
        std::vector<uint8_t> out;
        DDSURFACEDESC desc;
        std::memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof(DDSURFACEDESC);
        // A failed lock gives an empty vector and leaves width and height as they were; the caller
        // starts them at 0 and asserts the size before it indexes.
        if (lumenState.primarySurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return out;
        *width = static_cast<int>(desc.dwWidth);
        *height = static_cast<int>(desc.dwHeight);
        for (int y = 0; y < *height; y++) {
            // Rows lie lPitch bytes apart, which may be more than the width; the copy drops the
            // padding, so the caller can index by y * width + x.
            const uint8_t* row = static_cast<const uint8_t*>(desc.lpSurface) + y * desc.lPitch;
            out.insert(out.end(), row, row + *width);
        }
        lumenState.primarySurface->Unlock(desc.lpSurface);
        return out;
    }

    void FillScreen(DWORD index) {
        DDBLTFX fx;
        std::memset(&fx, 0, sizeof fx);
        fx.dwSize = sizeof(DDBLTFX);
        fx.dwFillColor = index;
        lumenState.primarySurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
};

TEST_F(LumenDirectDrawOps, NestedLocksMapTheSurfaceOnce) {
    // The spy stands in for display.surface until the end of the test; its destructor puts the
    // real surface back before TearDown closes the display.
    SpyOn surface(&display.surface);
    ASSERT_EQ(LumenLock(&display), 1);
    uint8_t* mapped = display.pixels;
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(display.topRowOffset, 0);
    EXPECT_GE(display.pitch, 640) << "a locked surface is top-down with its own pitch";
    EXPECT_EQ(display.stride, display.pitch);
    ASSERT_EQ(LumenLock(&display), 1);
    EXPECT_EQ(surface.spy.locks, 1);
    EXPECT_EQ(display.lockCount, 2);

    LumenUnlock(&display);
    EXPECT_EQ(display.pixels, mapped) << "the inner unlock must keep the surface mapped";
    EXPECT_EQ(surface.spy.unlocks, 0);
    LumenUnlock(&display);
    EXPECT_EQ(surface.spy.unlocks, 1);
    EXPECT_EQ(display.pixels, nullptr);
    EXPECT_EQ(display.pitch, 0);
    EXPECT_EQ(display.stride, 0);
    EXPECT_EQ(display.lockCount, 0);
    LumenUnlock(&display);  // one too many: nothing to release
    EXPECT_EQ(surface.spy.unlocks, 1);
    EXPECT_EQ(display.lockCount, 0);
}

// Lost once: the first surface lock fails, both surfaces are restored and the second lock
// succeeds, which makes 1 restore and 1 + 1 = 2 locks. Stays lost: 2 restores and 2 + 0 = 2 locks,
// then the call returns 0 with the lock count still 0.
TEST_F(LumenDirectDrawOps, ALostSurfaceIsRestoredOnceAndOneThatStaysLostGivesUp) {
    struct {
        const char* name;
        bool staysLost;
        int result, restores;
    } cases[] = {
        {"lost once", false, 1, 1},
        {"stays lost", true, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpyOn surface(&display.surface);
        SpyOn primary(&lumenState.primarySurface);
        PlatformSurfacesStayLost(c.staysLost);
        PlatformLoseSurfaces();
        EXPECT_EQ(LumenLock(&display), c.result);
        EXPECT_EQ(surface.spy.restores, c.restores);
        EXPECT_EQ(primary.spy.restores, c.restores);
        EXPECT_EQ(surface.spy.locks, c.restores + c.result);
        EXPECT_EQ(display.lockCount, c.result);
        if (c.result) {
            EXPECT_NE(display.pixels, nullptr);
            LumenUnlock(&display);
        } else {
            EXPECT_EQ(display.pixels, nullptr);
        }
        PlatformSurfacesStayLost(false);
    }
}

TEST_F(LumenDirectDrawOps, PresentClipsTheSourceToTheFrame) {
    struct {
        int xSrc, ySrc;
        int drawn;
    } cases[] = {
        {0, 0, 1}, {-10, 0, 1}, {0, -10, 1}, {10, 5, 1}, {700, 0, 0}, {0, -480, 0}, {-640, 0, 0},
    };
    // Source (-10, 0) leaves screen columns 0 to 9 at 3 and puts frame column 0 at column 10.
    // Source (10, 5) starts with frame pixel (10, 5) and leaves the last 10 columns and 5 rows at
    // 3. With 700, -480 and -640 no frame pixel meets the screen, so present returns 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source corner (" << c.xSrc << ", " << c.ySrc << ")");
        // Index 3 is outside the picture's 10 to 245. Filling anew for each case removes the last
        // picture, so undrawn pixels read 3.
        FillScreen(3);
        EXPECT_EQ(lumenState.ops.present(nullptr, 0, 0, 640, 480, &display, c.xSrc, c.ySrc), c.drawn);
        int width = 0, height = 0;
        std::vector<uint8_t> screen = Screen(&width, &height);
        ASSERT_EQ(width, 640);
        ASSERT_EQ(height, 480);
        std::string fault;
        for (int y = 0; y < height && fault.empty(); y++)
            for (int x = 0; x < width && fault.empty(); x++) {
                // The frame pixel that lands here, if any: a source corner left of
                // the frame moves the destination right by as much.
                int fx = x + c.xSrc, fy = y + c.ySrc;
                int expected = fx >= 0 && fx < 640 && fy >= 0 && fy < 480 ? PicturePixel(fx, fy) : 3;
                int got = screen[y * width + x];
                if (got != expected)
                    fault = "screen (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                            std::to_string(expected) + ", got " + std::to_string(got);
            }
        EXPECT_EQ(fault, "");
    }
}

TEST_F(LumenDirectDrawOps, ADisplayWithoutSurfaceCannotBeLockedOrShown) {
    LumenDisplay late{};  // opened after full screen was entered: no surface
    LumenOpen(&late, MakeWindow());
    // The refused size leaves the display without a surface, so the lock and the present after it
    // must fail too rather than reach for one.
    EXPECT_EQ(LumenSetScreen(&late, 320, 240, 0, nullptr), 0);
    EXPECT_EQ(LumenLock(&late), 0);
    EXPECT_EQ(lumenState.ops.present(nullptr, 0, 0, 320, 240, &late, 0, 0), 0);
    LumenClose(&late);
}

}  // namespace

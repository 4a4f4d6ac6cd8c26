// The saver on a real X server (Xvfb, 1280 x 1024): full screen with its
// 640 x 480 picture scaled to 1280 x 960 between black bars, ended by a mouse
// move, a key or a button but not by the pointer report of its own start;
// inside an outside window as xscreensaver runs it, ended by SIGTERM; the
// preview inside its parent; a bad preview window told in one line.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform_hosts_sdl/xvfb_fixture.h"

namespace {

// The fixture picture: black above row 60 (where the archive's sky shows),
// then four quadrants in colours of their own.
const uint32_t kSky = 0x102040, kFlake = 0xC0C0C0;
// Top left, top right, bottom left, bottom right.
const uint32_t kQuadrants[4] = {0xC00000, 0x00A000, 0x2040E0, 0xE0C000};
const int kSkyRows = 60;

uint32_t PictureColour(int x, int y) {  // in the 640 x 480 picture
    if (y < kSkyRows) return kSky;
    return kQuadrants[(y >= 270 ? 2 : 0) + (x >= 320 ? 1 : 0)];
}

// Each channel within `tolerance` (a 16-bit screen keeps 5 or 6 bits of it).
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.problem();
        std::vector<uint32_t> colours(32, 0);
        colours[12] = kSky;  // the sky where the picture is black (0-9 are the static colours at 8 bits)
        colours[20] = kFlake;
        WriteFixtureFile(windir.file("LANTERNA.DAR"),
                         DarFixtureArchive({DarFixtureFilled(2, 2, 20), DarFixtureFilled(640, 480, 12)}, colours));
        std::vector<uint32_t> picture = {0x000000, kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]};
        WriteFixtureFile(windir.file("LANTERNA.BMP"), BmpFixture(640, 480, picture, 5, [](int x, int y) {
                             return (uint8_t)(y < kSkyRows ? 0 : 1 + (y >= 270 ? 2 : 0) + (x >= 320 ? 1 : 0));
                         }));
        WriteFixtureFile(windir.file("LANTERNA.MID"), {'M', 'T', 'h', 'd'});
    }
    std::map<std::string, std::string> Environment() const { return Environment(x); }
    std::map<std::string, std::string> Environment(const Xvfb& on) const {
        std::map<std::string, std::string> environment = {{"DISPLAY", on.name()},
                                                          {"LANTERNA_WINDIR", windir.path()},
                                                          {"HOME", home.path()},
                                                          {"PATH", "/usr/bin:/bin"}};
        for (const char* sanitizer :
             {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})  // a sanitizer build's settings
            if (const char* value = getenv(sanitizer)) environment[sanitizer] = value;
        return environment;
    }
    // Waits until the window shows something that is neither black nor white (the picture).
    bool WaitForPicture(uint64_t window, int timeoutMs) { return WaitForPicture(x, window, timeoutMs); }
    static bool WaitForPicture(const Xvfb& on, uint64_t window, int timeoutMs) {
        return WaitFor(timeoutMs, [&] {
            int w = 0, h = 0;
            std::vector<uint32_t> pixels = on.capture(window, &w, &h);
            return std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return Near(p, kQuadrants[3], 8); });
        });
    }
    Xvfb x;
    TemporaryFolder windir, home;
};

// The share of pixels in [left, right) x [top, bottom) of a capture that are `colour`.
double Share(const std::vector<uint32_t>& pixels, int width, int left, int top, int right, int bottom,
             uint32_t colour, int tolerance = 0) {
    long same = 0, all = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x, ++all) same += Near(pixels[(size_t)y * width + x], colour, tolerance);
    return all ? (double)same / all : 0;
}

// What is wrong with a capture of a window of width x height showing the
// 640 x 480 picture fitted to it between black bars; empty when nothing is.
std::string FitProblem(const std::vector<uint32_t>& shot, int width, int height, int tolerance = 0) {
    if (width <= 0 || shot.size() != (size_t)width * height) return "no capture";
    if (width < 16 || height < 16) return "";  // too small to tell the picture's parts apart
    int w = width, h = width * 480 / 640;
    if (h > height) h = height, w = height * 640 / 480;
    int left = (width - w) / 2, top = (height - h) / 2;
    char problem[160];
    // The bars (2 pixels kept off the picture's edge), then each quadrant's middle.
    const int bars[2][4] = {{0, 0, left - 2, height}, {left + w + 2, 0, width, height}};
    const int rows[2][4] = {{0, 0, width, top - 2}, {0, top + h + 2, width, height}};
    for (const auto& b : left > top ? bars : rows)
        if (b[2] > b[0] && b[3] > b[1] && Share(shot, width, b[0], b[1], b[2], b[3], 0x000000) != 1.0) {
            snprintf(problem, sizeof problem, "the bar at %d,%d-%d,%d of %dx%d is not all black", b[0], b[1], b[2],
                     b[3], width, height);
            return problem;
        }
    for (int q = 0; q < 4; ++q) {
        int qx = q % 2 ? 480 : 160, qy = q / 2 ? 375 : 165;  // the middles, in the picture
        int cx = left + qx * w / 640, cy = top + qy * h / 480, r = w / 16;
        double share = Share(shot, width, cx - r, cy - r, cx + r, cy + r, kQuadrants[q], tolerance);
        if (share < 0.9) {
            snprintf(problem, sizeof problem, "quadrant %d at %d,%d of %dx%d: only %.0f %% in its colour", q, cx, cy,
                     width, height, share * 100);
            return problem;
        }
    }
    return "";
}

// Full screen on a bare server and under a window manager, which is asked for
// its full-screen state.
class FullScreen : public DesktopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FullScreen, ShowsThePictureScaledBetweenBlackBars) {
    if (GetParam()) {
        ASSERT_TRUE(x.startWindowManager()) << "openbox did not start";
    }
    Lanterna saver({"/s"}, Environment());
    ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << saver.errors();
    SleepMs(1000);
    std::vector<std::vector<int>> windows = x.mappedWindows();
    EXPECT_NE(std::find(windows.begin(), windows.end(), std::vector<int>{0, 0, 1280, 1024}), windows.end())
        << "a window of the whole screen";
    EXPECT_FALSE(x.cursorVisible()) << "the cursor is hidden over the saver";
    int w = 0, h = 0;
    std::vector<uint32_t> shot = x.capture(x.root(), &w, &h);
    ASSERT_EQ(w * h, 1280 * 1024);
    EXPECT_EQ(Share(shot, w, 0, 0, 1280, 32, 0x000000), 1.0) << "the bar above";
    EXPECT_EQ(Share(shot, w, 0, 992, 1280, 1024, 0x000000), 1.0) << "the bar below";
    // Each region of the picture, twice its size from row 32, in its own colour
    // but for the snow on it (a margin of 4 pixels keeps the borders out).
    struct Region {
        const char* what;
        int left, top, right, bottom;  // in the picture
    };
    const Region regions[] = {
        {"sky", 0, 0, 640, kSkyRows},           {"top left", 0, kSkyRows, 320, 270},
        {"top right", 320, kSkyRows, 640, 270}, {"bottom left", 0, 270, 320, 480},
        {"bottom right", 320, 270, 640, 480},
    };
    for (const Region& r : regions) {
        double share = Share(shot, w, 2 * r.left + 4, 32 + 2 * r.top + 4, 2 * r.right - 4, 32 + 2 * r.bottom - 4,
                             PictureColour(r.left, r.top));
        EXPECT_GT(share, 0.9) << r.what << ": only " << share * 100 << " % in the picture's colour";
    }
    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
}

TEST_P(FullScreen, InputEndsTheSaverButItsOwnStartDoesNot) {
    if (GetParam()) {
        ASSERT_TRUE(x.startWindowManager()) << "openbox did not start";
    }
    struct Case {
        const char* what;
        std::vector<std::string> input;  // xdotool arguments
        std::vector<std::string> args = {"s"};
    };
    const Case cases[] = {
        {"a mouse move of 20 pixels", {"mousemove_relative", "--", "20", "0"}},
        {"a key", {"key", "space"}},
        {"a button", {"click", "1"}},
        // Between its frames the saver rests on the input connection: the key ends the rest.
        {"a key during the drawing wait", {"key", "space"}, {"s", "--wait", "100"}},
    };
    for (const Case& c : cases) {
        XdoTool(x.name(), {"mousemove", "640", "512"});
        Lanterna saver(c.args, Environment());
        ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << c.what << ": " << saver.errors();
        SleepMs(1500);
        ASSERT_TRUE(saver.running()) << c.what << ": ended with no input, status " << saver.waitExit(0) << ": "
                                     << saver.errors();
        ASSERT_TRUE(XdoTool(x.name(), c.input)) << c.what << ": xdotool failed";
        EXPECT_EQ(saver.waitExit(2000), 0) << c.what << ": " << saver.errors();
    }
}

// On the one monitor Xvfb has, the pointer anywhere on it: the saver covers it all.
TEST_F(DesktopTest, FullScreenCoversTheMonitorWhereverThePointerIs) {
    for (const std::vector<std::string>& at :
         {std::vector<std::string>{"0", "0"}, {"1279", "1023"}, {"900", "100"}}) {
        std::string where = at[0] + "," + at[1];
        XdoTool(x.name(), {"mousemove", at[0], at[1]});
        Lanterna saver({"s"}, Environment());
        ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << where << ": " << saver.errors();
        std::vector<std::vector<int>> windows = x.mappedWindows();
        EXPECT_NE(std::find(windows.begin(), windows.end(), std::vector<int>{0, 0, 1280, 1024}), windows.end())
            << where << ": no window of the whole screen";
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(2000), 0) << where << ": " << saver.errors();
    }
}

// Another window taking the focus ends the saver too (a deactivation); only a
// window manager hands the focus around.
TEST_F(DesktopTest, UnderAWindowManagerTheFocusGoingElsewhereEndsTheSaver) {
    ASSERT_TRUE(x.startWindowManager()) << "openbox did not start";
    Lanterna saver({"s"}, Environment());
    ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << saver.errors();
    SleepMs(500);
    ASSERT_TRUE(saver.running()) << saver.errors();
    uint64_t other = x.makeWindow(10, 10, 100, 100);
    ASSERT_TRUE(XdoTool(x.name(), {"windowactivate", std::to_string(other)}));
    EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
}

INSTANTIATE_TEST_SUITE_P(BareAndManaged, FullScreen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "UnderAWindowManager" : "OnABareServer");
                         });

TEST_F(DesktopTest, InAnOrdinaryWindowTheSaverRunsUntilTheWindowIsClosed) {
    Lanterna saver({"--window"}, Environment());
    std::vector<uint64_t> ids;
    ASSERT_TRUE(WaitFor(5000, [&] { return !x.mappedWindows(&ids).empty(); })) << saver.errors();
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(WaitForPicture(ids[0], 5000)) << saver.errors();
    int w = 0, h = 0;
    std::vector<uint32_t> shot = x.capture(ids[0], &w, &h);
    EXPECT_EQ((std::vector<int>{w, h}), (std::vector<int>{1280, 960})) << "twice the saver's screen, no bars";
    EXPECT_GT(Share(shot, w, 20, 200, 600, 500, kQuadrants[0]), 0.9);
    EXPECT_TRUE(saver.running());
    x.askToClose(ids[0]);
    EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
}

// The ordinary window is for trying things out: the pointer moving over it,
// a click in it and other keys leave it running; its close button, Escape
// and Q end it.
TEST_F(DesktopTest, AnOrdinaryWindowEndsOnItsCloseButtonEscapeOrQButNotThePointer) {
    struct Case {
        const char* what;
        std::vector<std::string> key;  // xdotool arguments; empty: the close button
    };
    const Case cases[] = {{"Escape", {"key", "Escape"}}, {"q", {"key", "q"}}, {"the close button", {}}};
    for (const Case& c : cases) {
        Lanterna saver({"--window"}, Environment());
        std::vector<uint64_t> ids;
        ASSERT_TRUE(WaitFor(5000, [&] { return !x.mappedWindows(&ids).empty(); })) << saver.errors();
        ASSERT_TRUE(WaitForPicture(ids[0], 5000)) << saver.errors();
        XdoTool(x.name(), {"mousemove", "100", "100"});
        XdoTool(x.name(), {"mousemove", "600", "500"});
        XdoTool(x.name(), {"click", "1"});
        XdoTool(x.name(), {"key", "space"});
        SleepMs(500);
        ASSERT_TRUE(saver.running()) << c.what << ": ended by the pointer or another key: " << saver.errors();
        if (c.key.empty())
            x.askToClose(ids[0]);
        else
            ASSERT_TRUE(XdoTool(x.name(), c.key));
        EXPECT_EQ(saver.waitExit(2000), 0) << c.what << ": " << saver.errors();
    }
}

TEST_F(DesktopTest, InsideAnOutsideWindowAsXscreensaverRunsItAndEndsOnSigterm) {
    struct Case {
        const char* what;
        bool hexadecimal, byEnvironment, withRoot;
    };
    const Case cases[] = {
        {"-window-id in hex", true, false, false},
        {"--window-id in decimal", false, false, false},
        {"--root with XSCREENSAVER_WINDOW", false, true, false},
        {"--root --window-id, as xscreensaver's preview pane runs it", true, false, true},
    };
    for (const Case& c : cases) {
        uint64_t window = x.makeWindow(100, 100, 400, 300);
        ASSERT_NE(window, 0u);
        char id[32];
        snprintf(id, sizeof id, c.hexadecimal ? "0x%llx" : "%llu", (unsigned long long)window);
        std::map<std::string, std::string> environment = Environment();
        std::vector<std::string> arguments = {c.hexadecimal ? "-window-id" : "--window-id", id};
        if (c.withRoot) arguments.insert(arguments.begin(), "--root");
        if (c.byEnvironment) {
            environment["XSCREENSAVER_WINDOW"] = id;
            arguments = {"--root"};
        }
        size_t windowsBefore = x.mappedWindows().size();
        Lanterna saver(arguments, environment);
        ASSERT_TRUE(WaitForPicture(window, 5000)) << c.what << ": " << saver.errors();
        int w = 0, h = 0;
        std::vector<uint32_t> shot = x.capture(window, &w, &h);
        ASSERT_EQ(w * h, 400 * 300);
        // 640 x 480 shrunk to 400 x 300: the quadrants' middles keep their colours.
        EXPECT_GT(Share(shot, w, 20, 60, 180, 150, kQuadrants[0]), 0.9) << c.what;
        EXPECT_GT(Share(shot, w, 220, 200, 380, 280, kQuadrants[3]), 0.9) << c.what;
        EXPECT_EQ(x.mappedWindows().size(), windowsBefore) << c.what << ": the saver made a window of its own";
        EXPECT_TRUE(saver.running()) << c.what;
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(2000), 0) << c.what << ": " << saver.errors();
    }
}

// The window it is shown in given a new size, wider, taller, smaller and
// back: the picture fills it again with bars at the sides or above and below;
// the preview's parent is black all over again. Last, the ordinary window
// under a window manager, resized through it.
TEST_F(DesktopTest, AResizedWindowIsRedrawnAtItsNewSize) {
    // 1 x 1 is too small to look at; the size after it shows the run survived it.
    const std::vector<int> sizes[] = {{800, 400}, {400, 600}, {200, 150}, {1, 1}, {1000, 700}, {400, 300}};
    for (const char* where : {"--window", "-window-id", "p", "--window under openbox"}) {
        XdoTool(x.name(), {"mousemove", "1279", "1023"});  // away from every size the window takes
        uint64_t window = 0;
        std::unique_ptr<Lanterna> saver;
        bool managed = std::string(where) == "--window under openbox";
        if (managed) {
            ASSERT_TRUE(x.startWindowManager()) << "openbox did not start";
            saver = std::make_unique<Lanterna>(std::vector<std::string>{"--window"}, Environment());
            ASSERT_TRUE(WaitFor(5000, [&] { return (window = x.findWindow("Lanterna")) != 0; })) << saver->errors();
        } else if (std::string(where) == "--window") {
            saver = std::make_unique<Lanterna>(std::vector<std::string>{where}, Environment());
            std::vector<uint64_t> ids;
            ASSERT_TRUE(WaitFor(5000, [&] { return !x.mappedWindows(&ids).empty(); })) << saver->errors();
            window = ids[0];
        } else {
            window = x.makeWindow(10, 10, 400, 300);
            ASSERT_NE(window, 0u);
            saver = std::make_unique<Lanterna>(std::vector<std::string>{where, std::to_string(window)},
                                               Environment());
        }
        bool preview = std::string(where) == "p";
        auto problemOf = [&](const std::vector<uint32_t>& shot, int w, int h) -> std::string {
            if (!preview) return FitProblem(shot, w, h);
            return Share(shot, w, 0, 0, w, h, 0x000000) == 1.0 ? "" : "the parent is not all black";
        };
        if (managed) {
            // Its frame reaches past the screen's edges, where no screenshot can be taken:
            // moved in first, and looked at once resized.
            SleepMs(500);
            ASSERT_TRUE(XdoTool(x.name(), {"windowmove", "--sync", std::to_string(window), "20", "40"}));
        } else if (preview) {
            ASSERT_TRUE(WaitFor(5000, [&] {
                int w = 0, h = 0;
                std::vector<uint32_t> shot = x.capture(window, &w, &h);
                return !shot.empty() && problemOf(shot, w, h).empty();
            })) << saver->errors();
        } else {
            ASSERT_TRUE(WaitForPicture(window, 5000)) << where << ": " << saver->errors();
        }
        for (const std::vector<int>& size : sizes) {
            if (managed)
                XdoTool(x.name(), {"windowsize", "--sync", std::to_string(window), std::to_string(size[0]),
                                   std::to_string(size[1])});
            else
                x.resize(window, size[0], size[1]);
            std::string problem = "not resized";
            WaitFor(3000, [&] {
                if (!saver->running()) return false;  // its window is gone
                int w = 0, h = 0;
                std::vector<uint32_t> shot = x.capture(window, &w, &h);
                problem = w == size[0] && h == size[1] ? problemOf(shot, w, h) : "not resized";
                return problem.empty();
            });
            ASSERT_TRUE(saver->running()) << where << ": ended on the resize: " << saver->errors();
            EXPECT_EQ(problem, "") << where << " at " << size[0] << "x" << size[1] << ": " << saver->errors();
        }
        EXPECT_TRUE(saver->running()) << where;
        saver->signal(SIGTERM);
        EXPECT_EQ(saver->waitExit(2000), 0) << where << ": " << saver->errors();
        if (std::string(where) == "-window-id" || std::string(where) == "p") x.destroyWindow(window);
    }
}

TEST_F(DesktopTest, ThePreviewFillsItsParentWithTheClassBackground) {
    uint64_t parent = x.makeWindow(50, 50, 200, 150);
    ASSERT_NE(parent, 0u);
    for (const char* letter : {"p", "/l"}) {
        int w = 0, h = 0;
        x.clear(parent);
        std::vector<uint32_t> before = x.capture(parent, &w, &h);
        ASSERT_EQ(Share(before, w, 0, 0, w, h, 0xFFFFFF), 1.0) << letter << ": the parent is white to start with";
        Lanterna preview({letter, std::to_string(parent)}, Environment());
        bool black = WaitFor(5000, [&] {
            std::vector<uint32_t> shot = x.capture(parent, &w, &h);
            return !shot.empty() && Share(shot, w, 0, 0, w, h, 0x000000) == 1.0;
        });
        EXPECT_TRUE(black) << letter << ": the white parent did not turn black: " << preview.errors();
        EXPECT_TRUE(preview.running()) << letter;
        preview.signal(SIGTERM);
        EXPECT_EQ(preview.waitExit(2000), 0) << letter << ": " << preview.errors();
    }
}

// A start-up failure's box is a real GTK dialog with the system's caption and
// text; Return answers it and the run ends; so does SIGTERM while it is up.
class MessageBoxTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        WriteFixtureFile(windir.file("LANTERNA.BMP"), {'B', 'M', 'x'});
    }
    std::map<std::string, std::string> BoxEnvironment() const {
        std::map<std::string, std::string> environment = Environment();
        environment["GSETTINGS_BACKEND"] = "memory";
        environment["NO_AT_BRIDGE"] = "1";
        return environment;
    }
    uint64_t WaitForBox(Lanterna& saver) {
        uint64_t box = 0;
        WaitFor(5000, [&] {
            std::vector<uint64_t> ids;
            x.mappedWindows(&ids);
            for (uint64_t id : ids)
                if (x.title(id) == "Lanterna:Error") box = id;
            return box != 0;
        });
        return box;
    }
};

TEST_F(MessageBoxTest, AStartUpFailureShowsAGtkMessageBoxThatAKeyAnswers) {
    Lanterna saver({"s"}, BoxEnvironment());
    uint64_t box = WaitForBox(saver);
    ASSERT_NE(box, 0u) << "no box titled Lanterna:Error: " << saver.errors();
    int w = 0, h = 0;
    auto dark = [](uint32_t p) { return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 3 * 0x60; };
    EXPECT_TRUE(WaitFor(3000, [&] {
        std::vector<uint32_t> shot = x.capture(box, &w, &h);
        return std::any_of(shot.begin(), shot.end(), dark);
    })) << "no text on the box";
    EXPECT_GT(w, 100) << "a dialog, not an empty window";
    EXPECT_TRUE(saver.running()) << "the box waits for its answer";
    ASSERT_TRUE(XdoTool(x.name(), {"windowfocus", "--sync", std::to_string(box)}));
    ASSERT_TRUE(XdoTool(x.name(), {"key", "Return"}));
    EXPECT_GE(saver.waitExit(3000), 0) << "the run ended after the answer";
    EXPECT_NE(saver.errors().find("[Lanterna:Error] "), std::string::npos) << saver.errors();
}

TEST_F(MessageBoxTest, SigtermEndsTheRunWhileABoxIsUp) {
    Lanterna saver({"s"}, BoxEnvironment());
    ASSERT_NE(WaitForBox(saver), 0u) << saver.errors();
    saver.signal(SIGTERM);
    EXPECT_GE(saver.waitExit(2000), 0) << "still running with its box";
    EXPECT_LT(saver.waitExit(0), 128) << "ended by the signal itself, not by the saver";
}

TEST_F(DesktopTest, OnTheRootWindowUntilSigtermAndTheRootIsClearedAfter) {
    Lanterna saver({"-root"}, Environment());
    ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << saver.errors();
    EXPECT_TRUE(x.mappedWindows().empty()) << "the saver made a window of its own";
    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
    int w = 0, h = 0;
    EXPECT_TRUE(WaitFor(1000, [&] {
        std::vector<uint32_t> shot = x.capture(x.root(), &w, &h);
        return std::none_of(shot.begin(), shot.end(), [](uint32_t p) { return p == kQuadrants[3]; });
    })) << "the last frame stayed on the root window";
}

// The window it lives in destroyed: the run ends cleanly, also while frames
// are still being drawn into it.
TEST_F(DesktopTest, ThePreviewAndTheSaverEndWithTheirOutsideWindow) {
    for (const char* mode : {"p", "-window-id"}) {
        uint64_t parent = x.makeWindow(50, 50, 200, 150);
        Lanterna run({mode, std::to_string(parent)}, Environment());
        int w = 0, h = 0;
        ASSERT_TRUE(WaitFor(5000,
                            [&] {
                                std::vector<uint32_t> shot = x.capture(parent, &w, &h);
                                return !shot.empty() && Share(shot, w, 0, 0, w, h, 0xFFFFFF) == 0.0;
                            }))
            << mode << ": " << run.errors();
        SleepMs(200);
        x.destroyWindow(parent);
        EXPECT_EQ(run.waitExit(2000), 0) << mode << ": " << run.errors();
    }
}

TEST_F(DesktopTest, TheSaverEndsWhenTheXServerGoes) {
    Lanterna saver({"s"}, Environment());
    ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << saver.errors();
    x.stop();
    EXPECT_EQ(saver.waitExit(2000), 1) << "still running without its display";
    std::string errors = saver.errors();
    EXPECT_NE(errors.find("connection to the X server is lost"), std::string::npos) << errors;
}

// A window manager that never maps the saver's window (hung, or one that
// maps no such window), one that follows the EWMH and a bare redirect: the
// saver waits for the map, and SIGTERM, as xscreensaver ends a hack, ends it
// there; left alone, it gives up after its bound with the reason.
TEST_F(DesktopTest, AWindowManagerThatNeverMapsTheWindowHoldsTheSaverNeitherAgainstSigtermNorForEver) {
    for (bool ewmh : {true, false}) {
        const char* what = ewmh ? "a manager that follows the EWMH" : "a bare redirect";
        Xvfb server;
        ASSERT_TRUE(server.ready()) << server.problem();
        ASSERT_TRUE(server.startManagerThatNeverMaps(ewmh)) << what;
        {
            Lanterna saver({"s"}, Environment(server));
            ASSERT_TRUE(WaitFor(5000, [&] { return server.findWindow("Lanterna") != 0; }))
                << what << ": " << saver.errors();
            SleepMs(300);  // into its wait for the map
            saver.signal(SIGTERM);
            EXPECT_EQ(saver.waitExit(2000), 0)
                << what << ": still waiting for the map, or ended by the signal itself: " << saver.errors();
        }
        Lanterna alone({"s"}, Environment(server));
        EXPECT_EQ(alone.waitExit(5000 + 3000), 1) << what << ": " << alone.errors();
        const std::string errors = alone.errors();
        EXPECT_NE(errors.find("lanterna: the saver's window cannot be made: the window manager did not map it "
                              "within 5 s"),
                  std::string::npos)
            << what << ": " << errors;
    }
}

TEST_F(DesktopTest, ABadPreviewWindowIsToldInOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* error;
    };
    // An InputOnly window shows nothing: drawing into it raises an X error a
    // frame, and a preview's child cannot be made in it.
    const uint64_t inputOnly = x.makeInputOnlyWindow(10, 10, 320, 240);
    ASSERT_NE(inputOnly, 0u);
    const std::string id = std::to_string(inputOnly), refused = "X window " + id + " (0x";
    const Case cases[] = {
        {{"p", "abc"}, 1, "decimal"},
        {{"/l", "0x40000z"}, 1, "decimal"},
        {{"p"}, 2, "the preview needs the id of its parent window"},
        {{"p", "123456789"}, 1, "no X window 123456789"},
        {{"l", "0x400000"}, 1, "no X window 4194304 (0x400000)"},
        {{"-window-id", "4194000"}, 1, "no X window 4194000"},
        {{"-window-id", id}, 1, refused.c_str()},
        {{"p", id}, 1, refused.c_str()},
    };
    for (const Case& c : cases) {
        Lanterna run(c.arguments, Environment());
        std::string what = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
        EXPECT_EQ(run.waitExit(5000), c.status) << what;
        std::string errors = run.errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << what << ": " << errors;
        EXPECT_NE(errors.find(c.error), std::string::npos)
            << what << ": expected \"" << c.error << "\" in " << errors;
    }
    x.destroyWindow(inputOnly);
    EXPECT_TRUE(x.mappedWindows().empty()) << "a refused run left a window";
}

// ---- The desktops people have ---------------------------------------------------

std::vector<uint32_t> Crop(const std::vector<uint32_t>& shot, int width, int left, int top, int w, int h) {
    std::vector<uint32_t> out;
    for (int y = top; y < top + h; ++y)
        out.insert(out.end(), shot.begin() + (ptrdiff_t)y * width + left,
                   shot.begin() + (ptrdiff_t)y * width + left + w);
    return out;
}

// A screenshot of the whole screen for whoever looks at the run afterwards.
void KeepScreenshot(const Xvfb& on, const std::string& name) {
    std::string folder = std::string(LANTERNA_BINARY_DIR) + "/screenshots";
    std::string command = "mkdir -p " + folder + " && DISPLAY=" + on.name() + " import -window root " + folder + "/" +
                          name + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "no screenshot " << name;
}

// Two monitors of different sizes side by side (Xorg's dummy driver): each is
// covered with the picture between its own bars, wherever the pointer starts,
// and a key ends the run.
TEST_F(DesktopTest, FullScreenCoversEveryMonitor) {
    const int kFirstW = 1024, kFirstH = 768, kSecondW = 800, kSecondH = 600;
    Xvfb two(Xvfb::SideBySide{{{kFirstW, kFirstH}, {kSecondW, kSecondH}}});
    ASSERT_TRUE(two.ready()) << two.problem();
    struct Start {
        const char* what;
        int x, y;
    };
    const Start starts[] = {{"pointer on the first", 500, 400}, {"pointer on the second", 1400, 300}};
    for (const Start& start : starts) {
        XdoTool(two.name(), {"mousemove", std::to_string(start.x), std::to_string(start.y)});
        Lanterna saver({"s"}, Environment(two));
        ASSERT_TRUE(WaitForPicture(two, two.root(), 5000)) << start.what << ": " << saver.errors();
        int w = 0, h = 0;
        std::string first, second;
        WaitFor(3000, [&] {
            std::vector<uint32_t> shot = two.capture(two.root(), &w, &h);
            if (w < kFirstW + kSecondW || h < kFirstH) return false;
            first = FitProblem(Crop(shot, w, 0, 0, kFirstW, kFirstH), kFirstW, kFirstH);
            second = FitProblem(Crop(shot, w, kFirstW, 0, kSecondW, kSecondH), kSecondW, kSecondH);
            return first.empty() && second.empty();
        });
        EXPECT_EQ(first, "") << start.what << ", first monitor: " << saver.errors();
        EXPECT_EQ(second, "") << start.what << ", second monitor: " << saver.errors();
        if (&start == &starts[0]) KeepScreenshot(two, "two-monitors.png");
        SleepMs(500);
        ASSERT_TRUE(saver.running()) << start.what << ": " << saver.errors();
        ASSERT_TRUE(XdoTool(two.name(), {"key", "space"}));
        EXPECT_EQ(saver.waitExit(2000), 0) << start.what << ": " << saver.errors();
    }
}

// A monitor taken away and given back while it runs: no crash, and the
// monitor that came back is covered again.
TEST_F(DesktopTest, MonitorsRemovedAndAddedWhileItRuns) {
    Xvfb two(Xvfb::SideBySide{{{1024, 768}, {800, 600}}});
    ASSERT_TRUE(two.ready()) << two.problem();
    Lanterna saver({"s"}, Environment(two));
    ASSERT_TRUE(WaitForPicture(two, two.root(), 5000)) << saver.errors();
    std::string xrandr = "DISPLAY=" + two.name() + " xrandr --output DUMMY1 ";
    ASSERT_EQ(std::system((xrandr + "--off").c_str()), 0);
    SleepMs(1000);
    ASSERT_TRUE(saver.running()) << "ended when a monitor went: " << saver.errors();
    ASSERT_EQ(std::system((xrandr + "--mode 800x600 --pos 1024x0").c_str()), 0);
    int w = 0, h = 0;
    std::string second;
    WaitFor(3000, [&] {
        std::vector<uint32_t> shot = two.capture(two.root(), &w, &h);
        if (w < 1824) return false;
        second = FitProblem(Crop(shot, w, 1024, 0, 800, 600), 800, 600);
        return second.empty();
    });
    EXPECT_EQ(second, "") << "the monitor given back: " << saver.errors();
    ASSERT_TRUE(saver.running()) << saver.errors();
    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
}

// The wake rule counts the monitor's own pixels across the whole window, the
// bars too: at 1920 x 1080 a screen pixel is a third of the picture's, and
// moves of 1-3 pixels (each measured from where the pointer started) leave it
// running; a long move inside the left bar ends it.
TEST_F(DesktopTest, TheWakeRuleCountsTheMonitorsPixelsBarsIncluded) {
    Xvfb wide("1920x1080x24");
    ASSERT_TRUE(wide.ready()) << wide.problem();
    XdoTool(wide.name(), {"mousemove", "960", "540"});
    {
        Lanterna saver({"s"}, Environment(wide));
        ASSERT_TRUE(WaitForPicture(wide, wide.root(), 5000)) << saver.errors();
        SleepMs(700);
        for (int step : {1, -1, 2, -2, 3, -3}) {
            ASSERT_TRUE(XdoTool(wide.name(), {"mousemove_relative", "--", std::to_string(step), "0"}));
            SleepMs(150);
        }
        ASSERT_TRUE(XdoTool(wide.name(), {"mousemove_relative", "--", "0", "3"}));
        SleepMs(700);
        EXPECT_TRUE(saver.running()) << "ended by moves of 3 pixels or less: " << saver.errors();
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
    }
    XdoTool(wide.name(), {"mousemove", "100", "300"});  // the left bar is 240 pixels wide
    Lanterna saver({"s"}, Environment(wide));
    ASSERT_TRUE(WaitForPicture(wide, wide.root(), 5000)) << saver.errors();
    SleepMs(700);
    ASSERT_TRUE(saver.running()) << saver.errors();
    ASSERT_TRUE(XdoTool(wide.name(), {"mousemove", "100", "700"}));
    EXPECT_EQ(saver.waitExit(2000), 0) << "a move of 400 pixels in the bar: " << saver.errors();
}

// Full screen, the saver holds the keyboard; when another program holds it
// already, the saver says so in one line and still ends on a click.
TEST_F(DesktopTest, FullScreenGrabsTheKeyboardOrSaysWhoHasIt) {
    uint64_t other = x.makeWindow(0, 0, 100, 100);
    {
        Lanterna saver({"s"}, Environment());
        ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << saver.errors();
        EXPECT_EQ(x.grabKeyboard(other), 1) << "the keyboard was free to take while the saver ran";
        x.ungrabKeyboard();
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
    }
    ASSERT_EQ(x.grabKeyboard(other), 0);
    // Without music, so the line about no sound card does not join the count.
    Lanterna saver({"s", "--no-music"}, Environment());
    ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << saver.errors();
    SleepMs(500);
    std::string errors = saver.errors();
    EXPECT_NE(errors.find("another program holds the keyboard"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    ASSERT_TRUE(saver.running()) << errors;
    ASSERT_TRUE(XdoTool(x.name(), {"click", "1"}));
    EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
    x.ungrabKeyboard();
}

// The X server's own screen saver (and with it DPMS and locking, which count
// the same idle time) is not held off while the saver runs: with a timeout of
// 1 s and no input it comes on.
TEST_F(DesktopTest, TheSystemsScreenSaverIsNotHeldOff) {
    x.setScreenSaverTimeout(1);
    Lanterna saver({"s"}, Environment());
    ASSERT_TRUE(WaitForPicture(x.root(), 5000)) << saver.errors();
    EXPECT_TRUE(WaitFor(4000, [&] { return x.screenSaverState() == 1; }))
        << "the X screen saver's state stayed " << x.screenSaverState();
    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitExit(2000), 0) << saver.errors();
}

// Windows of 16 bits (565 and 555) show the picture's colours as near as
// they hold them, with nothing said on standard error frame after frame.
TEST_F(DesktopTest, SixteenAndFifteenBitScreensShowThePicture) {
    for (const char* depth : {"16", "15"}) {
        Xvfb shallow(std::string("1280x1024x") + depth);
        ASSERT_TRUE(shallow.ready()) << shallow.problem();
        Lanterna saver({"s"}, Environment(shallow));
        ASSERT_TRUE(WaitForPicture(shallow, shallow.root(), 5000)) << depth << ": " << saver.errors();
        SleepMs(1000);
        int w = 0, h = 0;
        std::vector<uint32_t> shot = shallow.capture(shallow.root(), &w, &h);
        EXPECT_EQ(FitProblem(shot, w, h, 8), "") << depth << " bits";
        if (std::string(depth) == "16") KeepScreenshot(shallow, "sixteen-bits.png");
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(2000), 0) << depth << ": " << saver.errors();
        EXPECT_LT(saver.errors().size(), 400u) << depth << ": " << saver.errors();
    }
}

// A display of 8 bits is refused at the start, in one line, exit status 1.
TEST_F(DesktopTest, AnEightBitDisplayIsRefusedInOneLine) {
    Xvfb eight("1280x1024x8");
    ASSERT_TRUE(eight.ready()) << eight.problem();
    Lanterna saver({"s"}, Environment(eight));
    EXPECT_EQ(saver.waitExit(5000), 1) << saver.errors();
    std::string errors = saver.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("true-colour displays of 15, 16, 24 or 32 bits"), std::string::npos) << errors;
}

// Inside a window it does not own, a saver that cannot start draws why into
// that window and waits to be ended, as xscreensaver ends it.
TEST_F(DesktopTest, InAnOutsideWindowAStartUpFailureIsDrawnThere) {
    struct Case {
        const char* what;
        bool badBmp;                     // LANTERNA.BMP is no picture
        std::vector<std::string> extra;  // more arguments
        const char* said;                // on standard error
    };
    const Case cases[] = {
        {"a LANTERNA.BMP that is no picture", true, {}, "[Lanterna:Error] "},
        {"a --picture that has gone", false, {"--picture", "/nowhere/gone.jpg"}, "/nowhere/gone.jpg: No such file"},
    };
    for (const Case& c : cases) {
        if (c.badBmp) WriteFixtureFile(windir.file("LANTERNA.BMP"), {'B', 'M', 'x'});
        uint64_t window = x.makeWindow(50, 50, 640, 400);
        std::vector<std::string> arguments = {"--root", "--window-id", std::to_string(window)};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        Lanterna saver(arguments, Environment());
        int w = 0, h = 0;
        EXPECT_TRUE(WaitFor(5000,
                            [&] {
                                std::vector<uint32_t> shot = x.capture(window, &w, &h);
                                double black = Share(shot, w, 0, 0, w, h, 0x000000),
                                       white = Share(shot, w, 0, 0, w, h, 0xFFFFFF, 60);
                                return black > 0.8 && white > 0.002;
                            }))
            << c.what << ": no text on black in the window: " << saver.errors();
        SleepMs(500);
        EXPECT_TRUE(saver.running()) << c.what << ": it ended instead of waiting: " << saver.errors();
        std::string errors = saver.errors();
        EXPECT_NE(errors.find(c.said), std::string::npos) << c.what << ": " << errors;
        EXPECT_EQ(x.mappedWindows().size(), 1u) << c.what << ": a message box opened";
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitExit(2000), 1) << c.what << ": " << saver.errors();
        x.destroyWindow(window);
    }
}

// Two savers on one display with music on, as xscreensaver starts one for
// each monitor: the music plays from one of them only.
TEST_F(DesktopTest, MusicPlaysOnceForADisplay) {
    TemporaryFolder audio;
    std::string tune = std::string(LANTERNA_BINARY_DIR) + "/share/lanterna/LANTERNA.MID";
    std::vector<std::unique_ptr<Lanterna>> savers;
    for (int i = 0; i < 2; ++i) {
        uint64_t window = x.makeWindow(i * 400, 0, 400, 300);
        std::map<std::string, std::string> environment = Environment();
        environment["SDL_AUDIODRIVER"] = "disk";
        environment["SDL_DISKAUDIOFILE"] = audio.file("music" + std::to_string(i) + ".raw");
        environment["XDG_RUNTIME_DIR"] = home.path();
        savers.push_back(std::make_unique<Lanterna>(std::vector<std::string>{"-window-id", std::to_string(window),
                                                                             "--music", tune},
                                                    environment));
        ASSERT_TRUE(WaitForPicture(window, 5000)) << i << ": " << savers.back()->errors();
    }
    SleepMs(2500);
    int playing = 0;
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> bytes = ReadFixtureFile(audio.file("music" + std::to_string(i) + ".raw"));
        playing += std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
        savers[(size_t)i]->signal(SIGTERM);
        EXPECT_EQ(savers[(size_t)i]->waitExit(3000), 0) << i << ": " << savers[(size_t)i]->errors();
    }
    EXPECT_EQ(playing, 1) << "savers whose recording is not silent";
}

}  // namespace

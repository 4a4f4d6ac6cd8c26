// The headless host: its virtual clock, scripted input, desktop and screen copy.
#include "kernel_test_support.h"
#include "platform/desktop/host.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_lanterna.h"
#include "support/reset_all.h"

namespace {

// Drives the headless host through its table of operations and reads the effects back through the
// layer's clock calls and the Headless functions. Time here is virtual: it moves with delivered
// paints, timed waits and the clock knobs, so exact ticks can be expected however fast the test
// runs. Scripted events are due after a number of paints, not at a time. SetUp selects the host
// after the base class has reset the layer, and several tests call ResetAll midway to show which
// settings it undoes.
class Headless : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(HostSelect("headless"));
    }
    const HostOps* host = &HostHeadless;
};

// A key press with the event's remaining fields at zero.
HostEvent Key(int key) { return HostEvent{HostEvent::KeyDown, key, 0, 0, 0}; }

TEST_F(Headless, SixtyPaintsAreOneSecond) {
    EXPECT_EQ(GetTickCount(), 5000000u) << "as on a machine that has been up a while";
    EXPECT_EQ(PlatformTimeSeconds(), 0);
    // Two paints are 33.33 ms and show as 33; three are exactly 50. Adding a rounded 16 each time
    // would give 32 and 48.
    DWORD expected[] = {5000000, 5000016, 5000033, 5000050};  // 1000/60 ms a paint, fractions kept
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(GetTickCount(), expected[i]) << "after " << i << " paints";
        host->paintDelivered();
    }
    // With the four paints above this makes 60, exactly one second.
    for (int i = 4; i < 60; i++) host->paintDelivered();
    EXPECT_EQ(GetTickCount(), 5001000u);
    EXPECT_EQ(PlatformTimeSeconds(), 1);
    // Another 3540 paints bring the total to 3600. At a flat 16 ms each they would come to 57600
    // ms instead of 60000.
    for (int i = 0; i < 59 * 60; i++) host->paintDelivered();
    EXPECT_EQ(GetTickCount(), 5060000u) << "no drift over a minute";
    EXPECT_EQ(PlatformTimeSeconds(), 60);
    EXPECT_EQ(HeadlessPaintCount(), 3600);
}

TEST_F(Headless, ClockKnobsAndTheEpoch) {
    PlatformAdvanceClock(1500);
    EXPECT_EQ(GetTickCount(), 5001500u);
    // Seconds are cut, not rounded: 1500 ms counts as 1.
    EXPECT_EQ(PlatformTimeSeconds(), 1);
    PlatformSetTick(0xFFFFFFF0u);
    for (int i = 0; i < 2; i++) host->paintDelivered();
    // Two paints add 33, or 0x21, and 0xFFFFFFF0 + 0x21 keeps 0x11 in its low 32 bits.
    EXPECT_EQ(GetTickCount(), 0x00000011u) << "the tick wraps as a 32-bit count";
    {
        ScopedEnv epoch("LANTERNA_EPOCH", "1700000000");
        ResetAll();
        EXPECT_EQ(GetTickCount(), 5000000u);
        // The epoch shifts only the seconds; the tick still starts at 5000000.
        EXPECT_EQ(PlatformTimeSeconds(), 1700000000);
    }
    {
        ScopedEnv epoch("LANTERNA_EPOCH", "soon");
        ResetAll();
        // The capture starts after the reset, so the warning has to come from the
        // PlatformTimeSeconds call that meets the bad value.
        testing::internal::CaptureStderr();
        EXPECT_EQ(PlatformTimeSeconds(), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("LANTERNA_EPOCH=soon"), std::string::npos);
    }
    // Both ScopedEnv objects are gone by now, so this reset happens with the variable as it was
    // before the test.
    ResetAll();
}

TEST_F(Headless, ScriptedEventsComeWhenDue) {
    // The number counts paints from now. B is scripted ahead of A but due later, so the due time
    // decides first and the order of scripting only breaks ties.
    HeadlessScript(2, Key('B'));
    HeadlessScript(1, Key('A'));
    HeadlessScript(2, Key('C'));
    HeadlessQueue(Key('Q'));
    HostEvent e;
    ASSERT_TRUE(host->poll(&e, 0));
    EXPECT_EQ(e.key, 'Q') << "the immediate queue first";
    EXPECT_FALSE(host->poll(&e, 0)) << "nothing due before a paint";
    host->paintDelivered();
    ASSERT_TRUE(host->poll(&e, 0));
    EXPECT_EQ(e.key, 'A');
    EXPECT_FALSE(host->poll(&e, 0));
    host->paintDelivered();
    // This is the third paint, one more than B and C needed: an event past its time is still
    // delivered.
    host->paintDelivered();
    ASSERT_TRUE(host->poll(&e, 0));
    EXPECT_EQ(e.key, 'B') << "due together: in the order given";
    ASSERT_TRUE(host->poll(&e, 0));
    EXPECT_EQ(e.key, 'C');
    EXPECT_EQ(HeadlessPendingEvents(), 0);
}

TEST_F(Headless, WaitingLetsTimePassAndNeverHangs) {
    HostEvent e;
    HeadlessScript(5, Key('A'));
    // The 250 ms wait is worth 15 paints, yet the event due after 5 does not come, because only
    // delivered paints count towards it.
    EXPECT_FALSE(host->poll(&e, 250));
    EXPECT_EQ(GetTickCount(), 5000250u) << "the wait passed on the virtual clock";
    EXPECT_FALSE(host->poll(&e, -1)) << "something is still scripted: no end yet";
    for (int i = 0; i < 5; i++) host->paintDelivered();
    ASSERT_TRUE(host->poll(&e, -1));
    EXPECT_EQ(e.key, 'A');
    ASSERT_TRUE(host->poll(&e, -1)) << "waiting forever for nothing: the world ends";
    EXPECT_EQ(e.kind, HostEvent::Quit);
}

// An unset variable gives 800x600x32 silently. A value that is incomplete, has a zero size, an odd
// depth or trailing text gives the same desktop, but with a warning.
TEST_F(Headless, DesktopFromTheEnvironment) {
    struct Case {
        const char* value;
        int width, height, bits;
        bool warns;
    } cases[] = {
        {nullptr, 800, 600, 32, false},        {"640x480x8", 640, 480, 8, false},
        {"1024x768x16", 1024, 768, 16, false}, {"640x480", 800, 600, 32, true},
        {"640x480x7", 800, 600, 32, true},     {"0x480x8", 800, 600, 32, true},
        {"640x480x8junk", 800, 600, 32, true},
    };
    for (const Case& c : cases) {
        ScopedEnv desktop("LANTERNA_DESKTOP", c.value);
        int w = 0, h = 0, b = 0;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(host->open(&w, &h, &b));
        std::string err = testing::internal::GetCapturedStderr();
        std::string name = c.value ? c.value : "(unset)";
        EXPECT_EQ(w, c.width) << name;
        EXPECT_EQ(h, c.height) << name;
        EXPECT_EQ(b, c.bits) << name;
        // Checked both ways: a good value must also print nothing.
        EXPECT_EQ(!err.empty(), c.warns) << name << ": " << err;
    }
}

TEST_F(Headless, ShowKeepsACopyOfTheScreen) {
    std::vector<uint8_t> pixels(4 * 3, 0);
    // Rows are 4 bytes apart though only 3 pixels wide, so index 5 is row 1, column 1, the one
    // pixel inside the dirty rectangle.
    pixels[5] = 42;
    PALETTEENTRY palette[256] = {};
    palette[42] = PALETTEENTRY{1, 2, 3, 0};
    HostScreen screen{3, 3, 8, 4, pixels.data(), palette};
    host->show(&screen, RECT{1, 1, 2, 2});
    pixels[5] = 0;  // the copy does not follow the screen
    palette[42].peRed = 9;
    const HeadlessScreen& shown = HeadlessLastScreen();
    EXPECT_EQ(HeadlessShowCount(), 1);
    EXPECT_EQ(shown.width, 3);
    EXPECT_EQ(shown.pitch, 4);
    // The copy keeps the padding byte of each row: 4 * 3 bytes, not 3 * 3.
    ASSERT_EQ(shown.pixels.size(), 12u);
    EXPECT_EQ(shown.pixels[5], 42);
    ASSERT_EQ(shown.palette.size(), 256u);
    EXPECT_EQ(shown.palette[42].peRed, 1);
    EXPECT_EQ(shown.dirty.right, 2);
    ResetAll();
    EXPECT_EQ(HeadlessShowCount(), 0);
    EXPECT_TRUE(HeadlessLastScreen().pixels.empty());
}

// Told that nobody looks, a show keeps the screen's size and dirty part but
// no pixels (not even an older frame's); a reset brings the copies back.
TEST_F(Headless, ShowsNobodyWatchesAreNotCopied) {
    std::vector<uint8_t> pixels(4 * 3, 7);
    PALETTEENTRY palette[256] = {};
    HostScreen screen{3, 3, 8, 4, pixels.data(), palette};
    // This first show is copied, so the empty vectors below prove that the old frame was dropped
    // too.
    host->show(&screen, RECT{0, 0, 3, 3});
    HeadlessKeepScreens(false);
    host->show(&screen, RECT{1, 0, 2, 1});
    const HeadlessScreen& shown = HeadlessLastScreen();
    EXPECT_EQ(HeadlessShowCount(), 2);
    EXPECT_EQ(shown.width, 3);
    EXPECT_EQ(shown.dirty.left, 1);
    EXPECT_TRUE(shown.pixels.empty());
    EXPECT_TRUE(shown.palette.empty());
    ResetAll();
    host->show(&screen, RECT{0, 0, 3, 3});
    EXPECT_EQ(HeadlessLastScreen().pixels.size(), 12u);
}

TEST_F(Headless, HostsAreChosenByName) {
    EXPECT_EQ(HostCurrent(), &HostHeadless);
    EXPECT_FALSE(HostSelect("nosuchhost"));
    EXPECT_EQ(HostCurrent(), &HostHeadless) << "a failed choice changes nothing";
    // Static because HostRegister is given its address, which must stay valid if it is kept after
    // the test. It differs from the headless host in its name and in a clock that stands at 77.
    static const HostOps other = [] {
        HostOps ops = HostHeadless;
        ops.name = "test-other";
        ops.tickCount = [] { return (DWORD)77; };
        return ops;
    }();
    HostRegister(&other);
    ASSERT_TRUE(HostSelect("test-other"));
    EXPECT_EQ(GetTickCount(), 77u) << "the clock comes from the current host";
    // This host's own clock cannot move, so 1000 and then 1005 must come from an adjustment the
    // layer makes on top of it.
    PlatformSetTick(1000);
    EXPECT_EQ(GetTickCount(), 1000u) << "the tick knob works on any host";
    PlatformAdvanceClock(5);
    EXPECT_EQ(GetTickCount(), 1005u);
    // Put back by hand: the MessageBoxes tests expect headless answers without selecting a host
    // themselves.
    ASSERT_TRUE(HostSelect("headless"));
}

}  // namespace

// Where the saver is shown: from the words of a command line, through the
// parser's record, to the placement the host is asked for, and the places
// that cannot be had. A host of the test's own records the placement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/hosts/headless/host_headless.h"
#include "program/program_desktop.h"
#include "program/program_options.h"

namespace {

// Carries one placement from the host back to the test: place fills in calls and placement, the
// test sets refuse beforehand. A fresh Asked() means not asked yet, with the answer set to yes.
struct Asked {
    int calls = 0;
    HostPlacement placement{HostPlacement::None, 0};
    bool refuse = false;
};
Asked& Recorded() {
    // One static object for the whole process, because the place lambda below captures nothing and
    // can reach the record only through a function like this. It outlives each test, so it has to
    // be reset by hand.
    static Asked asked;
    return asked;
}

const HostOps& RecordingHost() {
    // Static, so the address handed to HostRegister stays good after this function returns, and
    // every SetUp registers the same object. It starts as a copy of HostHeadless, so operations
    // other than name and place are the headless host's.
    static const HostOps ops = [] {
        HostOps made = HostHeadless;
        made.name = "test-placing";
        made.place = [](const HostPlacement* placement, char* why, int whySize) {
            // Counted and copied before the refusal is looked at, so a refused placement is on
            // record too. The whole struct is copied, so nothing depends on how long the caller's
            // placement lives.
            Recorded().calls++;
            Recorded().placement = *placement;
            if (Recorded().refuse)
                snprintf(why, (size_t)whySize, "there is no X window %llu", (unsigned long long)placement->window);
            return !Recorded().refuse;
        };
        return made;
    }();
    return ops;
}

// "a b c " for failure messages; XSCREENSAVER_WINDOW set to value, or unset for null.
std::string Shown(const std::vector<std::string>& arguments, const char* xscreensaverWindow) {
    std::string shown;
    for (const std::string& a : arguments) shown += a + " ";
    // A side effect the rows depend on: the variable keeps this value until the next call or
    // TearDown, so Shown has to run before Place. The unset branch matters as much, or a null row
    // would inherit the window of the row before.
    if (xscreensaverWindow)
        setenv("XSCREENSAVER_WINDOW", xscreensaverWindow, 1);
    else
        unsetenv("XSCREENSAVER_WINDOW");
    return shown;
}

class PlaceDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        HostRegister(&RecordingHost());
        ASSERT_TRUE(HostSelect("test-placing"));
        // The record outlives each test, so a refusal or a count left by an earlier one would
        // otherwise show up here.
        Recorded() = Asked();
        unsetenv("XSCREENSAVER_WINDOW");
    }
    void TearDown() override {
        // The environment and the selected host belong to the process, so both are put back for
        // whatever test runs next.
        unsetenv("XSCREENSAVER_WINDOW");
        HostSelect("headless");
    }
    // The command line as main hands it on: parsed once, then placed.
    int Place(const std::vector<std::string>& arguments, std::string* error) {
        ProgramOptions options;
        // A parse error ends here: the host is not asked and commandLine keeps its old value.
        if (!ProgramParseOptions(arguments, &options, error)) return kExitUsage;
        // Taken before the placement, so it is set even when the host then refuses.
        commandLine = options.commandLine;
        return ProgramPlaceDesktop(options, error);
    }
    std::string commandLine;  // what the screen-saver library gets
};

TEST_F(PlaceDesktop, EachCommandLineGetsItsPlaceAndItsMode) {
    struct Case {
        std::vector<std::string> arguments;
        const char* xscreensaverWindow;  // null: unset
        HostPlacement::Kind kind;
        uint64_t window;
        const char* commandLine;  // what the screen-saver library gets
    };
    // Some ids appear in both notations to show that they read alike: 0x2a00005 is 44040197 and
    // 0x400007 is 4194311. Options such as --window leave \"s\" for the library, while a mode that
    // was typed keeps its own spelling, as \"/S\" and \"-s\" do.
    const Case cases[] = {
        {{"s"}, nullptr, HostPlacement::FullScreen, 0, "s"},
        {{"/S"}, nullptr, HostPlacement::FullScreen, 0, "/S"},
        {{"--window"}, nullptr, HostPlacement::Window, 0, "s"},
        {{"s", "--window"}, nullptr, HostPlacement::Window, 0, "s"},
        {{"-window-id", "0x2a00005"}, nullptr, HostPlacement::Outside, 0x2a00005, "s"},
        {{"--window-id", "44040197"}, nullptr, HostPlacement::Outside, 44040197, "s"},
        {{"-window-id", "0X1F"}, nullptr, HostPlacement::Outside, 31, "s"},
        {{"-root"}, nullptr, HostPlacement::Root, 0, "s"},
        {{"--root"}, "0x400007", HostPlacement::Outside, 0x400007, "s"},             // xscreensaver's way
        {{"s"}, "4194311", HostPlacement::Outside, 4194311, "s"},                    // its window, asked or not
        {{}, "0x400007", HostPlacement::None, 0, ""},                                // settings stay settings
        {{"-window-id", "77", "-s"}, "0x400007", HostPlacement::Outside, 77, "-s"},  // the option wins
        {{"p", "1234"}, nullptr, HostPlacement::Outside, 1234, "p 1234"},
        {{"/l", "99"}, nullptr, HostPlacement::Outside, 99, "/l 99"},
        {{"p", "0x400000"}, nullptr, HostPlacement::Outside, 0x400000, "p 0x400000"},
        // xscreensaver's preview pane: the id wins over --root.
        {{"--root", "--window-id", "5"}, "0x400007", HostPlacement::Outside, 5, "s"},
        {{"c"}, nullptr, HostPlacement::None, 0, "c"},
    };
    for (const Case& c : cases) {
        std::string shown = Shown(c.arguments, c.xscreensaverWindow);
        // Without this reset the count would run on from row to row, and the check for exactly one
        // call would fail at the second row.
        Recorded() = Asked();
        std::string error;
        // Success is -1, which cannot be mistaken for the exit statuses 1 and 2 in the table of
        // failures below.
        EXPECT_EQ(Place(c.arguments, &error), -1) << shown << error;
        // This holds for the settings rows as well: the host is still asked once, with kind None.
        EXPECT_EQ(Recorded().calls, 1) << shown;
        EXPECT_EQ(Recorded().placement.kind, c.kind) << shown;
        EXPECT_EQ(Recorded().placement.window, c.window) << shown;
        EXPECT_EQ(commandLine, c.commandLine) << shown;
    }
}

TEST_F(PlaceDesktop, OptionsUsedWronglyAndWindowsThatAreNotThereAreToldInOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* xscreensaverWindow;
        bool refuse;  // the host finds no such window
        int status;
        const char* error;
    };
    // Misused options and a preview with no id at all give status 2. An id after p that is no
    // window, and a window the host refuses, give 1. A bad XSCREENSAVER_WINDOW gives 2 with -root
    // but 1 with a plain s. The message writes --window-id even where one dash was typed.
    const Case cases[] = {
        {{"-window-id"}, nullptr, false, 2, "--window-id needs an X window id"},
        {{"-window-id", "zz"}, nullptr, false, 2, "--window-id zz: give an X window id"},
        {{"-window-id", "0"}, nullptr, false, 2, "give an X window id"},
        {{"-window-id", "0x"}, nullptr, false, 2, "give an X window id"},
        {{"-window-id", "12a"}, nullptr, false, 2, "give an X window id"},
        {{"-window-id", "4294967296"}, nullptr, false, 2, "give an X window id"},  // above 32 bits
        {{"-window-id", "-5"}, nullptr, false, 2, "give an X window id"},
        {{"--window", "-root"}, nullptr, false, 2, "--window is an ordinary window of its own"},
        {{"--window", "--window-id", "5"}, nullptr, false, 2, "leave out --window-id and --root"},
        {{"--window", "c"}, nullptr, false, 2, "they go with s or alone, not with 'c'"},
        {{"-root", "p", "5"}, nullptr, false, 2, "not with 'p 5'"},
        {{"-root"}, "not-a-window", false, 2, "XSCREENSAVER_WINDOW=not-a-window is not a window id"},
        {{"s"}, "0xZZ", false, 1, "XSCREENSAVER_WINDOW=0xZZ is not a window id"},
        {{"p", "abc"}, nullptr, false, 1, "decimal"},
        {{"p"}, nullptr, false, 2, "the preview needs the id of its parent window"},
        {{"/l:"}, nullptr, false, 2, "the preview needs the id of its parent window"},
        {{"p", "0"}, nullptr, false, 1, "names no window"},
        {{"p", "0x"}, nullptr, false, 1, "decimal"},
        {{"p", "123456"}, nullptr, true, 1, "there is no X window 123456"},
        {{"-window-id", "0x10"}, nullptr, true, 1, "there is no X window 16"},
    };
    for (const Case& c : cases) {
        std::string shown = Shown(c.arguments, c.xscreensaverWindow);
        Recorded() = Asked();
        // Set after the reset, which would clear it.
        Recorded().refuse = c.refuse;
        std::string error;
        EXPECT_EQ(Place(c.arguments, &error), c.status) << shown;
        EXPECT_NE(error.find(c.error), std::string::npos)
            << shown << ": expected \"" << c.error << "\", got \"" << error << "\"";
        EXPECT_EQ(error.find('\n'), std::string::npos) << shown << ": one line";
        // Errors in the words must be found before the host is asked. Rows with refuse set are
        // left out, since their message comes from the host itself.
        if (!c.refuse) {
            EXPECT_EQ(Recorded().calls, 0) << shown << ": the host was asked all the same";
        }
    }
}

}  // namespace

// The dialog as people type in it: real key events into the GTK entries,
// input-method composing, texts the settings cannot hold, and the ways the
// dialog ends without its buttons (signals, the X server going).
#include <signal.h>

#include "platform_hosts_gtk/dialog_e2e_fixture.h"

namespace {

const char kSnowCp932[] = "\x90\xe1";  // 雪

// Each edit, typed over a selection and typed at its end: what the edit
// showed is what is saved, and the caret stays where the typing left it
// (the last key lands at the end). Return in an edit presses the default
// button, OK.
TEST_F(DialogEndToEnd, TypedTextIsSavedAsTheEditShowsIt) {
    struct Case {
        int edit;
        const char* before;  // keys that place the caret or select
        const char* typed;
        std::string saved;
        bool enter = false;  // Return in the edit rather than a click on OK
    };
    const std::string midi = windows.path() + "\\LANTERNA.MID", picture = windows.path() + "\\LANTERNA.BMP";
    const Case cases[] = {
        {1002, "ctrl+a", "snow", "snow"},         {1004, "ctrl+a", "snow", "snow"},
        {1002, "End", "/x.mid", midi + "/x.mid"}, {1004, "End", "/x.bmp", picture + "/x.bmp"},
        {1004, "Home", "/a", "/a" + picture},     {1004, "ctrl+a", "/b.bmp", "/b.bmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + " " + c.before + " " + c.typed);
        unlink(ini().c_str());
        ASSERT_TRUE(Open({"c"})) << Log();
        Click(c.edit);
        Keys(c.before);
        Type(c.typed);
        if (c.enter)
            Keys("Return");
        else
            Click(1);
        ASSERT_EQ(Ended(), 0) << Log();
        SaverSettings s;
        ASSERT_TRUE(Saved(&s)) << Log();
        EXPECT_EQ(std::string(c.edit == 1002 ? s.midiPath : s.picturePath), c.saved);
    }
}

// Return confirms a composition and Escape abandons one: neither reaches
// the dialog's buttons while the input method composes.
TEST_F(DialogEndToEnd, AnInputMethodKeepsItsReturnAndEscape) {
    ASSERT_TRUE(Open({"c"}, {"GTK_IM_MODULE=gtk-im-context-simple"})) << Log();
    Click(1004);
    Keys("ctrl+a");
    Type("a");
    Keys("ctrl+shift+u");
    Type("96ea");
    Keys("Return");  // 雪
    Type("b");
    Keys("ctrl+shift+u");
    Type("96ea");
    Keys("Escape");  // abandoned
    Type("c");
    EXPECT_EQ(program->wait(0.5), -1) << "the dialog closed\n" << Log();
    Click(1);
    ASSERT_EQ(Ended(), 0) << Log();
    SaverSettings s;
    ASSERT_TRUE(Saved(&s)) << Log();
    EXPECT_EQ(std::string(s.picturePath), std::string("a") + kSnowCp932 + "bc");
}

// A character the settings' code page cannot hold is refused with a
// message; the edit keeps what it had and typing goes on where it was.
TEST_F(DialogEndToEnd, ACharacterTheSettingsCannotHoldIsRefused) {
    ASSERT_TRUE(Open({"c"})) << Log();
    Click(1004);
    Keys("ctrl+a");
    Type("/x/caf");
    Type("é");
    ASSERT_TRUE(WindowShown("Error")) << "no message about the character\n" << Log();
    Keys("Return");
    ASSERT_TRUE(WindowShown("Lanterna")) << Log();
    Type("s.bmp");
    Click(1);
    ASSERT_EQ(Ended(), 0) << Log();
    SaverSettings s;
    ASSERT_TRUE(Saved(&s)) << Log();
    EXPECT_EQ(std::string(s.picturePath), "/x/cafs.bmp");
}

// 254 bytes and a double-byte character: 256, one more than a path holds.
// OK says so and keeps the dialog open, rather than saving a lone lead byte.
TEST_F(DialogEndToEnd, APathOverTheLimitKeepsTheDialogOpen) {
    ASSERT_TRUE(Open({"c"})) << Log();
    Click(1004);
    Keys("ctrl+a");
    Type(std::string(254, 'a'));
    Type("雪");
    Click(1);
    ASSERT_TRUE(WindowShown("Error")) << "no message about the length\n" << Log();
    Keys("Return");
    EXPECT_EQ(program->wait(0.5), -1) << "the dialog closed\n" << Log();
    EXPECT_NE(access(ini().c_str(), F_OK), 0) << "saved";
    Click(1004);
    Keys("End BackSpace");
    Click(1);
    ASSERT_EQ(Ended(), 0) << Log();
    SaverSettings s;
    ASSERT_TRUE(Saved(&s)) << Log();
    EXPECT_EQ(std::string(s.picturePath), std::string(254, 'a'));
}

// SIGTERM and SIGINT close an open dialog as Cancel does: at once, with
// nothing saved.
TEST_F(DialogEndToEnd, EndingSignalsCloseTheDialogAsCancel) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_TRUE(Open({"c"})) << Log();
        Click(1004);
        Type("typed");
        ASSERT_EQ(kill(program->pid(), signal), 0);
        EXPECT_EQ(program->wait(1.0), 0) << Log();
        EXPECT_NE(access(ini().c_str(), F_OK), 0) << "saved";
    }
    // So too with a box over the dialog (a refused character).
    ASSERT_TRUE(Open({"c"})) << Log();
    Click(1004);
    Type("é");
    ASSERT_TRUE(WindowShown("Error")) << Log();
    ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
    EXPECT_EQ(program->wait(1.0), 0) << Log();
    EXPECT_NE(access(ini().c_str(), F_OK), 0) << "saved";
}

TEST_F(DialogEndToEnd, LosingTheXServerIsToldInOneLine) {
    ASSERT_TRUE(Open({"c"})) << Log();
    x.stop();
    EXPECT_EQ(program->wait(5), 1) << Log();
    std::string log = Log();
    EXPECT_NE(log.find("connection to the X server is lost"), std::string::npos) << log;
    std::istringstream lines(log);
    int said = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("lanterna: first run:", 0) != 0) said++;  // the data copied in before the dialog
    EXPECT_EQ(said, 1) << log;
    EXPECT_NE(access(ini().c_str(), F_OK), 0) << "saved";
}

}  // namespace

namespace {

// A click in a slider's channel pages towards it by a fifth of the range, as
// a trackbar does, rather than jumping to the click.
TEST_F(DialogEndToEnd, AClickInASlidersChannelPagesTowardsIt) {
    ASSERT_TRUE(Open({"c"})) << Log();
    const Box& slider = boxes.at(1006);  // the snowfall, at 50
    ASSERT_EQ(x.run("xdotool mousemove " + std::to_string(slider.x + slider.width * 9 / 10) + " " +
                    std::to_string(slider.y + slider.height / 2) + " click 1"),
              0);
    Click(1);
    ASSERT_EQ(Ended(), 0) << Log();
    SaverSettings s;
    ASSERT_TRUE(Saved(&s)) << Log();
    EXPECT_EQ(s.snowAmount, 70);
}

}  // namespace

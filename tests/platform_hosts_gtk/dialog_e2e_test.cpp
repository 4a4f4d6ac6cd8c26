// The configuration dialog end to end: the built program on its own Xvfb,
// real GTK widgets driven with xdotool where the dialog says they are, and
// the settings file it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_lanterna.h"
#include "platform/win32/win32_user.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "settings/settings_texts.h"
#include "platform_hosts_gtk/dialog_e2e_fixture.h"

namespace {

TEST_F(DialogEndToEnd, SliderAndFrameRateBoxAreSavedOnEnter) {
    ASSERT_TRUE(Open({"/c"})) << Log();
    Click(1006);  // the snowfall slider takes the focus
    Keys("End Left Left Left");
    Click(1015, true);
    Keys("Return");
    ASSERT_EQ(Ended(), 0) << Log();
    std::vector<uint8_t> bytes = ReadFixtureFile(ini());
    ASSERT_EQ(bytes.size(), 726u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 80), kTextSettingsHeader);
    EXPECT_EQ(bytes[80], 0x1A);
    EXPECT_EQ(bytes[81], 0x00);
    SaverSettings s;
    memcpy(&s, bytes.data() + 82, sizeof s);
    EXPECT_EQ(memcmp(bytes.data() + 82, "\xCD\xCC\xCC\x3F", 4), 0);
    EXPECT_STREQ(s.formatVersion, "0801");
    EXPECT_EQ(s.snowAmount, 97);
    EXPECT_EQ(s.showFrameRate, 1);
    EXPECT_EQ(s.playMusic, 1);
    EXPECT_EQ(s.fallSpeed, 50);
    EXPECT_EQ(s.drawWait, 0u);
    EXPECT_EQ(s.accumulation, 75);
    EXPECT_EQ(std::string(s.picturePath), windows.path() + "\\LANTERNA.BMP");
}

TEST_F(DialogEndToEnd, EscapeLeavesTheFileUnchanged) {
    std::vector<uint8_t> before(kTextSettingsHeader, kTextSettingsHeader + 80);
    before.push_back(0x1A);
    before.push_back(0x00);
    SaverSettings s{};
    s.programVersion = 1.6f;
    memcpy(s.formatVersion, "0801", 5);
    s.snowAmount = 5;
    s.fallSpeed = 6;
    s.accumulation = 7;
    strcpy(s.midiPath, "/nowhere/a.mid");
    before.resize(kSettingsFileSize);
    memcpy(before.data() + kSettingsHeaderSize, &s, sizeof s);
    WriteFixtureFile(ini(), before);

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"c"}, {"-C"}, {"/c:1234"}, std::vector<std::string>{}}) {
        std::string shown = arguments.empty() ? "(none)" : arguments[0];
        ASSERT_TRUE(Open(arguments)) << shown << "\n" << Log();
        Click(1007);
        Keys("End");
        Click(1001, true);
        Keys("Escape");
        ASSERT_EQ(Ended(), 0) << shown << "\n" << Log();
        EXPECT_EQ(ReadFixtureFile(ini()), before) << shown;
        unlink(home.file("geometry").c_str());
    }
}

// Every widget where the template puts it, in pixels from the base units of
// the font the face resolved to (IPA P Gothic, through the shipped alias).
// Under a Japanese locale the texts are the system's own, byte for byte, and
// no widget is bigger than its rectangle (a widget the theme made larger
// would overlap its neighbours). Under every other locale, C included, the
// dialog is English in the same places, a widget wider only where its text
// needs it and never past the dialog's margin.
TEST_F(DialogEndToEnd, WidgetsSitWhereTheTemplatePutsThemInTheUsersLanguage) {
    struct Case {
        std::vector<std::string> environment;
        bool japanese;
    };
    const Case cases[] = {
        {{"LANG=ja_JP.UTF-8"}, true},  {{"LANG=C.UTF-8", "LANGUAGE=ja"}, true}, {{"LANG=C.UTF-8"}, false},
        {{"LANG=en_US.UTF-8"}, false}, {{"LANG=C", "LANGUAGE=ja"}, false},  // the C locale ignores LANGUAGE, as gettext does
        {{"LANG=de_DE.UTF-8"}, false},                                      // no German catalogue
    };
    const std::map<int, std::string> english = {{1, "OK"},          {2, "Cancel"},  {1000, "Defaults"},
                                                {1001, "Play"},     {1003, "Find"}, {1013, "(needs KBGM32.DLL)"},
                                                {1015, "Show FPS"}, {1017, "0"},    {1012, "ver 1.6"}};
    const DialogTemplate* t = SettingsDialogTemplate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        ASSERT_TRUE(Open({"c"}, c.environment)) << Log();
        EXPECT_TRUE(fontFamily == "IPAPGothic" || fontFamily == "IPA Pゴシック") << fontFamily;  // named in Japanese
        EXPECT_EQ(caption, c.japanese ? TextCp932ToUtf8Shown(t->caption) : "Lanterna screen saver");
        EXPECT_EQ(defaultButton, 1) << "OK is not drawn as the default button";
        auto across = [&](int units) { return (units * baseX + 2) / 4; };
        auto down = [&](int units) { return (units * baseY + 4) / 8; };
        EXPECT_EQ(dialog.width, across(t->cx));
        EXPECT_EQ(dialog.height, down(t->cy));
        ASSERT_EQ((int)order.size(), (int)t->itemCount);
        for (int i = 0; i < t->itemCount; i++) {
            const DialogItemTemplate& item = t->items[i];
            SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(item.id) + ")");
            EXPECT_EQ(order[i].x - dialog.x, across(item.x));
            EXPECT_EQ(order[i].y - dialog.y, down(item.y));
            EXPECT_EQ(order[i].height, down(item.cy));
            bool shownAsTyped = item.id == 1012 || strcmp(item.className, "EDIT") == 0;  // the version; the paths
            if (c.japanese) {
                EXPECT_EQ(order[i].width, across(item.cx));
                if (!shownAsTyped) {
                    EXPECT_EQ(order[i].text, TextCp932ToUtf8Shown(item.text));
                }
                continue;
            }
            EXPECT_GE(order[i].width, across(item.cx));
            int right = std::max(across(item.x + item.cx), dialog.width - across(5));
            EXPECT_LE(order[i].x + order[i].width, dialog.x + right);
            if (!shownAsTyped) {
                for (unsigned char ch : order[i].text) EXPECT_LT(ch, 0x80) << order[i].text;
            }
            if (english.count(item.id)) {
                EXPECT_EQ(order[i].text, english.at(item.id));
            }
        }
        if (!c.japanese) {
            EXPECT_TRUE(std::any_of(order.begin(), order.end(), [](const Box& b) {
                return b.text == "Lanterna screen saver for Windows95/NT+DirectX ";
            }));
        }
        Keys("Escape");
        EXPECT_EQ(Ended(), 0);
    }
}

// The saver's own box (a picture that is no BMP) in the user's language: the
// system's text under a Japanese locale, English elsewhere.
TEST_F(DialogEndToEnd, TheSaversMessageBoxesFollowTheLocale) {
    WriteFixtureFile(windows.file("LANTERNA.BMP"), {'B', 'M', 'x'});
    struct Case {
        std::vector<std::string> environment;
        std::string caption, text;
    };
    const Case cases[] = {
        {{"LANG=ja_JP.UTF-8"}, "Lanterna:Error", "256色BMP以外には対応していません"},
        {{"LANG=C.UTF-8"}, "Lanterna:Error", "Only 256-colour BMP files can be used"},
        {{"LANG=en_US.UTF-8"}, "Lanterna:Error", "Only 256-colour BMP files can be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        std::string shown = home.file("box");
        unlink(shown.c_str());
        std::vector<std::string> env = c.environment;
        env.push_back("LANTERNA_MESSAGEBOX_SHOWN=" + shown);
        ASSERT_TRUE(Start({"s"}, env));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (access(shown.c_str(), R_OK) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(shown);
        std::string caption, text;
        std::getline(in, caption);
        std::getline(in, text);
        EXPECT_EQ(caption, c.caption) << Log();
        EXPECT_EQ(text, c.text) << Log();
        ASSERT_TRUE(WindowShown("Lanterna:Error")) << Log();
        Keys("Return");
        EXPECT_GE(program->wait(10), 0) << Log();
    }
}

// Browsing opens GTK's chooser with the request's title (in English here); the chosen file is
// shown and saved on OK.
TEST_F(DialogEndToEnd, BrowseChoosesAPictureWithGtksChooser) {
    std::string picture = home.file("winter.bmp");
    WriteFixtureFile(picture, {'B', 'M'});
    ASSERT_TRUE(Open({"c"})) << Log();
    Click(1005);
    const std::string find = "xdotool search --sync --onlyvisible --name 'Lanterna: choose the background picture'";
    ASSERT_EQ(x.run("timeout 15 " + find), 0) << "no chooser with the picture title\n" << Log();
    ASSERT_EQ(x.run(find + " windowfocus --sync key ctrl+l sleep 0.3 type --delay 20 '" + picture + "'"), 0);
    // Return takes the typed name, once the entry's completion has settled;
    // each Return goes to the chooser only while it is there.
    const std::string close =
        "timeout 15 sh -c \"sleep 0.5; while xdotool search --onlyvisible --name "
        "'Lanterna: choose the background picture' windowfocus --sync key Return; do sleep 0.7; done\"";
    ASSERT_EQ(x.run(close), 0) << "the chooser did not close\n" << Log();
    Click(1);
    ASSERT_EQ(Ended(), 0) << Log();
    SaverSettings s;
    std::vector<uint8_t> bytes = ReadFixtureFile(ini());
    ASSERT_EQ(bytes.size(), 726u) << Log();
    memcpy(&s, bytes.data() + 82, sizeof s);
    EXPECT_EQ(std::string(s.picturePath), picture);
}

// Without a display: the password mode does nothing and succeeds; asking for
// the dialog says there is nothing to show it on.
TEST(ProgramModes, WithoutADisplay) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"a", "1234"}, 0, ""},
        {{"/a"}, 0, ""},
        {{"c"}, 1, "no display"},
        {{}, 1, "no display"},
    };
    for (const Case& c : cases) {
        TemporaryFolder windows;
        std::vector<std::string> argv{LANTERNA_BINARY_DIR "/bin/lanterna"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SpawnedProgram program(argv, {"LANTERNA_WINDIR=" + windows.path(), "HOME=" + windows.path()},
                               windows.file("log"));
        std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(program.wait(15), c.status) << shown;
        std::ifstream in(windows.file("log"));
        std::string log((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(log.find(c.says), std::string::npos) << shown << ": " << log;
        EXPECT_NE(access(windows.file("Lanterna.ini").c_str(), F_OK), 0) << shown << ": no settings written";
    }
}

}  // namespace

namespace {

// The chooser opens in the folder of the edit's path (the Windows directory
// at first), and a kept path of the other kind leaves the filter of this
// kind shown, opening in that path's folder.
TEST_F(DialogEndToEnd, TheChooserOpensInTheCurrentFolderWithItsKindsFilter) {
    std::string music = home.file("winter.mid");
    WriteFixtureFile(music, {'M', 'T', 'h', 'd'});
    std::string state = home.file("geometry") + ".chooser";
    auto opened = [&](int browse, const std::string& title) {
        unlink(state.c_str());
        Click(browse);
        EXPECT_TRUE(WindowShown(title)) << Log();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (access(state.c_str(), R_OK) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(state);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(Open({"c"})) << Log();
    EXPECT_EQ(opened(1003, "choose the MIDI file"), "folder " + windows.path() + "\nfilter MIDI files\n");
    ASSERT_EQ(x.run("xdotool key ctrl+l sleep 0.3 type --delay 20 '" + music + "'"), 0);
    const std::string close =
        "timeout 15 sh -c \"sleep 0.5; while xdotool search --onlyvisible --name "
        "'choose the MIDI file' windowfocus --sync key Return; do sleep 0.7; done\"";
    ASSERT_EQ(x.run(close), 0) << Log();
    EXPECT_EQ(opened(1005, "choose the background picture"), "folder " + home.path() + "\nfilter Bitmap files\n");
    Keys("Escape");
    ASSERT_TRUE(WindowShown("Lanterna screen saver")) << Log();
    Keys("Escape");
    EXPECT_EQ(Ended(), 0) << Log();
}

}  // namespace

namespace {

// A fixed dialog asks the window manager for a title, a border, a menu and
// a close box, and nothing to minimise or maximise (Motif hints: functions
// move and close; decorations border, title and menu).
TEST_F(DialogEndToEnd, TheDialogHasNoMinimiseOrMaximise) {
    ASSERT_TRUE(Open({"c"})) << Log();
    const std::string hints = "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x1a, 0x0, 0x0";
    EXPECT_EQ(x.run("sh -c 'test \"$(xprop -id $(xdotool search --onlyvisible --name \"Lanterna screen saver\" | "
                    "head -1) _MOTIF_WM_HINTS)\" = \"" +
                    hints + "\"'"),
              0);
    Keys("Escape");
    EXPECT_EQ(Ended(), 0) << Log();
}

}  // namespace

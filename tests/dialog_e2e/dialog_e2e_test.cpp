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

#include "platform/win32/win32_user.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "settings/settings_texts.h"
#include "dialog_e2e/dialog_e2e_fixture.h"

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
// the font the face resolved to (IPA P Gothic, through the shipped alias),
// and no bigger: a widget the theme made larger would overlap its neighbours.
TEST_F(DialogEndToEnd, WidgetsSitWhereTheTemplatePutsThem) {
    ASSERT_TRUE(Open({"c"})) << Log();
    EXPECT_EQ(fontFamily, "IPAPGothic");
    const DialogTemplate* t = SettingsDialogTemplate();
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
        EXPECT_EQ(order[i].width, across(item.cx));
        EXPECT_EQ(order[i].height, down(item.cy));
    }
    Keys("Escape");
    EXPECT_EQ(Ended(), 0);
}

// Browsing opens GTK's chooser with the request's title; the chosen file is
// shown and saved on OK.
TEST_F(DialogEndToEnd, BrowseChoosesAPictureWithGtksChooser) {
    std::string picture = home.file("winter.bmp");
    WriteFixtureFile(picture, {'B', 'M'});
    ASSERT_TRUE(Open({"c"})) << Log();
    Click(1005);
    const std::string find = "xdotool search --sync --onlyvisible --name 'Lanterna:背景画像ﾌｧｲﾙ選択'";
    ASSERT_EQ(x.run("timeout 15 " + find), 0) << "no chooser with the picture title\n" << Log();
    ASSERT_EQ(x.run(find + " windowfocus --sync key ctrl+l sleep 0.3 type --delay 20 '" + picture + "'"), 0);
    // Return takes the typed name, once the entry's completion has settled;
    // each Return goes to the chooser only while it is there.
    const std::string close = "timeout 15 sh -c \"sleep 0.5; while xdotool search --onlyvisible --name "
                              "'Lanterna:背景画像ﾌｧｲﾙ選択' windowfocus --sync key Return; do sleep 0.7; done\"";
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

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

#include "settings/settings.h"
#include "settings/settings_texts.h"
#include "support/saver_fixture.h"
#include "support/xvfb_server.h"

namespace {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

class DialogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        ASSERT_EQ(mkdir(home.file("run").c_str(), 0700), 0);
    }

    std::string ini() const { return windows.file("Lanterna.ini"); }

    // Starts `lanterna ARG` on the private display; true once the dialog is on it.
    bool Open(const std::string& argument) {
        program = std::make_unique<SpawnedProgram>(
            std::vector<std::string>{LANTERNA_BINARY_DIR "/bin/lanterna", argument},
            std::vector<std::string>{"DISPLAY=" + x.display(), "HOME=" + home.path(),
                                     "XDG_RUNTIME_DIR=" + home.file("run"), "LANTERNA_WINDIR=" + windows.path(),
                                     "LANTERNA_DIALOG_GEOMETRY=" + home.file("geometry"), "GSETTINGS_BACKEND=memory",
                                     "NO_AT_BRIDGE=1", "PATH=/usr/bin:/bin"},
            home.file("log"));
        if (!program->started()) return false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (access(home.file("geometry").c_str(), R_OK) != 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream in(home.file("geometry"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string id, kind;
            Box b;
            fields >> id;
            if (id != "dialog") fields >> kind;
            fields >> b.x >> b.y >> b.width >> b.height;
            if (id != "dialog" && id != "-1") boxes[std::stoi(id)] = b;
        }
        return boxes.count(1) == 1;
    }
    void Click(int id, bool atLeftEdge = false) {
        const Box& b = boxes.at(id);
        int px = atLeftEdge ? b.x + 6 : b.x + b.width / 2, py = b.y + b.height / 2;
        ASSERT_EQ(x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1"), 0);
    }
    void Keys(const std::string& keys) { ASSERT_EQ(x.run("xdotool key --delay 30 " + keys), 0); }
    std::string Log() const {
        std::ifstream in(home.file("log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int Ended() { return program->wait(15); }

    XvfbServer x;
    TemporaryFolder windows, home;
    std::unique_ptr<SpawnedProgram> program;
    std::map<int, Box> boxes;
};

TEST_F(DialogEndToEnd, SliderAndFrameRateBoxAreSavedOnEnter) {
    ASSERT_TRUE(Open("/c")) << Log();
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

    ASSERT_TRUE(Open("c")) << Log();
    Click(1007);
    Keys("End");
    Click(1001, true);
    Keys("Escape");
    ASSERT_EQ(Ended(), 0) << Log();
    EXPECT_EQ(ReadFixtureFile(ini()), before);
}

}  // namespace

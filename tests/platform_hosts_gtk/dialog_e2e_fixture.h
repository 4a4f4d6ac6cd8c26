// The configuration dialog on its own Xvfb: the built program started in
// it, the rectangles its GTK widgets report, xdotool input where they are.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "support/saver_fixture.h"
#include "support/xvfb_server.h"

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;  // what the widget shows
};

class DialogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        ASSERT_EQ(mkdir(home.file("run").c_str(), 0700), 0);
    }

    std::string ini() const { return windows.file("Lanterna.ini"); }

    // Starts `lanterna ARGS` on the private display; true once the dialog is on it.
    // `environment` adds to (or overrides) the usual variables.
    bool Open(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        if (!Start(arguments, environment)) return false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (access(home.file("geometry").c_str(), R_OK) != 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ReadGeometry();
    }
    // Starts `lanterna ARGS` on the private display.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        std::vector<std::string> argv{LANTERNA_BINARY_DIR "/bin/lanterna"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env{"DISPLAY=" + x.display(),
                                     "HOME=" + home.path(),
                                     "XDG_RUNTIME_DIR=" + home.file("run"),
                                     "LANTERNA_WINDIR=" + windows.path(),
                                     "LANTERNA_DIALOG_GEOMETRY=" + home.file("geometry"),
                                     "GSETTINGS_BACKEND=memory",
                                     "NO_AT_BRIDGE=1",
                                     "LANG=C.UTF-8",
                                     "PATH=/usr/bin:/bin"};
        for (const std::string& given : environment) {
            std::string name = given.substr(0, given.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
            env.push_back(given);
        }
        unlink(home.file("geometry").c_str());
        program = std::make_unique<SpawnedProgram>(argv, env, home.file("log"));
        boxes.clear();
        order.clear();
        caption.clear();
        defaultButton = -1;
        return program->started();
    }
    bool ReadGeometry() {
        std::ifstream in(home.file("geometry"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string id, kind;
            Box b;
            fields >> id;
            if (id == "font") {
                fields >> baseX >> baseY;
                std::getline(fields >> std::ws, fontFamily);
                continue;
            }
            if (id == "default") {
                fields >> defaultButton;
                continue;
            }
            if (id == "caption") {
                std::getline(fields >> std::ws, caption);
                continue;
            }
            if (id != "dialog") fields >> kind;
            fields >> b.x >> b.y >> b.width >> b.height;
            if (id != "dialog") {
                fields.get();  // the one space before the text
                std::getline(fields, b.text);
            }
            if (id == "dialog")
                dialog = b;
            else
                order.push_back(b);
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
    // Typed as a person types it: real key events to the focused widget.
    void Type(const std::string& text) { ASSERT_EQ(x.run("xdotool type --delay 40 '" + text + "'"), 0); }
    int Ended() { return program->wait(15); }
    // True once a window whose title holds `title` is on the screen (and focused).
    bool WindowShown(const std::string& title) {
        return x.run("timeout 10 xdotool search --sync --onlyvisible --name '" + title + "' windowfocus --sync") == 0;
    }
    // The settings the dialog left, or false when there is no whole file.
    bool Saved(SaverSettings* s) const {
        std::vector<uint8_t> bytes = ReadFixtureFile(ini());
        if (bytes.size() != kSettingsFileSize) return false;
        memcpy(s, bytes.data() + kSettingsHeaderSize, sizeof *s);
        return true;
    }

    XvfbServer x;
    TemporaryFolder windows, home;
    std::unique_ptr<SpawnedProgram> program;
    std::map<int, Box> boxes;
    std::vector<Box> order;  // every control, in template order
    Box dialog;
    int baseX = 0, baseY = 0;
    std::string fontFamily;
    std::string caption;
    int defaultButton = -1;  // the id of the button drawn as the default
};

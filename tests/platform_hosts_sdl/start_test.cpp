// What the saver's start leaves alone: without a session bus, no
// dbus-launch is run to start one (SDL's input methods would have libdbus
// fork it, and wait for it, before the first frame; where dbus-launch is
// installed that leaves a bus daemon behind a saver that needs none).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform_hosts_sdl/xvfb_fixture.h"

namespace {

const std::string kBuild = LANTERNA_BINARY_DIR;

TEST(StartTest, WithoutASessionBusTheSaverStartsNone) {
    Xvfb x;
    ASSERT_TRUE(x.ready()) << x.problem();
    TemporaryFolder windir, home, bin;
    for (const char* file : {"LANTERNA.DAR", "LANTERNA.BMP", "LANTERNA.MID"})
        WriteFixtureFile(windir.file(file), ReadFixtureFile(kBuild + "/share/lanterna/" + file));
    // libdbus finds dbus-launch on the PATH: this one only says it was run.
    const std::string launch = bin.file("dbus-launch"), ran = bin.file("ran");
    const std::string script = "#!/bin/sh\necho \"$@\" >>'" + ran + "'\nexit 1\n";
    WriteFixtureFile(launch, std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(chmod(launch.c_str(), 0755), 0);

    Lanterna saver({"s", "--no-music"}, {{"DISPLAY", x.name()},
                                         {"LANTERNA_WINDIR", windir.path()},
                                         {"HOME", home.path()},
                                         {"PATH", bin.path() + ":/usr/bin:/bin"},
                                         {"LANTERNA_TRACE_FIRST_FRAME", "1"}});
    ASSERT_TRUE(WaitFor(8000, [&] { return saver.errors().find("first frame presented") != std::string::npos; }))
        << saver.errors();
    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitExit(3000), 0) << saver.errors();
    struct stat there;
    if (stat(ran.c_str(), &there) == 0) {
        const std::vector<uint8_t> arguments = ReadFixtureFile(ran);
        ADD_FAILURE() << "dbus-launch was run with " << std::string(arguments.begin(), arguments.end());
    }
}

}  // namespace

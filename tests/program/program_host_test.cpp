// LANTERNA_HOST as a user meets it: a name that is no host of the build is a
// usage error that names the hosts there are, before anything runs or is
// written; no name at all leaves the choice to the display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/saver_fixture.h"

namespace {

TEST(HostName, AnUnknownHostIsAUsageErrorNamingTheHosts) {
    struct Case {
        const char* host;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"SDL", {"s"}},                     // the case of the name matters
        {"headles", {"c"}},                 // a typo
        {"gtk", {"s"}},                     // a dialog host, not a desktop's
        {"nosuch", {"--record", "x.gif"}},  // the recorder's own host choice comes later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        TemporaryFolder windir, home, work;
        ProgramRun run = RunProgram(
            BuiltProgram("lanterna"), c.arguments,
            {{"LANTERNA_HOST", c.host}, {"LANTERNA_WINDIR", windir.path()}, {"HOME", home.path()}}, work.path());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("lanterna: LANTERNA_HOST=") + c.host +
                               " is not a host of this program; its hosts are headless, sdl\n");
        struct stat info;
        EXPECT_NE(stat(work.file("x.gif").c_str(), &info), 0) << "nothing written";
        EXPECT_NE(stat(windir.file("LANTERNA.DAR").c_str(), &info), 0) << "no first run";
    }
}

TEST(HostName, NoHostNamedAndNoDisplayMeansNoDisplay) {
    TemporaryFolder windir, home;
    for (const char* host : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        std::map<std::string, std::string> environment = {{"LANTERNA_WINDIR", windir.path()}, {"HOME", home.path()}};
        if (host) environment["LANTERNA_HOST"] = host;
        ProgramRun run = RunProgram(BuiltProgram("lanterna"), {"s"}, environment);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.find("LANTERNA_HOST"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("display"), std::string::npos) << run.err;
    }
}

}  // namespace

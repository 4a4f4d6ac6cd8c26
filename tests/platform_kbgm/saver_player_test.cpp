// The saver itself with the build's own player (dummy audio driver): its
// start opens, loads and plays the shipped tune, its clean-up stops, frees
// and closes it, and nothing of the player outlives the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform_kbgm/thread_count.h"
#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_kbgm.h"
#include "platform/win32/win32_scrnsave.h"
#include "saver/saver_state.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

const std::string kShare = std::string(LANTERNA_BINARY_DIR) + "/share/lanterna/";

TEST(SaverPlayer, TheSaverPlaysTheShippedTuneAndCleansUp) {
    TemporaryFolder windir;
    for (const char* file : {"LANTERNA.DAR", "LANTERNA.BMP", "LANTERNA.MID"})
        WriteFixtureFile(windir.file(file), ReadFixtureFile(kShare + file));
    char* cwd = getcwd(nullptr, 0);
    const std::string saved = cwd ? cwd : "/";
    std::free(cwd);
    ASSERT_EQ(chdir(windir.path().c_str()), 0);
    setenv("LANTERNA_WINDIR", windir.path().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ResetAll();  // no settings file: the defaults, music on; the build's own player

    const int before = ThreadCount();
    HeadlessScript(30, HostEvent{HostEvent::KeyDown, VK_SPACE, 0, 0, 0});
    EXPECT_EQ(ScreenSaverMain("s"), 0);
    EXPECT_EQ(saverState.musicOpened, 1);
    EXPECT_EQ(saverState.musicLoaded, 1);
    EXPECT_EQ(ThreadsLeftOver(before), "");
    EXPECT_TRUE(PlatformMessageBoxes().empty());
    EXPECT_NE(KBGMClose(), 0) << "the saver's clean-up closed the player";

    unsetenv("SDL_AUDIODRIVER");
    unsetenv("LANTERNA_WINDIR");
    ResetAll();
    ASSERT_EQ(chdir(saved.c_str()), 0);
}

}  // namespace

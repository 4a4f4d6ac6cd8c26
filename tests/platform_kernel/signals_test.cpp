// The one handler of ending signals: clean-up hooks run first, a catcher
// keeps the process alive, a signal nobody catches still ends it, an ignored
// one stays ignored, and a signal no hook wants gets its old disposition back.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "kernel_test_support.h"
#include "support/file_fixture.h"
#include "platform/desktop/platform_signals.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// What the hooks saw, in order: "c" for the clean-up, "k" for the catcher.
char seen[8];
volatile sig_atomic_t seenCount = 0;
void Note(char c) {
    if (seenCount >= (int)sizeof seen - 1) return;
    seen[seenCount] = c;
    seenCount = seenCount + 1;
}
void Cleanup(int) { Note('c'); }
void Catcher(int) { Note('k'); }
void Foreign(int) { Note('f'); }

unsigned Bit(int signal) { return 1u << signal; }

// The child's exit: 10 + what the hooks saw as a number (c=1, ck=2, f=3,
// none=4); 128 + a signal when one ended it.
int Seen(void) {
    std::string s(seen, seenCount);
    return 10 + (s == "c" ? 1 : s == "ck" ? 2 : s == "f" ? 3 : s.empty() ? 4 : 9);
}

TEST(EndingSignals, EachHookHasItsTurnAndAnUncaughtSignalStillEnds) {
    struct Case {
        const char* what;
        bool cleanup, catcher, ignoredBefore, foreignBefore, removeBoth;
        int status;
    } cases[] = {
        {"clean-up only: the signal then ends the process", true, false, false, false, false, 128 + SIGTERM},
        {"clean-up, then the catcher; the process goes on", true, true, false, false, false, 12},
        {"an ignored signal stays ignored", true, true, true, false, false, 14},
        {"both removed: the handler before comes back", true, true, false, true, true, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = ExitOfChild(20, [&] {
            struct sigaction before = {};
            before.sa_handler = c.ignoredBefore ? SIG_IGN : c.foreignBefore ? Foreign : SIG_DFL;
            sigemptyset(&before.sa_mask);
            sigaction(SIGTERM, &before, nullptr);
            if (c.cleanup && !PlatformSignalsAdd(Cleanup, Bit(SIGTERM), PlatformSignalCleanup)) return 90;
            if (c.catcher && !PlatformSignalsAdd(Catcher, Bit(SIGTERM), PlatformSignalCatch)) return 91;
            if (c.removeBoth) {
                PlatformSignalsRemove(Catcher);
                PlatformSignalsRemove(Cleanup);
            }
            raise(SIGTERM);
            return Seen();
        });
        EXPECT_EQ(status, c.status);
    }
}

// A temporary file in progress is removed by a signal even when a catcher
// keeps the process going; once it is placed, nothing is removed.
TEST(EndingSignals, TemporariesGoWhateverCatchesTheSignal) {
    TempDir dir;
    int status = ExitOfChild(20, [&] {
        PlatformSignalsAdd(Catcher, Bit(SIGINT), PlatformSignalCatch);
        std::string temporary;
        int fd = PlatformTemporaryOpen(dir.path(), "a.txt", &temporary);
        if (fd < 0) return 90;
        raise(SIGINT);
        struct stat info;
        bool gone = lstat(temporary.c_str(), &info) != 0;
        close(fd);
        PlatformTemporaryEnd(temporary, true);
        return gone && seenCount == 1 && seen[0] == 'k' ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the temporary was left, or the catcher did not run";
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{});
}

}  // namespace

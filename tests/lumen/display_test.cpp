// Opening and closing displays, the open-display list and the choice of back-end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "lumen_fixture.h"
#include "support/reset_all.h"

namespace {

// Taken before any test runs: the table must hold the GDI operations from the start.
const LumenOps opsAtStart = lumenState.ops;

// A plain TEST without the fixture, as it reads the copy made during static initialisation. For
// that copy to be reliable, lumenState.ops must have its values before dynamic initialisation,
// whose order between source files is not fixed.
TEST(LumenStart, TheTableHoldsTheGdiOperationsBeforeAnyOpen) {
    const LumenOps& gdi = LumenBackendOps[LumenBackendGdi];
    EXPECT_EQ(opsAtStart.lock, gdi.lock);
    EXPECT_EQ(opsAtStart.unlock, gdi.unlock);
    EXPECT_EQ(opsAtStart.getDC, gdi.getDC);
    EXPECT_EQ(opsAtStart.releaseDC, gdi.releaseDC);
    EXPECT_EQ(opsAtStart.present, LumenPresentGdi)
        << "the present slot must start on the SetDIBitsToDevice presenter";
    EXPECT_EQ(opsAtStart.copy, gdi.copy);
}

// A machine to imitate, then what must hold after the first open. The load counts are of modules
// still held: a library that was loaded, lacked its entry point and was unloaded counts 0, as in
// the WinG case without WinGCreateDC.
struct ChoiceCase {
    const char* name;
    DWORD version;
    bool wing;                 // WING32.DLL present
    const char* removeModule;  // entry point removed from this module...
    const char* removeEntry;   // ...or null
    bool ddraw;                // DDRAW.DLL present
    LumenBackend backend;
    int wingLoads, gdiLoads, ddrawLoads;
    bool directDrawCreate;
};

// Versions are laid out as GetVersion returns them: low byte major, next byte minor, top bit clear
// on NT. 0x00003303 is 3.51, since 0x33 is 51; 0xC0000004 has the top bit set but major 4. In
// these cases WinG is tried when the top bit is set and the major is below 4, as in 0x80000A03,
// which is 3.10.
const ChoiceCase choiceCases[] = {
    {"NT 4.0: DIB section, DirectDraw looked up", 0x05650004, false, nullptr, nullptr, true, LumenBackendDibSection,
     0, 1, 1, true},
    {"NT 3.51 never tries WinG, even when it is there", 0x00003303, true, nullptr, nullptr, true,
     LumenBackendDibSection, 0, 1, 1, true},
    {"Windows 95 (major 4) takes the NT road", 0xC0000004, true, nullptr, nullptr, true, LumenBackendDibSection, 0, 1,
     1, true},
    {"Win32s with WinG", kWin32sVersion, true, nullptr, nullptr, true, LumenBackendWinG, 1, 0, 0, false},
    {"Win32s without WinG falls to GDI", kWin32sVersion, false, nullptr, nullptr, true, LumenBackendGdi, 0, 0, 0,
     false},
    {"WinG without WinGCreateDC is unloaded", kWin32sVersion, true, "WING32.DLL", "WinGCreateDC", true,
     LumenBackendGdi, 0, 0, 0, false},
    {"GDI32 without CreateDIBSection: GDI, DDRAW.DLL not loaded", 0x05650004, false, "GDI32", "CreateDIBSection",
     true, LumenBackendGdi, 0, 1, 0, false},
    {"DDRAW.DLL absent: DIB section without DirectDraw", 0x05650004, false, nullptr, nullptr, false,
     LumenBackendDibSection, 0, 1, 0, false},
    {"DDRAW.DLL without DirectDrawCreate is unloaded", 0x05650004, false, "DDRAW.DLL", "DirectDrawCreate", true,
     LumenBackendDibSection, 0, 1, 0, false},
};

class LumenChoice : public LumenTest {};

TEST_F(LumenChoice, FirstOpenChoosesTheBackendAndLastCloseUnloadsIt) {
    for (const ChoiceCase& c : choiceCases) {
        SCOPED_TRACE(c.name);
        ResetAll();
        PlatformSetVersion(c.version);
        PlatformSetModulePresent("WING32.DLL", c.wing);
        PlatformSetModulePresent("DDRAW.DLL", c.ddraw);
        if (c.removeModule) PlatformRemoveEntryPoint(c.removeModule, c.removeEntry);
        // Puts a known mode in place and keeps the old one. SetErrorMode returns the mode it
        // replaces, so the later call both checks that the open put this mode back and restores
        // the process's own.
        UINT modeBefore = SetErrorMode(SEM_FAILCRITICALERRORS);

        LumenDisplay d{};
        LumenOpen(&d, nullptr);
        EXPECT_EQ(lumenState.backend, c.backend)
            << "expected " << BackendName(c.backend) << ", got " << BackendName(lumenState.backend);
        EXPECT_EQ(lumenState.ops.present, LumenBackendOps[c.backend].present);
        EXPECT_EQ(lumenState.ops.copy, LumenBackendOps[c.backend].copy);
        EXPECT_EQ(PlatformModuleLoadCount("WING32.DLL"), c.wingLoads);
        EXPECT_EQ(PlatformModuleLoadCount("GDI32"), c.gdiLoads);
        EXPECT_EQ(PlatformModuleLoadCount("DDRAW.DLL"), c.ddrawLoads);
        EXPECT_EQ(lumenState.directDrawCreate != nullptr, c.directDrawCreate);
        EXPECT_EQ(lumenState.winGCreateDC != nullptr, c.backend == LumenBackendWinG);
        EXPECT_EQ(SetErrorMode(modeBefore), static_cast<UINT>(SEM_FAILCRITICALERRORS))
            << "the error mode must be put back after probing";

        LumenClose(&d);
        EXPECT_EQ(lumenState.backend, LumenBackendGdi);
        EXPECT_EQ(lumenState.backendModule, nullptr);
        EXPECT_EQ(lumenState.gdiModule, nullptr);
        EXPECT_EQ(lumenState.ops.present, LumenPresentGdi);
        EXPECT_EQ(lumenState.directDrawCreate, nullptr);
        EXPECT_EQ(PlatformModuleLoadCount("WING32.DLL") + PlatformModuleLoadCount("GDI32") +
                      PlatformModuleLoadCount("DDRAW.DLL"),
                  0)
            << "every library loaded by the first open must be unloaded by the last close";
    }
}

class LumenOpenClose : public LumenTest {};

// openCount counts calls while the list holds displays, so opening one display twice gives 2 and a
// single entry. The second open resets the size, view, lock and layout fields but keeps the header
// and the colour table, which the marks 77 and {1, 2, 3, 4} show; RGBQUAD lists blue, green, red,
// so the 3 is rgbRed.
TEST_F(LumenOpenClose, OpeningTwiceBindsTheNewWindowAndChoosesOnce) {
    HWND first = MakeWindow();
    HWND second = MakeWindow();
    LumenOpen(&display, first);
    display.header.biWidth = 77;
    display.colorTable[5] = RGBQUAD{1, 2, 3, 4};
    // Scribble over the fields the open sets (not the handles: the open frees what they hold).
    display.topRowOffset = 9;
    display.stride = display.pitch = 9;
    display.width = display.height = 9;
    display.viewX = display.viewY = display.viewWidth = display.viewHeight = 9;
    display.lockCount = 9;
    display.rowOrder = -1;
    display.reservedByte = 9;
    display.zoom = 9;
    display.clipRect = RECT{1, 2, 3, 4};

    LumenOpen(&display, second);
    EXPECT_EQ(lumenState.openCount, 2);
    int entries = 0;
    for (int i = 0; i < lumenState.openDisplayCount; i++) entries += lumenState.openDisplays[i] == &display;
    EXPECT_EQ(entries, 1) << "the display must be listed once";
    EXPECT_EQ(display.window, second);
    EXPECT_EQ(display.topRowOffset, 0);
    EXPECT_EQ(display.stride, 0);
    EXPECT_EQ(display.pitch, 0);
    EXPECT_EQ(display.width, 0);
    EXPECT_EQ(display.height, 0);
    EXPECT_EQ(display.viewX + display.viewY + display.viewWidth + display.viewHeight, 0);
    EXPECT_EQ(display.lockCount, 0);
    EXPECT_EQ(display.rowOrder, 1);
    EXPECT_EQ(display.reservedByte, 243);
    EXPECT_EQ(display.zoom, 1);
    EXPECT_TRUE(display.clipRect.left == 0 && display.clipRect.top == 0 && display.clipRect.right == 0 &&
                display.clipRect.bottom == 0);
    EXPECT_EQ(display.header.biWidth, 77) << "the header is left as it is";
    EXPECT_EQ(display.colorTable[5].rgbRed, 3) << "the colour table is left as it is";
    EXPECT_EQ(PlatformModuleLoadCount("DDRAW.DLL"), 1) << "the back-end is chosen on the first open only";
}

// The saver opens its display at start-up and on window creation, and closes
// it on window destruction and at exit.
TEST_F(LumenOpenClose, TheSaverSequenceClosesOnceAndKeepsTheLibraries) {
    // Two opens bring openCount to 2 with one list entry. The first close takes the entry out and
    // the count to 1; the second finds no entry and leaves the count alone. It stays at 1, so the
    // step for the last close, which would unload DDRAW.DLL, is not reached.
    LumenOpen(&display, nullptr);
    LumenOpen(&display, MakeWindow());
    ASSERT_EQ(LumenSetScreen(&display, 640, 480, 0, nullptr), 1);
    LumenFullScreen(&display, 1);

    LumenClose(&display);
    EXPECT_EQ(lumenState.openCount, 1);
    EXPECT_EQ(lumenState.openDisplayCount, 0) << "the list is freed when no display is left in it";
    EXPECT_EQ(display.pixels, nullptr);
    EXPECT_EQ(display.memoryDC, nullptr);
    EXPECT_EQ(lumenState.fullScreenDisplay, nullptr);
    EXPECT_EQ(ScreenBits(), 32) << "closing must leave full screen";

    LumenState before = lumenState;
    LumenClose(&display);
    EXPECT_EQ(std::memcmp(&before, &lumenState, sizeof before), 0) << "a second close must change nothing";
    EXPECT_EQ(PlatformModuleLoadCount("DDRAW.DLL"), 1) << "the last-close step does not run";
}

TEST_F(LumenOpenClose, LastCloseReleasesEveryPatternAndAllMemory) {
    // Taken before the pattern is registered, so the archive's block must be gone too, although it
    // was allocated outside LumenOpen.
    const int blocksAtStart = PlatformLiveGlobalBlocks();
    RGBQUAD colours[256];
    DistinctColours(colours);
    ASSERT_TRUE(RegisterPatternZero(colours));
    LumenOpen(&display, MakeWindow());
    ASSERT_EQ(LumenSetScreen(&display, 640, 480, 0, nullptr), 1);
    LumenClose(&display);
    EXPECT_EQ(patternTable.usedSlots, 0);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), blocksAtStart)
        << "the archive, the list and the frame buffer must all be freed";
}

TEST_F(LumenOpenClose, ClosingADisplayThatIsNotOpenChangesNothing) {
    LumenDisplay other{};
    // With openCount at 1, a stray close that lowered it would reach 0 and unload the back-end
    // under a display still in use.
    LumenOpen(&display, nullptr);
    LumenState before = lumenState;
    LumenClose(&other);
    EXPECT_EQ(std::memcmp(&before, &lumenState, sizeof before), 0);
    LumenClose(nullptr);
    EXPECT_EQ(std::memcmp(&before, &lumenState, sizeof before), 0);
}

TEST_F(LumenOpenClose, NoMemoryForTheListLeavesTheDisplayUntouched) {
    LumenDisplay sentinel;
    // Junk in each byte, the handles included, so that a changed field shows in the memcmp. The
    // list entry has to be secured before the first field is set.
    std::memset(&sentinel, 0x5A, sizeof sentinel);
    LumenDisplay d = sentinel;
    PlatformFailAllocation(1);
    LumenOpen(&d, MakeWindow());
    PlatformFailAllocation(0);
    EXPECT_EQ(lumenState.openCount, 0);
    EXPECT_EQ(lumenState.openDisplayCount, 0);
    EXPECT_EQ(std::memcmp(&d, &sentinel, sizeof d), 0)
        << "a display that could not be registered must not be touched";
}

TEST_F(LumenOpenClose, AnEmptySlotIsReusedBeforeTheListGrows) {
    LumenDisplay a{}, b{}, c{};
    LumenOpen(&a, nullptr);
    LumenOpen(&b, nullptr);
    ASSERT_EQ(lumenState.openDisplayCount, 2);
    // Empties slot 0 without shortening the list, because b still sits in slot 1. openDisplayCount
    // is thus the length of the list and not the number of open displays, and a walk over it can
    // meet an empty slot.
    LumenClose(&a);
    PlatformFailAllocation(1);  // growing now would fail
    LumenOpen(&c, nullptr);
    PlatformFailAllocation(0);
    EXPECT_EQ(lumenState.openDisplayCount, 2);
    EXPECT_EQ(lumenState.openDisplays[0], &c);
    EXPECT_EQ(lumenState.openDisplays[1], &b);
    EXPECT_EQ(lumenState.openCount, 2);
    LumenClose(&b);
    LumenClose(&c);
}

// Opening a display again while it has a frame buffer must not lose the buffer.
TEST_F(LumenOpenClose, ReopeningASetUpDisplayFreesItsFrameBuffer) {
    // With this back-end the frame buffer is one global block, which the block counts below can
    // follow.
    ArrangeBackend(LumenBackendGdi);
    LumenOpen(&display, nullptr);
    // Counted after the open, so it includes the list. The reopen finds the display already listed
    // and needs no longer list, so the count must come back to this number.
    const int blocksOpen = PlatformLiveGlobalBlocks();
    ASSERT_EQ(LumenSetScreen(&display, 640, 480, 0, nullptr), 1);
    ASSERT_EQ(PlatformLiveGlobalBlocks(), blocksOpen + 1);
    LumenOpen(&display, MakeWindow());
    EXPECT_EQ(PlatformLiveGlobalBlocks(), blocksOpen) << "the old frame buffer must be freed";
    EXPECT_EQ(display.pixels, nullptr);
}

// Another process holds the layer's mutex, "Lumen(-1-0)" (the pseudo-handle
// of the current process is -1 in every process): `action` must wait until
// that process lets go. Returns "" or what went wrong.
std::string WaitsForAnotherHolder(const std::function<void()>& action) {
    // Two letters pass through the pipe: h once the child holds the mutex, r just before it lets
    // go. The parent runs the action between them. If r is there when the action returns, the
    // action waited; if not, it ran while the mutex was held.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "Lumen(-1-0)");
        char said = mutex ? 'h' : 'x';
        if (write(pipeEnds[1], &said, 1) != 1) _exit(1);
        usleep(200 * 1000);  // long enough that an action that does not wait comes first
        said = 'r';          // said before letting go, so a waiting action always finds it
        if (write(pipeEnds[1], &said, 1) != 1) _exit(1);
        ReleaseMutex(mutex);
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test program.
        _exit(0);
    }
    // Leaves the child with the sole write end: if it dies before speaking, the read gets end of
    // file and does not wait for ever.
    close(pipeEnds[1]);
    std::string fault;
    char heard = 0;
    if (read(pipeEnds[0], &heard, 1) != 1 || heard != 'h') fault = "the other process could not take the mutex";
    if (fault.empty()) {
        action();
        // Without this the read would wait for r and hide an action that returned early; now an
        // empty pipe gives -1 at once.
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        heard = 0;
        if (read(pipeEnds[0], &heard, 1) != 1 || heard != 'r')
            fault = "the call returned while another process held the mutex";
    }
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child, so that its process is gone before the next call starts another holder of
    // the same mutex name.
    waitpid(child, &status, 0);
    return fault;
}

class LumenMutex : public LumenTest {};

TEST_F(LumenMutex, OpenAndCloseWaitForAnotherProcessHoldingTheMutex) {
    EXPECT_EQ(WaitsForAnotherHolder([&] { LumenOpen(&display, nullptr); }), "") << "LumenOpen";
    // The count shows that the call did its work once the mutex was free and did not just give up
    // waiting.
    EXPECT_EQ(lumenState.openCount, 1);
    EXPECT_EQ(WaitsForAnotherHolder([&] { LumenClose(&display); }), "") << "LumenClose";
    EXPECT_EQ(lumenState.openCount, 0);
}

}  // namespace

// Modules: names, load counts, exports by name and ordinal, the knobs.
#include "kernel_test_support.h"
#include "platform/kernel/kernel_module.h"
#include "platform/win32/win32_ddraw.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_wing.h"
#include "support/reset_all.h"

namespace {

using Modules = KernelTest;

// The two functions return different numbers, so a lookup that finds the wrong one shows whether a
// test compares the pointer or calls it.
intptr_t AnswerSeven() { return 7; }
intptr_t AnswerEight() { return 8; }

TEST_F(Modules, NamesMatchWithoutCaseAndDll) {
    struct Case {
        const char* name;
        const char* module;
    } cases[] = {
        {"GDI32", "GDI32"}, {"gdi32.dll", "GDI32"},   {"Gdi32.Dll", "GDI32"},       {"DDRAW.DLL", "DDRAW"},
        {"ddraw", "DDRAW"}, {"COMCTL32", "COMCTL32"}, {"comctl32.DLL", "COMCTL32"},
    };
    for (const Case& c : cases) {
        HMODULE m = LoadLibraryA(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        // Compared before FreeLibrary, because a module whose load count falls to 0 has no handle
        // left to look up.
        EXPECT_EQ(m, GetModuleHandleA(c.module)) << c.name << " is the module " << c.module;
        EXPECT_TRUE(FreeLibrary(m));
    }
    // Near misses. GDI is only the start of a known name, and GDI32.DLL.DLL does not come down to
    // GDI32, since one ending at most is dropped. WING32 is absent until PlatformSetModulePresent
    // shows it.
    for (const char* missing : {"KBGM32.DLL", "GDI", "GDI32.DLL.DLL", "", "WING32.DLL"}) {
        // Cleared in each round, so that the code read below comes from this call and not from the
        // name before.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(missing), nullptr) << missing;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND) << missing;
    }
}

TEST_F(Modules, LoadCountsAndFreedHandles) {
    HMODULE a = LoadLibraryA("DDRAW.DLL");
    HMODULE b = LoadLibraryA("ddraw");
    EXPECT_EQ(a, b);
    // Both spellings add to one count: 2 after the two loads, 1 after the first FreeLibrary, 0
    // after the second.
    EXPECT_EQ(PlatformModuleLoadCount("DDRAW.DLL"), 2);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(PlatformModuleLoadCount("DDRAW"), 1);
    EXPECT_EQ(GetModuleHandleA("ddraw.dll"), a) << "still loaded once";
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(PlatformModuleLoadCount("DDRAW"), 0);
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(b)) << "freed more often than loaded";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(b, "DirectDrawCreate"), nullptr) << "an unloaded module has no exports";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleHandleA("DDRAW"), nullptr);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr) << "the program is always there";
    // The address of a local variable is a value the loader never handed out, so it has to be
    // refused and not followed.
    EXPECT_FALSE(FreeLibrary((HMODULE)&a)) << "not a module";
}

TEST_F(Modules, ExportsByNameAndOrdinal) {
    HMODULE comctl = LoadLibraryA("COMCTL32");
    // COMCTL32 is loaded already, so an export registered later must still be reachable through a
    // handle given out earlier.
    PlatformRegisterExport("COMCTL32.DLL", "InitCommonControls", 17, (FARPROC)AnswerSeven);
    // MAKEINTRESOURCEA puts the number itself in the pointer argument, which is how GetProcAddress
    // tells an ordinal from a name. The single registration above serves both kinds of lookup.
    EXPECT_EQ(GetProcAddress(comctl, MAKEINTRESOURCEA(17)), (FARPROC)AnswerSeven);
    EXPECT_EQ(GetProcAddress(comctl, "InitCommonControls"), (FARPROC)AnswerSeven);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(comctl, "initcommoncontrols"), nullptr) << "export names keep their case";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(comctl, MAKEINTRESOURCEA(18)), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);

    // A module of its own for a test double, by ordinal only.
    PlatformRegisterExport("TESTLIB", nullptr, 3, (FARPROC)AnswerEight);
    // The registration alone made TESTLIB loadable, and the rule about case and ending holds for
    // it as for the built-in modules.
    HMODULE test = LoadLibraryA("testlib.dll");
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(GetProcAddress(test, MAKEINTRESOURCEA(3))(), 8);
    FreeLibrary(test);
    FreeLibrary(comctl);
}

TEST_F(Modules, KnobsRemoveAndAddWhatExists) {
    // DDRAW has a function of its own under this name; the registered one hides it until ResetAll.
    PlatformRegisterExport("DDRAW", "DirectDrawCreate", 0, (FARPROC)AnswerSeven);
    // Registered while WING32 is still absent; the export must be there once the module is made
    // present further down.
    PlatformRegisterExport("WING32", "WinGCreateDC", 0, (FARPROC)AnswerEight);
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    EXPECT_EQ(GetProcAddress(ddraw, "DirectDrawCreate"), (FARPROC)AnswerSeven);
    // The removal must act on a handle that is already held: the same lookup through ddraw
    // succeeded just before.
    PlatformRemoveEntryPoint("DDRAW.DLL", "DirectDrawCreate");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(ddraw, "DirectDrawCreate"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    FreeLibrary(ddraw);

    PlatformSetModulePresent("DDRAW.DLL", false);
    EXPECT_EQ(LoadLibraryA("DDRAW.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);

    PlatformSetModulePresent("WING32.DLL", true);
    HMODULE wing = LoadLibraryA("WING32.DLL");
    ASSERT_NE(wing, nullptr);
    EXPECT_EQ(GetProcAddress(wing, "WinGCreateDC"), (FARPROC)AnswerEight);

    // WING32 is still loaded here, so the count of 0 that follows can come only from the reset and
    // not from a FreeLibrary.
    ResetAll();
    EXPECT_EQ(PlatformModuleLoadCount("WING32"), 0) << "reset forgets loads";
    EXPECT_EQ(LoadLibraryA("WING32.DLL"), nullptr) << "reset hides WinG again";
    ddraw = LoadLibraryA("DDRAW.DLL");
    ASSERT_NE(ddraw, nullptr) << "reset brings DirectDraw back";
    SetLastError(0);
    FARPROC create = GetProcAddress(ddraw, "DirectDrawCreate");
    EXPECT_NE(create, (FARPROC)AnswerSeven) << "reset gives the export its own function back";
    // Finding no function is accepted too, provided the lookup says so with ERROR_PROC_NOT_FOUND.
    if (!create) {
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    }
}

// Turns a function of any signature into a FARPROC for comparison. The step through void (*)(void)
// matters because GCC takes that type as a generic function pointer and does not warn about
// mismatched casts. The result must not be called without casting it back.
template <typename F>
FARPROC Proc(F* f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(f));
}

TEST_F(Modules, BuiltInExportsAreTheAreasOwnFunctions) {
    HMODULE gdi = LoadLibraryA("GDI32");
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    // Without this WING32 would not load, and its rows below would have a null module.
    PlatformSetModulePresent("WING32.DLL", true);
    HMODULE wing = LoadLibraryA("WING32.DLL");
    struct Case {
        HMODULE module;
        const char* name;
        // The address this program itself has for the function, so equality shows that
        // GetProcAddress hands out that very function and not a wrapper.
        FARPROC own;
    } cases[] = {
        {gdi, "CreateDIBSection", Proc(&CreateDIBSection)},
        {ddraw, "DirectDrawCreate", Proc(&DirectDrawCreate)},
        {wing, "WinGCreateDC", Proc(&WinGCreateDC)},
        {wing, "WinGRecommendDIBFormat", Proc(&WinGRecommendDIBFormat)},
        {wing, "WinGCreateBitmap", Proc(&WinGCreateBitmap)},
        {wing, "WinGBitBlt", Proc(&WinGBitBlt)},
        {wing, "WinGStretchBlt", Proc(&WinGStretchBlt)},
    };
    for (const Case& c : cases) EXPECT_EQ(GetProcAddress(c.module, c.name), c.own) << c.name;
}

TEST_F(Modules, AnExportThisProgramLacksIsReportedByName) {
    // A program that does not link the dialog area has no COMCTL32
    // initialisation; one that does gets the dialog area's function.
    HMODULE comctl = LoadLibraryA("COMCTL32");
    testing::internal::CaptureStderr();
    // Nothing is registered for ordinal 17 in this test, so the answer depends on what the program
    // was linked with. A function is a valid answer; only a null one must come with the error and
    // the message.
    FARPROC proc = GetProcAddress(comctl, MAKEINTRESOURCEA(17));
    std::string err = testing::internal::GetCapturedStderr();
    if (!proc) {
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
        EXPECT_EQ(err, "lanterna: COMCTL32 ordinal 17 is not linked into this program\n");
    }
}

}  // namespace

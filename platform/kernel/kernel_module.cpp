// Modules: the built-in ones with their exports, load counts, the knobs.
//
// A module is "mapped" while LoadLibraryA loads outnumber FreeLibrary calls;
// GetModuleHandleA and GetProcAddress see it only then. The program's own
// module (GetModuleHandleA(null)) is always there and holds the program's
// resources (kernel_resource.cpp).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/kernel_module.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_ddraw.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_wing.h"

// The table points at each area's function by name, so the linker brings in
// the area (DirectDrawCreate, say, is reached only through this table).
// InitCommonControls belongs to the dialog area, which not every program
// links: a weak reference, so such a program still links, and looking the
// export up then says on standard error that it is missing.
__attribute__((weak)) void InitCommonControls(void);

namespace {

struct Export {
    std::string name;  // empty: by ordinal only
    int ordinal;       // 0: by name only
    FARPROC proc;      // null: declared but not linked into this program
    bool builtIn;      // from kBuiltIn, whose function PlatformReset restores
    FARPROC own;       // that function
    bool removed;      // PlatformRemoveEntryPoint
};

struct Module {
    std::string name;  // upper case, no ".DLL"
    bool presentByDefault;
    bool present;
    int loads;
    std::vector<Export> exports;
};

// Any function as a FARPROC; the caller casts it back to its own type.
template <typename F>
FARPROC AsProc(F* f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(f));
}

struct BuiltInExport {
    const char* module;
    const char* name;
    int ordinal;
    FARPROC proc;
};

const BuiltInExport kBuiltIn[] = {
    {"GDI32", "CreateDIBSection", 0, AsProc(&CreateDIBSection)},
    {"DDRAW", "DirectDrawCreate", 0, AsProc(&DirectDrawCreate)},
    {"WING32", "WinGCreateDC", 0, AsProc(&WinGCreateDC)},
    {"WING32", "WinGRecommendDIBFormat", 0, AsProc(&WinGRecommendDIBFormat)},
    {"WING32", "WinGCreateBitmap", 0, AsProc(&WinGCreateBitmap)},
    {"WING32", "WinGBitBlt", 0, AsProc(&WinGBitBlt)},
    {"WING32", "WinGStretchBlt", 0, AsProc(&WinGStretchBlt)},
    {"COMCTL32", "InitCommonControls", 17, AsProc(&InitCommonControls)},
};

struct ModuleState {
    std::vector<std::unique_ptr<Module>> modules;
    int programModule = 0;  // its address is the program's HMODULE
};

std::string Canonical(const char* name) {
    std::string s(name);
    size_t slash = s.find_last_of("\\/");
    if (slash != std::string::npos) s = s.substr(slash + 1);
    for (char& c : s) c = (char)toupper((unsigned char)c);
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".DLL") == 0) s.resize(s.size() - 4);
    return s;
}

Module* AddModule(ModuleState* st, const std::string& name, bool present) {
    st->modules.push_back(std::make_unique<Module>(Module{name, present, present, 0, {}}));
    return st->modules.back().get();
}

ModuleState& State() {
    static ModuleState state = [] {
        ModuleState st;
        AddModule(&st, "GDI32", true);
        AddModule(&st, "DDRAW", true);
        AddModule(&st, "WING32", false);  // a 16-bit Windows extension: there only when a test says so
        AddModule(&st, "COMCTL32", true);
        for (const BuiltInExport& e : kBuiltIn)
            for (auto& m : st.modules)
                if (m->name == e.module)
                    m->exports.push_back(Export{e.name ? e.name : "", e.ordinal, e.proc, true, e.proc, false});
        return st;
    }();
    return state;
}

Module* FindByName(const char* name) {
    if (!name) return nullptr;
    std::string wanted = Canonical(name);
    for (auto& m : State().modules)
        if (m->name == wanted) return m.get();
    return nullptr;
}

Module* FindByHandle(HMODULE handle) {
    for (auto& m : State().modules)
        if ((HMODULE)m.get() == handle) return m.get();
    return nullptr;
}

HMODULE ProgramModule() { return (HMODULE)&State().programModule; }

}  // namespace

HMODULE LoadLibraryA(const char* name) {
    Module* m = FindByName(name);
    if (!m || !m->present) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // COMCTL32's start registers the common control classes, so a program
    // that imports it finds them before it ever calls the initialisation.
    if (m->loads++ == 0 && m->name == "COMCTL32" && InitCommonControls) InitCommonControls();
    return (HMODULE)m;
}

BOOL FreeLibrary(HMODULE handle) {
    Module* m = FindByHandle(handle);
    if (handle && handle == ProgramModule()) return TRUE;  // the program stays
    if (!m || m->loads == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m->loads--;
    return TRUE;
}

HMODULE GetModuleHandleA(const char* name) {
    if (!name) return ProgramModule();
    Module* m = FindByName(name);
    if (!m || m->loads == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return (HMODULE)m;
}

FARPROC GetProcAddress(HMODULE handle, const char* name) {
    Module* m = FindByHandle(handle);
    if (!m || m->loads == 0) {  // never loaded, or freed since
        SetLastError(handle == ProgramModule() ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    bool byOrdinal = IS_INTRESOURCE(name);
    int ordinal = byOrdinal ? (int)(uintptr_t)name : 0;
    for (Export& e : m->exports) {
        bool match = byOrdinal ? (ordinal != 0 && e.ordinal == ordinal) : (!e.name.empty() && e.name == name);
        if (!match) continue;
        if (e.removed) break;
        if (!e.proc) {
            if (byOrdinal)
                fprintf(stderr, "lanterna: %s ordinal %d is not linked into this program\n", m->name.c_str(),
                        ordinal);
            else
                fprintf(stderr, "lanterna: %s!%s is not linked into this program\n", m->name.c_str(), name);
            break;
        }
        return e.proc;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

void PlatformRegisterExport(const char* module, const char* name, int ordinal, FARPROC proc) {
    if (!module || (!name && ordinal == 0)) return;
    Module* m = FindByName(module);
    if (!m) m = AddModule(&State(), Canonical(module), true);
    for (Export& e : m->exports) {
        bool same = (name && e.name == name) || (ordinal != 0 && e.ordinal == ordinal);
        if (!same) continue;
        e.proc = proc;
        if (name) e.name = name;
        if (ordinal) e.ordinal = ordinal;
        return;
    }
    m->exports.push_back(Export{name ? name : "", ordinal, proc, false, nullptr, false});
}

void PlatformSetModulePresent(const char* module, bool present) {
    Module* m = FindByName(module);
    if (!m) {
        fprintf(stderr, "lanterna: PlatformSetModulePresent: no module %s in this layer\n",
                module ? module : "(null)");
        return;
    }
    m->present = present;
}

void PlatformRemoveEntryPoint(const char* module, const char* entry) {
    Module* m = FindByName(module);
    bool byOrdinal = entry && IS_INTRESOURCE(entry);
    if (m && entry)
        for (Export& e : m->exports)
            if (byOrdinal ? e.ordinal == (int)(uintptr_t)entry : e.name == entry) {
                e.removed = true;
                return;
            }
    fprintf(stderr, "lanterna: PlatformRemoveEntryPoint: %s has no such entry point\n", module ? module : "(null)");
}

int PlatformModuleLoadCount(const char* module) {
    Module* m = FindByName(module);
    return m ? m->loads : 0;
}

HMODULE KernelProgramModule(void) { return ProgramModule(); }

bool KernelModuleKnown(HMODULE module) { return !module || module == ProgramModule() || FindByHandle(module); }

// Back to the built-in table. Exports registered at run time stay (an area may
// add its own once, at start); a built-in one they replaced is restored.
void KernelModuleReset(void) {
    for (auto& m : State().modules) {
        m->present = m->presentByDefault;
        m->loads = 0;
        for (Export& e : m->exports) {
            e.removed = false;
            if (e.builtIn) e.proc = e.own;
        }
    }
}

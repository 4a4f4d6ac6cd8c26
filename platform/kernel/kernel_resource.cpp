// Resources: packed tables registered per module, kept in read-only pages.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/desktop/platform_resources.h"
#include "platform/win32/win32_kernel.h"

namespace {

// A resource type or name: a number, or a name compared without case.
struct Key {
    int id;            // -1 for a name
    std::string name;  // upper case
};

Key MakeKey(const char* text) {
    // A number travels in the pointer itself, so this test comes before anything reads through
    // text.
    if (IS_INTRESOURCE(text)) return Key{(int)(uintptr_t)text, {}};
    if (text[0] == '#') {  // "#123" is the number 123
        char* end = nullptr;
        long id = strtol(text + 1, &end, 10);
        // Text such as "#", "#12x" or "#70000" fails here and falls through to be kept as an
        // ordinary name.
        if (end != text + 1 && *end == '\0' && id >= 0 && id <= 0xFFFF) return Key{(int)id, {}};
    }
    std::string upper(text);
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    return Key{-1, upper};
}

// Two numbers match on id alone. Two names both carry -1, so their upper-cased text decides, and a
// number never equals a name.
bool Same(const Key& a, const Key& b) { return a.id == b.id && (a.id >= 0 || a.name == b.name); }

struct Entry {
    HMODULE module;
    Key type, name;
    const void* data;  // read-only
    DWORD size;
};

struct Table {
    HMODULE module;
    const PlatformResource* source;
};

// Entries are added but never erased here, so a handle once given out stays good, through a
// PlatformReset too.
struct ResourceState {
    std::vector<Table> tables;
    std::deque<Entry> entries;  // stable addresses: an HRSRC is an Entry*
};

ResourceState& State() {
    static ResourceState state;
    return state;
}

HMODULE Owner(HMODULE module) { return module ? module : KernelProgramModule(); }

// Compares addresses without reading through the handle, so a stale or foreign one gives null
// instead of a bad access.
const Entry* FindEntry(HRSRC resource) {
    for (const Entry& e : State().entries)
        if ((HRSRC)&e == resource) return &e;
    return nullptr;
}

const char kEmpty[1] = {0};

}  // namespace

bool PlatformRegisterResources(HMODULE module, const PlatformResource* table, int count) {
    module = Owner(module);
    ResourceState& s = State();
    // The same table registered again for the same module succeeds and adds nothing. Tables are
    // told apart by address, not by content.
    for (const Table& t : s.tables)
        if (t.module == module && t.source == table) return true;
    if (!table || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t total = 0;
    // Each size is rounded up to a multiple of 16: 20 bytes take 32, and 0 take none.
    for (int i = 0; i < count; i++) total += (table[i].size + 15) / 16 * 16;
    char* pages = nullptr;
    size_t mapped = (total + page - 1) / page * page;
    // With nothing but empty resources there is nothing to map, and mmap refuses a length of 0.
    if (mapped) {
        void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        pages = (char*)p;
    }
    // Newest table first: it is searched before those registered earlier.
    std::deque<Entry> added;
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        const PlatformResource& r = table[i];
        const void* data = kEmpty;
        if (r.size) {
            memcpy(pages + at, r.bytes, r.size);
            data = pages + at;
            // The same rounding as in the sum above, so the copies stay inside the mapping and
            // each starts on a 16-byte boundary.
            at += (r.size + 15) / 16 * 16;
        }
        added.push_back(Entry{module, MakeKey(r.type), MakeKey(r.name), data, r.size});
    }
    // This has to follow the last copy, since the pages take no writes afterwards.
    if (pages) mprotect(pages, mapped, PROT_READ);
    // Inserting at the front of a deque leaves references to its elements valid, so HRSRCs already
    // handed out survive. A vector would move them.
    s.entries.insert(s.entries.begin(), added.begin(), added.end());
    s.tables.push_back(Table{module, table});
    return true;
}

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    if (!KernelModuleKnown(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    module = Owner(module);
    Key wantedType = MakeKey(type), wantedName = MakeKey(name);
    bool typeSeen = false;
    for (const Entry& e : State().entries) {
        if (e.module != module || !Same(e.type, wantedType)) continue;
        // Remembered so that a failed search can tell a missing name from a missing type.
        typeSeen = true;
        if (Same(e.name, wantedName)) return (HRSRC)&e;
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const Entry* e = FindEntry(resource);
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return (HGLOBAL)e->data;
}

void* LockResource(HGLOBAL loaded) {
    // The HGLOBAL is the data pointer itself, so locking only checks that some entry owns it.
    // Empty resources share kEmpty, and whichever matches first gives the same pointer.
    for (const Entry& e : State().entries)
        if ((HGLOBAL)e.data == loaded) return (void*)e.data;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL FreeResource(HGLOBAL loaded) { return FALSE; }  // resources live as long as the program

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    // The module is not consulted: the entry's address is enough. An empty resource also returns
    // 0, but without setting the last error.
    const Entry* e = FindEntry(resource);
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return e->size;
}

// The program's own libraries (platform/desktop/platform_libraries.h). Each is
// opened once; what came of it, a handle or the reason, is kept, so a
// missing library costs one look on the disk, not one a call.
#include "platform/desktop/platform_libraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/kernel/kernel_file.h"

namespace {

struct Opened {
    void* handle = nullptr;
    std::string why;
};

// Never destroyed: a load ahead may still run while the process ends.
std::mutex& Lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::map<std::string, Opened>& Libraries() {
    static auto* libraries = new std::map<std::string, Opened>;
    return *libraries;
}

Opened Open(const std::string& file) {
    Opened opened;
    const std::string path = PlatformLibraryDirectory() + "/" + file;
    if (access(path.c_str(), F_OK) != 0) {
        opened.why = path + " is not there";
        return opened;
    }
    // Everything bound now, so a library of another build fails here rather
    // than at its first call; its names stay out of the program's scope.
    opened.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!opened.handle) {
        const char* error = dlerror();
        opened.why = error ? error : path + " does not load";
    }
    return opened;
}

}  // namespace

std::string PlatformLibraryDirectory(void) {
    std::string dir = PlatformProgramDirectory() + "/../" LANTERNA_LIBRARY_SUBDIR;
    char full[PATH_MAX];
    return realpath(dir.c_str(), full) ? std::string(full) : dir;
}

void PlatformLibraryLoadAhead(const char* file) {
    std::string name = file;
    std::thread([name] {
        std::lock_guard<std::mutex> hold(Lock());
        if (!Libraries().count(name)) Libraries().emplace(name, Open(name));
    }).detach();
}

void* PlatformLibraryEntry(const char* file, const char* entry, std::string* why) {
    std::lock_guard<std::mutex> hold(Lock());
    auto found = Libraries().find(file);
    if (found == Libraries().end()) found = Libraries().emplace(file, Open(file)).first;
    const Opened& opened = found->second;
    if (!opened.handle) {
        if (why) *why = opened.why;
        return nullptr;
    }
    dlerror();
    void* address = dlsym(opened.handle, entry);
    if (!address && why) *why = PlatformLibraryDirectory() + "/" + file + " has no entry " + entry;
    return address;
}

// Named mutexes: a real lock among all processes of the user.
//
// A mutex "NAME" is two files in the user's lock directory
// ($XDG_RUNTIME_DIR/lanterna, else /tmp/lanterna-UID, mode 0700):
//   NAME.lock  held with flock(LOCK_EX) by the owning process;
//   NAME.ref   held with flock(LOCK_SH) by every process with a handle, so a
//              new opener can tell whether the mutex existed (ERROR_ALREADY_EXISTS);
// and NAME.guard, locked for the instant of that check so two processes
// cannot both believe they made it. The files are never removed: removing a
// lock file while another process waits on it would split the lock in two.
//
// Within the process one object serves every handle of the same name, and
// ownership counts recursively, as a Windows mutex does for its thread. A
// process that dies holding the mutex drops it (the kernel releases flock).
//
// Where Windows ignores initial ownership of a mutex that existed, this one
// waits for it and grants it: the system asks for ownership and relies on
// holding it, and cannot tell from the handle whether it got it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/win32/win32_kernel.h"

namespace {

struct MutexObject {
    std::string name;  // "" for an unnamed mutex (this process only)
    int lockFd = -1;
    int refFd = -1;
    int handles = 0;
    int owned = 0;  // recursion count; the flock is held while above 0
};

struct MutexHandle {
    MutexObject* object;
};

struct MutexState {
    std::vector<std::unique_ptr<MutexObject>> objects;
    std::vector<std::unique_ptr<MutexHandle>> handles;
};

MutexState& State() {
    static MutexState state;
    return state;
}

// The user's lock directory, made private on first use; "" when it cannot be.
std::string LockDirectory() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");  // a relative one is ignored, as the XDG rules say
    std::string dir = runtime && runtime[0] == '/' ? std::string(runtime) + "/lanterna"
                                                   : "/tmp/lanterna-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    struct stat st;
    // Never lock inside a folder someone else owns or could swap for a link.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0022)) {
        fprintf(stderr, "lanterna: %s is not a folder of this user's alone; no named mutex can be made there\n",
                dir.c_str());
        return "";
    }
    return dir;
}

// A file name that spells `name` and nothing else: letters, digits and
// "()-_" stay, every other byte is %XX, so no name reaches outside the lock
// directory ('/', "..") and two names never share a file. Long names keep a
// prefix and a hash of the whole.
std::string FileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (isalnum(c) || c == '(' || c == ')' || c == '-' || c == '_') {
            out += (char)c;
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (out.size() > 160) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        snprintf(tail, sizeof tail, "~%016llx", (unsigned long long)hash);
        out = out.substr(0, 140) + tail;
    }
    return out;
}

int OpenLockFile(const std::string& path) {
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Opens the files of a named mutex; *existed when another process has it open.
bool OpenNamed(MutexObject* m, bool* existed) {
    std::string dir = LockDirectory();
    if (dir.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string base = dir + "/" + FileName(m->name);
    int guard = OpenLockFile(base + ".guard");
    m->lockFd = OpenLockFile(base + ".lock");
    m->refFd = OpenLockFile(base + ".ref");
    if (guard < 0 || m->lockFd < 0 || m->refFd < 0) {
        DWORD error = errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_ACCESS_DENIED;
        if (guard >= 0) close(guard);
        if (m->lockFd >= 0) close(m->lockFd);
        if (m->refFd >= 0) close(m->refFd);
        SetLastError(error);
        return false;
    }
    flock(guard, LOCK_EX);
    *existed = flock(m->refFd, LOCK_EX | LOCK_NB) != 0;  // someone else holds it shared
    flock(m->refFd, LOCK_SH);
    flock(guard, LOCK_UN);
    close(guard);
    return true;
}

bool TakeOwnership(MutexObject* m, DWORD milliseconds) {
    if (m->owned > 0) {
        m->owned++;
        return true;
    }
    if (m->lockFd < 0) {  // unnamed: nobody else can hold it
        m->owned = 1;
        return true;
    }
    if (milliseconds == INFINITE) {
        while (flock(m->lockFd, LOCK_EX) != 0)
            if (errno != EINTR) return false;
        m->owned = 1;
        return true;
    }
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(m->lockFd, LOCK_EX | LOCK_NB) == 0) {
            m->owned = 1;
            return true;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= (int64_t)milliseconds) return false;
        usleep(1000);
    }
}

MutexHandle* FindHandle(HANDLE handle) {
    for (auto& h : State().handles)
        if ((HANDLE)h.get() == handle) return h.get();
    return nullptr;
}

HANDLE NewHandle(MutexObject* m) {
    m->handles++;
    State().handles.push_back(std::make_unique<MutexHandle>(MutexHandle{m}));
    return (HANDLE)State().handles.back().get();
}

}  // namespace

HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name) {
    MutexState& s = State();
    std::string wanted = name ? name : "";
    if (!wanted.empty()) {
        for (auto& m : s.objects) {
            if (m->name != wanted) continue;
            HANDLE h = NewHandle(m.get());
            if (initialOwner) TakeOwnership(m.get(), INFINITE);
            SetLastError(ERROR_ALREADY_EXISTS);
            return h;
        }
    }
    auto object = std::make_unique<MutexObject>();
    object->name = wanted;
    bool existed = false;
    if (!wanted.empty() && !OpenNamed(object.get(), &existed)) return nullptr;
    MutexObject* m = object.get();
    s.objects.push_back(std::move(object));
    HANDLE h = NewHandle(m);
    if (initialOwner && !TakeOwnership(m, INFINITE)) {
        CloseHandle(h);
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReleaseMutex(HANDLE handle) {
    MutexHandle* h = FindHandle(handle);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    MutexObject* m = h->object;
    if (m->owned == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--m->owned == 0 && m->lockFd >= 0) flock(m->lockFd, LOCK_UN);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    MutexHandle* h = FindHandle(handle);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return TakeOwnership(h->object, milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == GetCurrentProcess()) return TRUE;
    MutexState& s = State();
    for (size_t i = 0; i < s.handles.size(); i++) {
        if ((HANDLE)s.handles[i].get() != handle) continue;
        MutexObject* m = s.handles[i]->object;
        s.handles.erase(s.handles.begin() + i);
        if (--m->handles > 0) return TRUE;
        // The last handle: an owned mutex is given up, as when its thread ends.
        if (m->lockFd >= 0) close(m->lockFd);
        if (m->refFd >= 0) close(m->refFd);
        for (size_t j = 0; j < s.objects.size(); j++)
            if (s.objects[j].get() == m) s.objects.erase(s.objects.begin() + j);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

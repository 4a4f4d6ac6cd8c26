// Replacing a host file in one step on Windows: a temporary file beside the
// target, flushed to the disk and moved over it (MoveFileExW), with the
// refusals and the in-place fallback of the Linux build.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// WriteFile and ReadFile take a 32-bit length, so larger sizes are passed in pieces of 1 MiB; the
// copy buffer has the same size.
constexpr DWORD kChunk = 1u << 20;

// A folder ending in a colon gets no backslash: "C:" and "a" give "C:a", which is relative to the
// drive's current folder, where "C:\a" would be in its root.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    char last = folder.back();
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

// Removes ".NAME.tmp-*" files no writer holds: a writer keeps its temporary
// open without sharing its deletion, so only one left by a process that is
// gone (killed, or the machine going down) can be deleted.
void RemoveStale(const std::string& folder, const std::string& prefix) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(KernelWide(Join(folder, prefix + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // Only names of the shape made below: PREFIX + PID + '-' + 6 characters.
        std::string entry = KernelUtf8(found.cFileName);
        // For the prefix ".a.tmp-" (7 characters) the name ".a.tmp-412-x0y1z2" gives digits = 10:
        // at least one digit follows the prefix, a '-' stands at 10, and the length is 10 + 7 =
        // 17.
        size_t digits = entry.find_first_not_of("0123456789", prefix.size());
        bool shaped = entry.size() > prefix.size() && digits > prefix.size() && digits != std::string::npos &&
                      entry[digits] == '-' && entry.size() == digits + 7;
        if (shaped && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW(KernelWide(Join(folder, entry)).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Goes on after a short write until all bytes are out; a size of 0 succeeds without a call. On
// false the reason is in GetLastError, which the callers read.
bool WriteAll(HANDLE file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(file, bytes, (DWORD)std::min<size_t>(size, kChunk), &done, nullptr)) return false;
        // A successful write of no bytes would repeat forever, so it is turned into a disk-full
        // failure.
        if (done == 0) {
            SetLastError(ERROR_HANDLE_DISK_FULL);
            return false;
        }
        bytes += done;
        size -= done;
    }
    return true;
}

bool SeekTo(HANDLE file, int64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// -1 marks a failure, since 0 is the valid length of an empty file.
int64_t LengthOf(HANDLE file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) ? (int64_t)size.QuadPart : -1;
}

}  // namespace

// Opens without truncating, so the old bytes stay until they are written over. The refusals are
// not repeated here; the caller has been through PlatformReplaceBegin.
PlatformReplaceResult KernelWriteInPlace(const std::string& target, const void* data, size_t size, int* error) {
    HANDLE file = CreateFileW(KernelWide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = KernelErrno(GetLastError());
        return PlatformReplaceCreateFailed;
    }
    // The end is set only after every byte is written: 3 bytes over a file of 10 leave it 10 long
    // until SetEndOfFile cuts it to 3, and a failed write skips the cut.
    bool ok = WriteAll(file, data, size) && SeekTo(file, (int64_t)size) && SetEndOfFile(file) &&
              FlushFileBuffers(file);
    // Read before CloseHandle, which may change the last error.
    DWORD failure = GetLastError();
    CloseHandle(file);
    if (ok) return PlatformReplaced;
    *error = KernelErrno(failure);
    return PlatformReplaceWriteFailed;
}

PlatformReplaceResult KernelPatchInPlace(const std::string& target, int64_t offset, const void* data, size_t size,
                                         int* error) {
    HANDLE file = CreateFileW(KernelWide(target).c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = KernelErrno(GetLastError());
        return PlatformReplaceCreateFailed;
    }
    int64_t length = LengthOf(file);
    bool ok = length >= 0;
    // A patch that starts at or past the end writes nothing and counts as done. With a length of
    // 100, an offset of 90 and a size of 20, `cut` is 10, so the file never grows.
    if (ok && offset < length) {
        size_t cut = (size_t)std::min<int64_t>((int64_t)size, length - offset);
        ok = SeekTo(file, offset) && WriteAll(file, data, cut) && FlushFileBuffers(file);
    }
    DWORD failure = GetLastError();
    CloseHandle(file);
    if (ok) return PlatformReplaced;
    *error = KernelErrno(failure);
    return PlatformReplaceWriteFailed;
}

// Holes are copied as data: a saver's file has none worth keeping.
bool KernelFillPatched(int fd, const std::string& target, int64_t offset, const void* data, size_t size) {
    // The descriptor keeps ownership of this handle, so it is not closed here;
    // PlatformReplaceClose or PlatformReplaceAbandon does that.
    HANDLE to = (HANDLE)_get_osfhandle(fd);
    HANDLE from = CreateFileW(KernelWide(target).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // Failures are handed over in errno, not as a Windows code, because PlatformPatchFile reads
    // errno after a false result.
    if (from == INVALID_HANDLE_VALUE) return errno = KernelErrno(GetLastError()), false;
    const int64_t length = LengthOf(from);
    bool ok = length >= 0;
    std::vector<char> buffer(ok ? kChunk : 0);
    // The length is taken once, so bytes appended during the copy are left out. A file of 2.5 MiB
    // is read as 1, 1 and 0.5 MiB.
    for (int64_t at = 0; ok && at < length;) {
        DWORD got = 0;
        ok = ReadFile(from, buffer.data(), (DWORD)std::min<int64_t>(length - at, kChunk), &got, nullptr) != 0;
        if (ok && got == 0) {  // the file became shorter while it was copied
            SetLastError(ERROR_HANDLE_EOF);
            ok = false;
        }
        ok = ok && WriteAll(to, buffer.data(), got);
        at += got;
    }
    DWORD failure = GetLastError();
    CloseHandle(from);
    // The patch is laid over the finished copy and cut at `length`, so the temporary ends up
    // exactly as long as the file was.
    if (ok && offset < length) {
        size_t cut = (size_t)std::min<int64_t>((int64_t)size, length - offset);
        ok = SeekTo(to, offset) && WriteAll(to, data, cut) && SeekTo(to, length);
        failure = GetLastError();
    }
    if (!ok) errno = KernelErrno(failure);
    return ok;
}

// Opens through a link, so a link whose file is gone counts as missing. A missing file or folder
// is a refusal; other failures to open are reported as PlatformReplaceCreateFailed, and
// PlatformPatchFile returns either at once.
PlatformReplaceResult KernelPatchTarget(const std::string& hostPath, int* error) {
    HANDLE facts = KernelOpenFacts(hostPath, 0);
    if (facts != INVALID_HANDLE_VALUE) {
        CloseHandle(facts);
        return PlatformReplaced;
    }
    DWORD why = GetLastError();
    *error = KernelErrno(why);
    return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? PlatformReplaceRefused
                                                                      : PlatformReplaceCreateFailed;
}

int PlatformTemporaryOpen(const std::string& folder, const std::string& name, std::string* path) {
    std::string prefix = "." + name + ".tmp-";
    RemoveStale(folder, prefix);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    // The process id in the upper bits sets processes apart that start in the same tick; the
    // counter below does so for calls within one process.
    unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string suffix;
        unsigned value = seed + 7919u * ++counter;
        // Six base-36 digits, lowest first: a value of 37 gives "bbaaaa". Different values can
        // share a suffix, which CREATE_NEW detects.
        for (int i = 0; i < 6; i++, value /= 36) suffix += kLetters[value % 36];
        std::string candidate = Join(folder, prefix + std::to_string(GetCurrentProcessId()) + "-" + suffix);
        // No sharing while it is written: see RemoveStale.
        HANDLE file = CreateFileW(KernelWide(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD why = GetLastError();
            // Only a taken name is worth another attempt; other errors, such as a folder that
            // denies access, end the search at once with their errno.
            if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) continue;
            errno = KernelErrno(why);
            return -1;
        }
        // From here the descriptor owns the handle, and _close closes both. _O_BINARY keeps the C
        // runtime from turning "\n" into "\r\n".
        int fd = _open_osfhandle((intptr_t)file, _O_RDWR | _O_BINARY);
        if (fd < 0) {
            // The handle must be closed first: it was opened without sharing, so the file could
            // not be deleted while it is open.
            CloseHandle(file);
            DeleteFileW(KernelWide(candidate).c_str());
            errno = EMFILE;
            return -1;
        }
        *path = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// With `remove` false there is nothing to do, as no list of temporaries is kept here.
void PlatformTemporaryEnd(const std::string& path, bool remove) {
    if (remove) DeleteFileW(KernelWide(path).c_str());
}

// Fills `r` afresh, so one still in use must be closed or abandoned before. Where this fails, `fd`
// is -1 and `temporary` is empty, which makes a later Abandon harmless.
PlatformReplaceResult PlatformReplaceBegin(const std::string& hostPath, PlatformReplacement* r, int* error,
                                           unsigned how) {
    int scratch = 0;
    if (!error) error = &scratch;
    *r = PlatformReplacement{};
    r->path = r->target = hostPath;
    const bool noFollow = (how & PlatformReplaceNoFollow) != 0;
    // Without the flag the handle leads to the linked file, and the checks below judge that file;
    // with it they judge the link.
    HANDLE facts = KernelOpenFacts(hostPath, noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    if (facts != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        bool disk = GetFileType(facts) == FILE_TYPE_DISK;
        bool known = disk && GetFileInformationByHandle(facts, &info);
        DWORD failure = GetLastError();
        // A link is followed to the file it names (a link in a folder above
        // it needs nothing: the path reaches the file through it).
        std::wstring wide = KernelWide(hostPath);
        // The handle was opened through the link and cannot show it; attributes asked by path are
        // those of the link itself.
        DWORD own = GetFileAttributesW(wide.c_str());
        if (known && !noFollow && own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
            constexpr DWORD kRoom = MAX_PATH + 8;
            wchar_t real[kRoom];
            DWORD n = GetFinalPathNameByHandleW(facts, real, kRoom, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            // When the buffer is too small, the call returns the room it needs instead of the
            // length written, so `n` at or above kRoom means nothing usable is in `real`.
            int problem = n == 0 ? KernelErrno(GetLastError()) : n >= kRoom ? ENAMETOOLONG : 0;
            std::wstring finalPath(real, problem ? 0 : n);
            // The UNC form is tested first because it also begins with the shorter prefix.
            // "\\?\UNC\server\share\f" becomes "\\server\share\f", and "\\?\C:\d\f" becomes
            // "C:\d\f".
            if (finalPath.rfind(L"\\\\?\\UNC\\", 0) == 0)
                finalPath.replace(0, 8, L"\\\\");  // a network share: \\server\share\...
            else if (finalPath.rfind(L"\\\\?\\", 0) == 0)
                finalPath.erase(0, 4);
            std::string utf8 = problem ? std::string() : KernelUtf8(finalPath);
            if (utf8.empty()) {
                CloseHandle(facts);
                *error = problem ? problem : EILSEQ;
                return PlatformReplaceCreateFailed;
            }
            r->target = utf8;
        }
        CloseHandle(facts);
        if (!disk) {
            *error = ENODEV;
            return PlatformReplaceRefused;
        }
        if (!known) {
            *error = KernelErrno(failure);
            return PlatformReplaceCreateFailed;
        }
        if (noFollow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            r->replacesLink = true;  // the link itself is replaced, as a missing file would be made
        } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            *error = EISDIR;
            return PlatformReplaceRefused;
        } else if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            *error = EACCES;
            return PlatformReplaceRefused;
        } else {
            // Decides two later steps: Close carries over the attributes in `mode`, and Place may
            // replace what is at the target.
            r->exists = true;
            r->mode = info.dwFileAttributes;
        }
    } else {
        DWORD why = GetLastError();
        // Only a missing name can become a new file. A missing folder gives ERROR_PATH_NOT_FOUND
        // and ends here.
        if (why != ERROR_FILE_NOT_FOUND) {
            // A link whose file is gone opens as missing too; tell it apart.
            *error = KernelErrno(why);
            return PlatformReplaceCreateFailed;
        }
        // If the path itself opens now, a link is there and its file is not. If this fails too,
        // the name is taken as free and `exists` stays false.
        HANDLE link = KernelOpenFacts(hostPath, FILE_FLAG_OPEN_REPARSE_POINT);
        if (link != INVALID_HANDLE_VALUE) {
            CloseHandle(link);
            *error = ENOENT;
            return PlatformReplaceRefused;
        }
    }
    return KernelOpenTemporaryBeside(r, error);
}

PlatformReplaceResult PlatformReplaceClose(PlatformReplacement* r, int* error) {
    int scratch = 0;
    if (!error) error = &scratch;
    // A second Close lands here too: it fails with EBADF and removes the temporary, so Close is
    // called once for each Begin.
    if (r->fd < 0) {
        *error = EBADF;
        PlatformReplaceAbandon(r);
        return PlatformReplaceWriteFailed;
    }
    HANDLE file = (HANDLE)_get_osfhandle(r->fd);
    bool ok = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    int failure = ok ? 0 : KernelErrno(GetLastError());
    // The descriptor is closed even after a failed flush, but the flush's error is the one kept.
    if (_close(r->fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    // Cleared at once so that Abandon below does not close a number that may already belong to
    // another file.
    r->fd = -1;
    // The target's attributes (a new file's plain ones), not the hidden
    // temporary's: the file keeps them when it takes the target's place.
    DWORD attributes = r->exists ? r->mode & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
                                 : 0;
    // A result of 0 is passed as FILE_ATTRIBUTE_NORMAL, which is valid only alone and clears the
    // hidden attribute. A target with archive and compressed (0x820) passes on only archive
    // (0x20).
    if (ok &&
        !SetFileAttributesW(KernelWide(r->temporary).c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL)) {
        ok = false;
        failure = KernelErrno(GetLastError());
    }
    if (ok) return PlatformReplaced;
    *error = failure;
    PlatformReplaceAbandon(r);
    return PlatformReplaceWriteFailed;
}

PlatformReplaceResult PlatformReplacePlace(PlatformReplacement* r, int* error) {
    int scratch = 0;
    if (!error) error = &scratch;
    // An empty name counts as placed, so a repeated call does nothing. It is also empty after an
    // Abandon, so a caller has to stop at the first step that fails.
    if (r->temporary.empty()) return PlatformReplaced;
    // A target that was not there is made, never put over a file that came since.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (r->exists || r->replacesLink ? MOVEFILE_REPLACE_EXISTING : 0);
    // Close must come before this, as the temporary is held without sharing and cannot be moved
    // while open. For a new file the move fails if the name has been taken meanwhile, and that
    // file stays.
    if (!MoveFileExW(KernelWide(r->temporary).c_str(), KernelWide(r->target).c_str(), flags)) {
        *error = KernelErrno(GetLastError());
        PlatformReplaceAbandon(r);
        return PlatformReplaceRenameFailed;
    }
    PlatformTemporaryEnd(r->temporary, false);
    r->temporary.clear();
    return PlatformReplaced;
}

// Closes before deleting, since an open temporary cannot be deleted. Both fields are reset, so
// calling it again, or after Place, does nothing.
void PlatformReplaceAbandon(PlatformReplacement* r) {
    if (r->fd >= 0) _close(r->fd);
    r->fd = -1;
    if (!r->temporary.empty()) PlatformTemporaryEnd(r->temporary, true);
    r->temporary.clear();
}

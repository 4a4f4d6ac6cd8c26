// Host files replaced in one step, and the temporary files that do it. Paths
// here are the file system's own (UTF-8), as PlatformPathOnDisk gives them.
//
// Built for Windows (kernel_replace_windows.cpp) the same calls make the
// temporary with CreateFileW beside the target, flush it with
// FlushFileBuffers and move it over the target with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). There a read-only
// file is one with FILE_ATTRIBUTE_READONLY, a target keeps its attributes
// (the folder's permissions apply to the new file), a link is a reparse
// point, no stream is written into (PlatformReplaceIntoStreams refuses a
// device as it would be refused without it), and a patched copy holds its
// holes as data. What only the Linux build has is marked so below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// How a replacement may treat what is at its path (bits for `how`).
enum PlatformReplaceHow : unsigned {
    // A FIFO or a character device (a pipe, a terminal, /dev/null) is written
    // straight into, as a tool writes its output; the write cannot then be
    // undone. Without it they are refused.
    PlatformReplaceIntoStreams = 1,
    // A link at the path is replaced itself, never followed: for a folder
    // where a planted link must not lead the write elsewhere.
    PlatformReplaceNoFollow = 2,
};

// How a replacement went.
enum PlatformReplaceResult {
    PlatformReplaced = 0,
    PlatformReplaceRefused,       // the target is no file the system would write (see below)
    PlatformReplaceCreateFailed,  // no temporary file could be made beside the target
    PlatformReplaceWriteFailed,   // the bytes could not all be written and flushed
    PlatformReplaceRenameFailed,  // the temporary file could not take the target's place
};

// Replaces the file at `hostPath` with `size` bytes in one step: the bytes go
// to a temporary file in the same folder, which is flushed to disk and then
// renamed over the target. Only a plain file the process may write is
// replaced, as the system would write only such a file: a read-only file
// (EACCES; for root, a file with no write bit at all), a folder (EISDIR),
// a FIFO, device or socket (ENODEV) and a link that leads nowhere (ENOENT)
// are refused before anything is made. A link to a plain file is followed,
// so the file it names is replaced, not the link. On any failure the
// temporary file is removed and the target is exactly as it was; `error`
// (when given) receives the errno of the failure. An existing target keeps
// its permission bits (and its owner where the process may set it); a new
// file gets the permissions the process's umask allows. An existing file in
// a folder the process may not write (no temporary can be made there) is
// written in place instead, bytes first and then its length, as the system
// writes a file; only that write failing half-way can leave it changed.
PlatformReplaceResult PlatformReplaceFile(const std::string& hostPath, const void* data, size_t size, int* error,
                                          unsigned how = 0);

// Replaces the existing file at `hostPath` with a copy of itself in which
// the `size` bytes at `offset` are `data`, in one step, with the refusals,
// temporary file and permissions of PlatformReplaceFile. The copy has the
// file's shape: its length, and holes where it has holes (only the parts
// that hold data are copied, so a sparse file stays sparse and the copy
// costs what the file holds, not its length). Bytes past the file's end are
// not written: the patch is cut there. In a folder that allows no temporary
// file, only the patch's bytes are written over the file where they lie.
PlatformReplaceResult PlatformPatchFile(const std::string& hostPath, int64_t offset, const void* data, size_t size,
                                        int* error);

// A replacement written in steps (a recording): Begin checks the target as
// PlatformReplaceFile does and opens the temporary beside it; the caller
// writes to `fd`; Close gives the temporary the target's permissions and
// owner, flushes and closes it; Place renames it over the target. A failed
// step removes the temporary, as Abandon does at any point. The target is
// untouched until Place.
struct PlatformReplacement {
    std::string path;       // as named
    std::string target;     // the file replaced: the path, or the file its link leads to
    std::string folder;     // the target's, where the temporary lives
    std::string temporary;  // empty once placed or removed
    int fd = -1;            // open on the temporary (or the stream) from Begin to Close
    bool stream = false;    // written straight into a FIFO or device: nothing to place
    bool replacesLink = false;
    bool exists = false;  // the target was there, with these:
    unsigned mode = 0;    // permission bits; on Windows its file attributes
    unsigned owner = 0, group = 0;
};
PlatformReplaceResult PlatformReplaceBegin(const std::string& hostPath, PlatformReplacement* r, int* error,
                                           unsigned how = 0);
PlatformReplaceResult PlatformReplaceClose(PlatformReplacement* r, int* error);
PlatformReplaceResult PlatformReplacePlace(PlatformReplacement* r, int* error);
void PlatformReplaceAbandon(PlatformReplacement* r);

// A line for a person about a failed replacement of `hostPath`.
std::string PlatformReplaceText(const std::string& hostPath, PlatformReplaceResult result, int error);

// Makes a temporary file for `name` in `folder`, exclusively (O_EXCL, so a
// planted link cannot redirect it), private (0600) and hidden:
// ".NAME.tmp-PID-XXXXXX". The one kind of temporary file of the system: the
// descriptor holds a lock on it for as long as it is open, and until
// PlatformTemporaryEnd a catchable signal that ends the process removes it
// first (platform/desktop/platform_signals.h). Temporaries of the same name
// that no process holds (left by a kill that cannot be caught) are removed
// on the way. Returns the open descriptor and the path, or -1 with errno set.
// On Windows: CREATE_NEW, hidden, and held open without sharing, so only a
// temporary whose writer is gone can be deleted; there are no signals.
int PlatformTemporaryOpen(const std::string& folder, const std::string& name, std::string* path);
// The temporary is no longer the process's to clean up: it took its place,
// or it is removed now (`remove`).
void PlatformTemporaryEnd(const std::string& path, bool remove);

#ifndef _WIN32
// Places several closed replacements as one: if any cannot take its place,
// those already placed are put back (an existing target is exchanged with
// its temporary, so the old file waits under the temporary's name until
// all are in), every temporary is removed, and *failed (when given) names
// the one that failed. On a file system that cannot exchange two names, a
// target placed by a plain rename cannot be put back.
PlatformReplaceResult PlatformReplacePlaceAll(PlatformReplacement* const* list, size_t count, int* error,
                                              size_t* failed);
// The temporary is complete and about to take its place (where a test's
// signal is raised).
void PlatformTemporaryCommitPoint(void);
#endif

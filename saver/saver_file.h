// Whole-file reading and replacing for the saver's own files (the settings
// file, the pattern archive, the picture), named by the system's paths.
//
// The system's paths are CP932 text with '\' as separator, as on the
// Windows the saver was made for; they find their files on disk by the
// layer's rules (platform/kernel/kernel_file.h): '\' becomes '/', a component that
// does not exist under its exact name is matched without case ("Lanterna.dar"
// finds LANTERNA.DAR), and a bare name is sought in the current directory,
// the Windows directory and the program's directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The path on disk for a system path. With `creating` the last component may
// be missing (a file about to be made); false when the path leads nowhere.
bool SaverHostPath(const char* path, bool creating, std::string* hostPath);

// Opens the file at a system path for buffered reading as bytes, through
// PlatformOpenRead; null when it does not open or is not a plain file. On
// success `length` (when given) receives its length in bytes.
FILE* SaverOpenReadHost(const std::string& hostPath, int64_t* length);
inline FILE* SaverOpenRead(const char* path, int64_t* length) {
    std::string hostPath;
    if (!SaverHostPath(path, false, &hostPath)) return nullptr;
    return SaverOpenReadHost(hostPath, length);
}

// The Windows directory (CP932, no trailing separator) asked for with a
// buffer of `limit` bytes; false when it cannot be had or does not fit.
bool SaverWindowsDirectory(char* buffer, unsigned limit);

// True when the file at `hostPath` is reached without a link, or through a
// link to a file in the folder where the link lies that belongs to the
// link's owner: a link planted in a shared folder must not aim a rewrite at
// somebody else's file (PlatformLinkStaysHome).
bool SaverLinkStaysHome(const std::string& hostPath);

// The full path of the current directory in the system's code page
// (GetCurrentDirectoryA), zeroed out to `limit` bytes; empty when it does not
// fit or cannot be written in it.
void SaverCurrentDirectory(char* buffer, unsigned limit);

// How a replacement went.
enum SaverReplaceResult {
    SaverReplaced = 0,
    SaverReplaceRefused,       // no plain file the system would write: read-only, special, a link to nothing
    SaverReplaceCreateFailed,  // no temporary file could be made beside the target
    SaverReplaceWriteFailed,   // the bytes could not all be written and flushed
    SaverReplaceRenameFailed,  // the temporary file could not take the target's place
};

// Replaces the file at `hostPath` with `size` bytes in one step, as
// PlatformReplaceFile does (platform/kernel/kernel_replace.h): only a plain
// file the process may write, through a temporary file beside it that is
// flushed and renamed over it; on failure the target is exactly as it was
// and no temporary file is left.
SaverReplaceResult SaverReplaceFile(const std::string& hostPath, const void* data, size_t size);

// Replaces the file at `hostPath` with a copy of itself whose `size` bytes
// at `offset` are `data` (cut at its end), as PlatformPatchFile does: the
// copy keeps the file's length and holes, and a failure leaves it as it was.
SaverReplaceResult SaverPatchFile(const std::string& hostPath, int64_t offset, const void* data, size_t size);

// How a path of the layer (CP932, '\' or '/', any case) finds its file on
// the Linux disk, and the one reader of a user's files. OpenFile uses this;
// so can code that reads files through the runtime's own streams.
//
// Built for Windows, the same calls stand on the system's own file calls
// (kernel_*_windows.cpp): host paths are UTF-8 there too, turned into the
// system's UTF-16 at each call, and failures are the same errno values.
// What only one build has is marked so below.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

// The UTF-8 path on disk for `path`: '\' becomes '/', each component that does
// not exist exactly is matched without regard to ASCII case, and a bare name
// is sought in the current directory, the Windows directory, then the
// program's directory. With `creating`, a missing last component is fine (a
// bare name then lands in the current directory). On failure returns false
// and sets *error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_INVALID_NAME for a path that is not CP932). On Windows the path is in
// the system's ANSI code page (what GetWindowsDirectoryA and the file
// chooser give) and keeps its separators: the system finds its files itself,
// and only a bare name is sought in those three places.
bool PlatformPathOnDisk(const char* path, bool creating, std::string* onDisk, DWORD* error);
// The folder that holds the running program, UTF-8; "." when it cannot be told.
std::string PlatformProgramDirectory(void);

#ifndef _WIN32
// The Windows directory as a UTF-8 path on disk, without making it:
// $LANTERNA_WINDIR, else $XDG_DATA_HOME/lanterna, else the home folder's
// .local/share/lanterna. As the XDG base-directory rules say, a relative
// $XDG_DATA_HOME is ignored (it would make folders under whatever the
// current folder is); "" when there is no home folder either.
std::string PlatformWindowsDirectoryOnDisk(void);
// The home folder: $HOME when it is an absolute path, else the login's home
// when that is one; "" when neither is.
std::string PlatformHomeDirectory(void);
// The home folder when `folder` lies inside it and it does not exist: a
// missing home is never made (root could make any), so neither is anything
// in it. "" when `folder` may be made.
std::string PlatformMissingHomeOf(const std::string& folder);
#endif

// The one way a file named by a user is opened for reading (paths here are
// the file system's own, UTF-8). Without blocking: a FIFO would wait in
// open() for a writer before it could be told from a file. Only a plain
// file opens; a folder is refused with EISDIR and a FIFO, device or socket
// with ENODEV. Returns a blocking, close-on-exec descriptor and (when asked)
// the file's status, or -1 with errno set. On Windows: a descriptor of the C
// runtime over a handle that no child inherits, and a file whose length the
// runtime's stat cannot hold (2 GiB and more) is refused with EFBIG.
int PlatformOpenRead(const std::string& hostPath, struct stat* info);
// The same, as a buffered stream of bytes, with the file's length (when
// asked); null with errno set. Any length on both builds.
FILE* PlatformOpenReadStream(const std::string& hostPath, int64_t* length);
// The whole file at `hostPath`, through PlatformOpenRead. A file longer than
// `limit` bytes is refused with EFBIG before it is read. False with *error
// (an errno) set; `bytes` is then empty.
bool PlatformReadFile(const std::string& hostPath, std::vector<uint8_t>* bytes, int* error, size_t limit = SIZE_MAX);
// What a failed PlatformOpenRead or PlatformReadFile met, for a person:
// "not a plain file", "a folder, not a file", or the system's words.
std::string PlatformReadProblem(int error);

// Whether two paths name one file: the same device and inode (through
// links, hard links and other spellings), or, when neither exists yet, the
// same name in the same folder. On Windows: the same volume and file index,
// and a name compared without case.
bool PlatformSameFile(const std::string& a, const std::string& b);

// True when the file at `hostPath` is reached without a link, or through a
// link to a file in the folder where the link lies that belongs to the
// link's owner: a link planted in a shared folder must not aim a rewrite at
// somebody else's file. On Windows a reparse point (a symbolic link or a
// junction) is never taken.
bool PlatformLinkStaysHome(const std::string& hostPath);

// Reads up to `size` bytes, going on after interrupted and short reads until
// the end of the file; the count read, or -1 with errno set.
long long PlatformReadAll(int fd, void* data, size_t size);
// Writes all `size` bytes, going on after interrupted and short writes;
// false with errno set (ENOSPC when the file takes no more).
bool PlatformWriteAll(int fd, const void* data, size_t size);

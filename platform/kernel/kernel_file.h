// How a path of the layer (CP932, '\' or '/', any case) finds its file on
// the Linux disk. OpenFile uses this; so can code that reads files through
// the runtime's own streams.
#pragma once
#include <cstdio>
#include <string>

#include "platform/win32/win32_types.h"

// The UTF-8 path on disk for `path`: '\' becomes '/', each component that does
// not exist exactly is matched without regard to ASCII case, and a bare name
// is sought in the current directory, the Windows directory, then the
// program's directory. With `creating`, a missing last component is fine (a
// bare name then lands in the current directory). On failure returns false
// and sets *error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_INVALID_NAME for a path that is not CP932).
bool PlatformPathOnDisk(const char* path, bool creating, std::string* onDisk, DWORD* error);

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
// The folder that holds the running program (from /proc/self/exe), UTF-8;
// "." when it cannot be told.
std::string PlatformProgramDirectory(void);

// fopen with the layer's path rules: modes starting with 'r' need the file,
// others may create it. Null on failure, with SetLastError.
FILE* PlatformOpenStream(const char* path, const char* mode);

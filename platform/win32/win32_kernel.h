// Kernel calls of the Win32-like layer: global memory, files, modules,
// resources, the named mutex, version, clock and the Windows directory.
// Text arguments are CP932 (Shift-JIS) bytes, as on a Japanese Windows.
#pragma once
#include "platform/win32/win32_types.h"

#ifndef _WIN32
#include <cstdarg>

// Global memory. Blocks are 8-aligned; a fixed block's handle locks to its own
// address, so GlobalHandle(GlobalLock(h)) == h.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalHandle(const void* address);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success, the handle on failure
// Without GMEM_MOVEABLE the block may only change size where it stands (it
// can grow into its slack, up to the next multiple of 16 bytes); a block that
// cannot grow in place gives null and stays as it was.
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags);
size_t GlobalSize(HGLOBAL block);

// Files. Paths: '\' and '/' both separate; a component that does not exist
// exactly is matched case-insensitively; CP932 names map to UTF-8 on disk.
// A bare name is sought in the current directory, the Windows directory,
// then the program's directory.
#define OFS_MAXPATHNAME 128
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    char szPathName[OFS_MAXPATHNAME];
};
#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_CREATE 0x1000
#define OF_EXIST 0x4000
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
HFILE OpenFile(const char* path, OFSTRUCT* info, UINT style);
LONG _llseek(HFILE file, LONG offset, int origin);
long _hread(HFILE file, void* buffer, long bytes);
long _hwrite(HFILE file, const void* buffer, long bytes);
HFILE _lclose(HFILE file);

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_SHARING_VIOLATION 32
#define ERROR_ALREADY_EXISTS 183
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_GEN_FAILURE 31
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_NAME 123
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_NOT_LOCKED 158
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_NOT_OWNER 288
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
DWORD GetLastError(void);
void SetLastError(DWORD code);

// Formatted printing into a buffer of at most 1024 bytes: %d %i %u %x %X %c
// %s %ld %lu %lx with flags '-', '0', width and precision, as the system uses.
// 'l' means a 32-bit LONG, as on Windows. A null %s prints "(null)"; an
// unknown conversion character is copied. Returns the length written.
int wsprintfA(char* out, const char* format, ...);
int wvsprintfA(char* out, const char* format, va_list args);

// Whether `b` is the first byte of a double-byte character in the code page (CP932).
BOOL IsDBCSLeadByte(BYTE b);

// Version: low byte major, next byte minor, bit 31 set for the non-NT line.
DWORD GetVersion(void);
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000
UINT SetErrorMode(UINT mode);

// Modules: the built-in ones are "GDI32", "DDRAW.DLL", "WING32.DLL" (only when
// the layer is told it exists) and "COMCTL32"; names match without case and
// without ".DLL". GetProcAddress takes a name or an ordinal (MAKEINTRESOURCEA).
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleA(const char* name);  // null name: the program itself

// Resources: compiled-in packed tables (see platform/platform_resources.h).
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_RCDATA MAKEINTRESOURCEA(10)
HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL loaded);  // read-only memory
BOOL FreeResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Synchronisation: a named mutex is a real lock across the user's processes,
// owned recursively within one. Asking for initial ownership of a mutex that
// already existed waits for it and grants it (GetLastError still gives
// ERROR_ALREADY_EXISTS); Windows would hand back the handle unowned.
#define WAIT_OBJECT_0 0
#define WAIT_TIMEOUT 258
#define WAIT_FAILED 0xFFFFFFFF
#define INFINITE 0xFFFFFFFF
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE mutex);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
HANDLE GetCurrentProcess(void);  // the pseudo-handle (HANDLE)-1
BOOL CloseHandle(HANDLE object);

// The Windows directory: $LANTERNA_WINDIR, else $XDG_DATA_HOME/lanterna
// (~/.local/share/lanterna), as a CP932 path without a trailing separator.
UINT GetWindowsDirectoryA(char* buffer, UINT size);
// The current directory as the file system spells it, in CP932: the count
// of bytes copied, the size needed (terminator included) when `size` is too
// small, or 0 when CP932 cannot spell it (ERROR_INVALID_NAME).
DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
DWORD GetTickCount(void);
#endif

// Inside the kernel part of the layer only: what its files share.
#pragma once
#include <string>

#include "platform/kernel/kernel_replace.h"
#include "platform/win32/win32_types.h"

// Each kernel area puts its knobs back here; PlatformReset calls them all.
void KernelMemoryReset(void);
void KernelModuleReset(void);
void KernelSystemReset(void);
void KernelReplaceReset(void);

// The Windows directory as a UTF-8 path on disk, made if missing.
std::string KernelWindowsDirectory(void);
// The Windows directory as the layer's programs see it, in CP932. A folder
// whose name CP932 cannot spell exactly (or that holds a '\', which the layer
// reads as a separator) is shown as the stand-in, and false is returned:
// the path layer then maps the stand-in back to the folder.
constexpr char kKernelWindowsStandIn[] = "C:\\WINDOWS";
bool KernelWindowsDirectoryShown(const std::string& utf8, std::string* cp932);

// The program's own module: GetModuleHandleA(null).
HMODULE KernelProgramModule(void);
// The module a handle names (null for the program), or false.
bool KernelModuleKnown(HMODULE module);

// Each system's side of a whole-file replacement (kernel_replace.cpp,
// kernel_replace_windows.cpp) under the one order of steps in
// kernel_replace_whole.cpp. For an existing target whose folder takes no
// temporary: the bytes written where it stands, bytes first, then the
// length, then the flush; or only a patch's bytes, cut at the file's end.
PlatformReplaceResult KernelWriteInPlace(const std::string& target, const void* data, size_t size, int* error);
PlatformReplaceResult KernelPatchInPlace(const std::string& target, int64_t offset, const void* data, size_t size,
                                         int* error);
// The target's bytes (and, where the system keeps them, its holes) copied
// into the open temporary `fd`, the patch written over them; false with
// errno set.
bool KernelFillPatched(int fd, const std::string& target, int64_t offset, const void* data, size_t size);
// PlatformReplaced when a file is there to patch; else the refusal (nothing
// there) or the failure, with *error set.
PlatformReplaceResult KernelPatchTarget(const std::string& hostPath, int* error);
// The folder of a host path ("/", or "C:\" on Windows, for a file at the
// root; "." for a bare name) and its last component.
std::string KernelSplitPath(const std::string& path, std::string* name);
// Begin's last step: r->folder set from r->target and the temporary opened
// there; PlatformReplaceCreateFailed with *error set when it cannot be.
PlatformReplaceResult KernelOpenTemporaryBeside(PlatformReplacement* r, int* error);

#ifdef _WIN32
// The Windows build's file calls: a UTF-8 host path as the system's UTF-16
// and back ("" for text that does not convert), and a system error as the
// errno value both builds report.
std::wstring KernelWide(const std::string& utf8);
std::string KernelUtf8(const std::wstring& wide);
int KernelErrno(DWORD error);
// The handle of an existing file, directory or device at `hostPath` opened
// for nothing but its facts (every sharing allowed); `options` adds
// FILE_FLAG_OPEN_REPARSE_POINT where a link itself is meant.
HANDLE KernelOpenFacts(const std::string& hostPath, DWORD options);
#endif

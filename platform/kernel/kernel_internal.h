// Inside the kernel part of the layer only: what its files share.
#pragma once
#include <string>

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

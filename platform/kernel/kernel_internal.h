// Inside the kernel part of the layer only: what its files share.
#pragma once
#include <string>

#include "platform/win32/win32_types.h"

// Each kernel area puts its knobs back here; PlatformReset calls them all.
void KernelMemoryReset(void);
void KernelModuleReset(void);
void KernelSystemReset(void);

// The Windows directory as a UTF-8 path on disk, made if missing.
std::string KernelWindowsDirectory(void);

// The program's own module: GetModuleHandleA(null).
HMODULE KernelProgramModule(void);
// The module a handle names (null for the program), or false.
bool KernelModuleKnown(HMODULE module);

// Packed resources compiled into a program: a read-only table per module,
// found with FindResourceA and read with LoadResource/LockResource.
#pragma once
#include "platform/win32/win32_types.h"

struct PlatformResource {
    const char* type;   // MAKEINTRESOURCEA(id) (RT_BITMAP, RT_RCDATA...) or a name
    const char* name;   // MAKEINTRESOURCEA(id) or a name
    const void* bytes;  // for RT_BITMAP: a BITMAPINFOHEADER, colours, pixels (a .bmp without its file header)
    DWORD size;
};

// Makes `table` the resources of `module` (null: the program, as
// GetModuleHandleA(null)); tables registered before stay, searched after.
// The bytes are copied into memory that is then made read-only, so a write
// through LockResource crashes instead of corrupting anything.
// False (with SetLastError) when the memory could not be had.
bool PlatformRegisterResources(HMODULE module, const PlatformResource* table, int count);

// The built-in modules and how an area of the layer adds its exports.
//
// The table in kernel_module.cpp names every export the system looks up
// (GDI32 CreateDIBSection, DDRAW.DLL DirectDrawCreate, the five WinG calls,
// COMCTL32 ordinal 17, "InitCommonControls") and points at the area's
// function by its name, so the linker brings that area in; an area needs to
// do nothing to export those.
// PlatformRegisterExport adds or replaces an export at run time (a test's
// double; an area with more to offer). PlatformReset gives the built-in
// exports their own functions back and keeps the added ones.
#pragma once
#include "platform/win32/win32_types.h"

// `module` is matched without case and without ".DLL"; `name` may be null
// for an export by ordinal only; `ordinal` 0 for an export by name only.
void PlatformRegisterExport(const char* module, const char* name, int ordinal, FARPROC proc);

// COMCTL32's initialisation (ordinal 17): makes the common control classes,
// the trackbar among them. Defined by the dialog area.
void InitCommonControls(void);

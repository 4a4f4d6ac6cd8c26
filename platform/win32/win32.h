// The whole Win32-like layer, for code that uses several of its areas.
#pragma once
#include "platform/win32/win32_types.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_user.h"
#include "platform/win32/win32_gdi.h"
#include "platform/win32/win32_ddraw.h"
#include "platform/win32/win32_wing.h"

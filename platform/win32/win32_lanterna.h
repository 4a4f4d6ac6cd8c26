// The names our code uses beside the system's own: none of them is in the
// system's headers, so both builds take them from here.
#pragma once
#include <cstdint>

#include "platform/win32/win32_ddraw.h"
#include "platform/win32/win32_types.h"

// A LOGPALETTE with room for all 256 entries.
struct LOGPALETTE256 {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[256];
};

// DirectDrawCreate, as GetProcAddress gives it.
typedef decltype(&DirectDrawCreate) DirectDrawCreateProc;

// InitCommonControls, exported by COMCTL32 as ordinal 17.
typedef void(WINAPI* InitCommonControlsProc)(void);

// A dialog template is this layer's own in-memory form, stored as resource
// type RT_DIALOG: a header and its items in template order. Positions and
// sizes are dialog units (a quarter of the font's average character width
// across, an eighth of its height down). Texts are CP932.
struct DialogItemTemplate {
    DWORD style;  // WS_CHILD | WS_VISIBLE | the class's own styles
    DWORD exStyle;
    short x, y, cx, cy;
    WORD id;                // 0xFFFF: no id (static texts, group boxes)
    const char* className;  // "BUTTON", "EDIT", "STATIC", TRACKBAR_CLASSA
    const char* text;       // null: none
};
struct DialogTemplate {
    DWORD style;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT ...
    DWORD exStyle;
    short x, y, cx, cy;
    const char* caption;
    WORD pointSize;        // with DS_SETFONT
    const char* faceName;  // with DS_SETFONT
    WORD itemCount;
    const DialogItemTemplate* items;
};

// The time in seconds: the runtime's time(), or the headless host's virtual
// clock.
int64_t PlatformTimeSeconds(void);

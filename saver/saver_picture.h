// The background picture: its colours go into the pattern archive's colour
// table on disk, its pixels into pattern 1, and its shapes into the snow mask.
#pragma once
#include "platform/win32/win32_types.h"

// Reads the picture's colour table (setting picturePath) into
// saverState.pictureColours and colourCount, then rewrites the archive
// "Lanterna.dar" with them as its colours 32 to 255. True on success; false
// after showing a "Lanterna:Error" box owned by `window`.
BOOL LoadPicturePalette(HWND window);
// Writes the picture's pixels, raised by 32 colour places, into pattern 1 and
// builds saverState.snowMask (1 where the picture is not black). Needs
// LoadPicturePalette to have succeeded. True on success; false after a box.
BOOL LoadPicture(HWND window);

// The screen-saver library's part of PlatformReset: its run's state and the
// globals the library shares with the saver, back to the start.
#pragma once

void ScrnsaveReset(void);

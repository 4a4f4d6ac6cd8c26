// The saver's program-level hooks around its window procedure.
#pragma once
#include "settings/settings.h"

// Opens the one display object without a window, as at program start, and
// arranges for it to be closed at program exit. Called once by the program's
// entry before the screen-saver library runs; later calls do nothing.
void SaverProgramStart(void);

// Called after every drawn frame, once the frame and its frame-rate text are
// on the window (the recorder takes its pictures here). Null: none.
typedef void (*SaverFrameObserver)(void* context);
void SaverSetFrameObserver(SaverFrameObserver observer, void* context);

// Settings from the command line, laid over the settings file's record at
// every start-up (never written). Null: none. The record is copied.
void SaverSetSettingsOverride(const SettingsOverride* override);

// True when the last start-up failed (its message was shown and the run
// ended); false after a start-up that completed, or before any.
bool SaverStartUpFailed(void);

// Music plays once for a display: xscreensaver starts one saver for each
// monitor, and a tune from each, a moment apart, is a din. The first saver on
// a display owns the music for as long as it runs (a named mutex, which is a
// lock among the user's processes); the others run without it.
#pragma once
#include "settings/settings.h"

// Takes the music of this display for the rest of the process when nobody
// has it; otherwise turns the music off in *override. True when this process
// plays (or may play) music.
bool ProgramClaimMusic(SettingsOverride* override);

// The saver's one process-wide state, and the one random generator that the
// whole program draws from.
#pragma once
#include <cstdint>
#include "lumen/lumen.h"
#include "pattern/pattern.h"
#include "saver/saver_snow.h"
#include "settings/settings.h"

// Everything starts at zero. The saver owns the flakes, the mask and the
// picture's colours from start-up to clean-up.
struct SaverState {
    LumenDisplay display;            // the one display object
    int32_t frameCounter;            // frames drawn; 100 after a failed start-up
    int32_t flakeCount;              // snowAmount * 4 + 20
    Flake* flakes;                   // flakeCount records
    uint8_t* snowMask;               // 640 x 480 cells, row 0 at the top, 0 free
    RGBQUAD* pictureColours;         // 256 entries: the picture's colours, the rest black
    int32_t colourCount;             // colours read from the picture, 1 to 256
    PatternCanvas backgroundCanvas;  // the view of pattern 1
    uint8_t musicOpened;             // KBGMOpen succeeded
    uint8_t musicLoaded;             // KBGMLoadFile succeeded
    int32_t musicHandle;             // filled by KBGMLoadFile
    uint32_t lastDrawTick;           // tick of the last drawn frame; 0 = none yet
    uint32_t fpsWindowStart;         // start of the current frame-rate window
    int32_t fpsFrames;               // frames in the current window
    int32_t fpsValue;                // last frames per second
    char textBuffer[256];            // scratch text
    uint8_t cleanedUp;               // the clean-up has run
    char currentDirectory[260];      // full path of the current directory at start-up
    SaverSettings settings;          // the settings in force
    uint32_t randomState;            // the random generator's state
};

// The one instance. Inline, so every part of the saver and its tests share it
// without a separate definition.
inline SaverState saverState{};

// What this program keeps beside the record above: the run's own
// bookkeeping (saver_proc.cpp) and the dialog's (settings_dialog.cpp).
// Everything starts at zero.
struct SaverProgramState {
    bool running;                          // start-up ran to its end and the clean-up has not run
    bool startUpFailed;                    // the last start-up failed
    void (*frameObserver)(void* context);  // told after each frame drawn
    void* frameObserverContext;
    bool haveSettingsOverride;  // settingsOverride applies over the settings file
    SettingsOverride settingsOverride;
    InitCommonControlsProc initCommonControls;  // imported from COMCTL32 by ordinal
    // The one file-name buffer of the open-file request, shared by both kinds
    // and kept between calls: the last chosen path is what is offered next.
    char chosenFile[256];
    char chosenTitle[256];
};
inline SaverProgramState saverProgram{};

// Both records back to their start (what a new process would have).
inline void SaverReset(void) {
    saverState = SaverState{};
    saverProgram = SaverProgramState{};
}

// The one random generator: state = state * 214013 + 2531011 (mod 2^32),
// result (state >> 16) & 0x7FFF, from 0 to 32767. Seeded once at start-up.
inline void SeedRandom(uint32_t seed) { saverState.randomState = seed; }
inline int DrawRandom(void) {
    saverState.randomState = saverState.randomState * 214013u + 2531011u;
    return (int)((saverState.randomState >> 16) & 0x7FFF);
}

// The configuration dialog: template 2003 and its dialog procedure, which
// works on saverState.settings and writes the settings file on OK.
#pragma once
#include "platform/win32/win32_lanterna.h"
#include "platform/win32/win32_user.h"

// Control ids of template 2003.
enum SettingsControl {
    kIdOk = 1,
    kIdCancel = 2,
    kIdDefaults = 1000,
    kIdPlayMusic = 1001,
    kIdMidiPath = 1002,
    kIdBrowseMidi = 1003,
    kIdPicturePath = 1004,
    kIdBrowsePicture = 1005,
    kIdSnowAmount = 1006,
    kIdFallSpeed = 1007,
    kIdDrawWait = 1008,
    kIdVersion = 1012,
    kIdMusicNote = 1013,
    kIdShowFrameRate = 1015,
    kIdNoDrawWait = 1017,
    kIdAccumulation = 1018,
};

// ScreenSaverConfigureDialog and RegisterDialogClasses are declared by the
// screen-saver library (win32_scrnsave.h).
void FillDialog(HWND dialog);
void ReadDialog(HWND dialog);
// True when a file was chosen; its path is then in saverState.textBuffer.
// kind 1: the background picture; any other: the MIDI file.
bool ChooseFile(HWND owner, int kind);

// What the program's loader does for the settings at start: template 2003
// becomes a resource of the program, and the import of COMCTL32 ordinal 17
// is bound, which loads COMCTL32. Safe to call again (after a reset).
void SettingsProgramLoad(void);
// The kept file name back to empty, as in a new run of the program (tests).
void SettingsForgetChosenFile(void);
const DialogTemplate* SettingsDialogTemplate(void);
bool SettingsRegisterResources(void);

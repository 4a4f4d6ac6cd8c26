// The saver's settings: one fixed-layout record, the same bytes in memory and
// in the settings file "\Lanterna.ini" of the Windows directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/win32/win32_types.h"

// 644 bytes, little-endian, no packing needed: every field sits at its natural
// alignment. The layout is the file's, so it must never move.
struct SaverSettings {
    float programVersion;   // 1.6 (bytes CD CC CC 3F), set when writing
    uint8_t playMusic;      // 1: play the MIDI file
    uint8_t padding0[3];    // written as 0
    int32_t snowAmount;     // 0 to 100
    char formatVersion[5];  // "0801" and a zero byte, set when writing
    char midiPath[256];     // zero-terminated
    uint8_t showFrameRate;  // 1: show the frame rate
    uint8_t reserved0[64];  // written as 0, ignored when read
    char picturePath[256];  // zero-terminated
    uint8_t reserved1[37];  // written as 0, ignored when read
    uint8_t padding1;       // written as 0
    int32_t fallSpeed;      // 0 to 100
    uint32_t drawWait;      // milliseconds between drawn frames, 0 to 100
    int32_t accumulation;   // how readily snow settles, 0 to 100
};
static_assert(sizeof(SaverSettings) == 644);
static_assert(offsetof(SaverSettings, programVersion) == 0);
static_assert(offsetof(SaverSettings, playMusic) == 4);
static_assert(offsetof(SaverSettings, padding0) == 5);
static_assert(offsetof(SaverSettings, snowAmount) == 8);
static_assert(offsetof(SaverSettings, formatVersion) == 12);
static_assert(offsetof(SaverSettings, midiPath) == 17);
static_assert(offsetof(SaverSettings, showFrameRate) == 273);
static_assert(offsetof(SaverSettings, reserved0) == 274);
static_assert(offsetof(SaverSettings, picturePath) == 338);
static_assert(offsetof(SaverSettings, reserved1) == 594);
static_assert(offsetof(SaverSettings, padding1) == 631);
static_assert(offsetof(SaverSettings, fallSpeed) == 632);
static_assert(offsetof(SaverSettings, drawWait) == 636);
static_assert(offsetof(SaverSettings, accumulation) == 640);

// The settings file: an 82-byte text header (80 bytes of warning text, 0x1A,
// 0x00), then the record.
inline constexpr int kSettingsHeaderSize = 82;
inline constexpr int kSettingsFileSize = kSettingsHeaderSize + (int)sizeof(SaverSettings);  // 726
inline constexpr char kSettingsFormatVersion[5] = {'0', '8', '0', '1', '\0'};
inline constexpr float kSettingsProgramVersion = 1.6f;

// All three work on saverState.settings (saver/saver_state.h).
// Puts the defaults into the named fields (music on, amount 50, speed 50,
// wait 0, accumulation 75, frame rate off, the two paths in the Windows
// directory); every other byte is left as it is.
void SetDefaultSettings(void);
// True when the file was read and accepted. A missing file sets the defaults;
// a short file or another format version changes nothing. No message except
// System Error 10 (no Windows directory).
BOOL ReadSettings(HWND window);
// True when the whole file was written. The file is replaced in one step, so
// a failed write leaves the settings that were there. Errors 10, 11, 12 are
// shown in boxes owned by `window`.
BOOL WriteSettings(HWND window);

// Settings given on the command line: applied over the record right after the
// file is read, for this run only. Nothing writes them back: the saver never
// writes the file, and the dialog does not take them.
enum SettingsOverrideField : uint32_t {
    kOverrideSnowAmount = 1u << 0,
    kOverrideFallSpeed = 1u << 1,
    kOverrideAccumulation = 1u << 2,
    kOverrideDrawWait = 1u << 3,
    kOverrideShowFrameRate = 1u << 4,
    kOverridePlayMusic = 1u << 5,
    kOverrideMidiPath = 1u << 6,
    kOverridePicturePath = 1u << 7,
};
struct SettingsOverride {
    uint32_t fields;       // SettingsOverrideField bits: which values below are given
    SaverSettings values;  // only the named fields are read
};
// The dialog's ranges, which the command line is held to.
inline constexpr int kSettingsSliderMin = 0;
inline constexpr int kSettingsSliderMax = 100;
// Copies the given fields of `override` into `settings`; paths keep their zero byte.
void ApplySettingsOverride(const SettingsOverride* override, SaverSettings* settings);

// Input ends the saver only from its second frame on, and a drawing wait
// longer than the dialog's 100 ms (a hand-edited or damaged file: 0xFFFFFFFF
// is 49 days) holds that frame back: the wait is brought down to 100. True
// when it was changed.
bool ClampDrawWait(SaverSettings* settings);

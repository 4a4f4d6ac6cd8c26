// The settings file "\Lanterna.ini" in the Windows directory, 726 bytes:
//
//   offset  size  content
//        0    80  warning text (Shift-JIS): do not edit, close this file
//       80     1  0x1A, so a text viewer stops there
//       81     1  0x00
//       82   644  the SaverSettings record, byte for byte (settings/settings.h)
//
// The header is always written as above and never examined when read; the
// record is accepted only whole and only with format version "0801".
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_user.h"
#include "saver/saver_file.h"
#include "saver/saver_state.h"
#include "saver/saver_texts.h"
#include "settings/settings.h"
#include "settings/settings_texts.h"

static_assert(std::endian::native == std::endian::little, "the record is stored as it lies in memory");

namespace {

constexpr char kSettingsName[] = "\\Lanterna.ini";
constexpr char kMidiName[] = "\\LANTERNA.MID";
constexpr char kPictureName[] = "\\LANTERNA.BMP";
// The limits the Windows directory is asked for with: the defaults' paths and
// the settings file's own.
constexpr unsigned kDefaultsDirectoryLimit = 244;
constexpr unsigned kSettingsDirectoryLimit = 245;

enum SystemError { kNoWindowsDirectory = 10, kCannotCreate = 11, kShortWrite = 12 };

void ShowSystemError(HWND window, int code) {
    char text[sizeof kTextSystemError + 16];
    snprintf(text, sizeof text, kTextSystemError, code);
    MessageBoxA(window, text, kTextErrorCaption, MB_ICONWARNING);
}

// The settings file's system path; false without a Windows directory.
bool SettingsPath(std::string* path) {
    char directory[kSettingsDirectoryLimit];
    if (!SaverWindowsDirectory(directory, sizeof directory)) return false;
    *path = std::string(directory) + kSettingsName;
    return true;
}

// directory + name into a 256-byte path field, the rest of it zero. A path
// that would not fit with its terminator keeps only the name: a cut path
// would name some other file.
void SetDefaultPath(char (&field)[256], const char* directory, const char* name) {
    memset(field, 0, sizeof field);
    size_t length = strlen(directory);
    if (length + strlen(name) >= sizeof field) length = 0;
    memcpy(field, directory, length);
    memcpy(field + length, name, strlen(name));
}

void ClearReserved(SaverSettings* s) {
    memset(s->reserved0, 0, sizeof s->reserved0);
    memset(s->reserved1, 0, sizeof s->reserved1);
}

}  // namespace

void SetDefaultSettings(void) {
    SaverSettings& s = saverState.settings;
    char directory[kDefaultsDirectoryLimit];
    if (!SaverWindowsDirectory(directory, sizeof directory)) directory[0] = '\0';
    s.playMusic = 1;
    SetDefaultPath(s.midiPath, directory, kMidiName);
    SetDefaultPath(s.picturePath, directory, kPictureName);
    s.snowAmount = 50;
    s.fallSpeed = 50;
    s.drawWait = 0;
    s.accumulation = 75;
    s.showFrameRate = 0;
}

BOOL ReadSettings(HWND window) {
    std::string path;
    if (!SettingsPath(&path)) {
        ShowSystemError(window, kNoWindowsDirectory);
        return FALSE;
    }
    FILE* file = SaverOpenRead(path.c_str(), nullptr);
    if (!file) {
        SetDefaultSettings();
        ClearReserved(&saverState.settings);
        return FALSE;
    }
    char header[kSettingsHeaderSize];
    SaverSettings record;
    bool whole = fread(header, 1, sizeof header, file) == sizeof header &&
                 fread(&record, 1, sizeof record, file) == sizeof record;
    fclose(file);
    if (!whole) return FALSE;
    if (memcmp(record.formatVersion, kSettingsFormatVersion, sizeof kSettingsFormatVersion) != 0) return FALSE;
    // A path without its zero byte is its first 255 characters.
    record.midiPath[sizeof record.midiPath - 1] = '\0';
    record.picturePath[sizeof record.picturePath - 1] = '\0';
    saverState.settings = record;
    return TRUE;
}

BOOL WriteSettings(HWND window) {
    std::string path;
    if (!SettingsPath(&path)) {
        ShowSystemError(window, kNoWindowsDirectory);
        return FALSE;
    }
    std::string hostPath;
    if (!SaverHostPath(path.c_str(), true, &hostPath)) {
        ShowSystemError(window, kCannotCreate);
        return FALSE;
    }
    SaverSettings record = saverState.settings;
    record.programVersion = kSettingsProgramVersion;
    memcpy(record.formatVersion, kSettingsFormatVersion, sizeof kSettingsFormatVersion);
    memset(record.padding0, 0, sizeof record.padding0);
    record.padding1 = 0;
    ClearReserved(&record);

    unsigned char bytes[kSettingsFileSize];
    memcpy(bytes, kTextSettingsHeader, 80);
    bytes[80] = 0x1A;
    bytes[81] = 0x00;
    memcpy(bytes + kSettingsHeaderSize, &record, sizeof record);

    // The whole file goes to a temporary file that then takes the old one's
    // place, so a failed write never leaves the settings that were there
    // short or lost.
    SaverReplaceResult result = SaverReplaceFile(hostPath, bytes, sizeof bytes);
    if (result != SaverReplaceCreateFailed && result != SaverReplaceRefused) saverState.settings = record;
    switch (result) {
    case SaverReplaced:
        return TRUE;
    case SaverReplaceWriteFailed:
        ShowSystemError(window, kShortWrite);
        return FALSE;
    case SaverReplaceRefused:  // the system would not open it for writing
    case SaverReplaceCreateFailed:
    case SaverReplaceRenameFailed:
        break;
    }
    ShowSystemError(window, kCannotCreate);
    return FALSE;
}

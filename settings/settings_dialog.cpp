// The configuration dialog's procedure. It works directly on the settings
// record: every command reads the controls first (except the defaults
// button), and only OK writes the file.
#include <cstring>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_lanterna.h"
#include "platform/win32/win32_scrnsave.h"
#include "platform/win32/win32_user.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "saver/saver_texts.h"
#include "settings/settings_texts.h"

namespace {

// Where the chooser opens while nothing was chosen: the folder of the path
// the dialog holds for that kind (made afresh at each choice).
char initialFolder[256];

const int kTrackbars[] = {kIdSnowAmount, kIdFallSpeed, kIdDrawWait, kIdAccumulation};

bool Checked(HWND dialog, int id) { return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) != BST_UNCHECKED; }

void SetTrackbar(HWND dialog, int id, int position) {
    HWND trackbar = GetDlgItem(dialog, id);
    SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
    SendMessageA(trackbar, TBM_SETPOS, TRUE, position);
}

int Trackbar(HWND dialog, int id) { return (int)SendMessageA(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0); }

// An edit's text into a path field through textBuffer, at most 255
// characters, never ending in the first byte of a double-byte character.
void ReadPath(HWND dialog, int id, char* field) {
    char* text = saverState.textBuffer;
    GetDlgItemTextA(dialog, id, text, sizeof saverState.textBuffer);
    size_t length = 0;
    while (text[length]) {
        bool lead = IsDBCSLeadByte((BYTE)text[length]);
        if (lead && !text[length + 1]) break;  // its second byte did not fit the buffer
        size_t step = lead ? 2 : 1;
        if (length + step > 255) break;
        length += step;
    }
    memcpy(field, text, length);
    memset(field + length, 0, 256 - length);
}

void ShowPath(HWND dialog, int id, const char* field) {
    char path[256];
    memcpy(path, field, 255);
    path[255] = '\0';  // a field without a zero is its first 255 characters
    wsprintfA(saverState.textBuffer, "%s", path);
    SetDlgItemTextA(dialog, id, saverState.textBuffer);
}

void TakeChosen(char* field) {
    memcpy(field, saverState.textBuffer, 255);
    field[255] = '\0';
}

// Both typed paths fit their fields; else the user is told which does not.
bool PathsFit(HWND dialog) {
    struct Edit {
        int id;
        const char* tooLong;
    };
    const Edit edits[] = {{kIdMidiPath, kTextMidiPathTooLong}, {kIdPicturePath, kTextPicturePathTooLong}};
    for (const Edit& e : edits) {
        if (GetWindowTextLengthA(GetDlgItem(dialog, e.id)) <= 255) continue;
        MessageBoxA(dialog, e.tooLong, kTextErrorCaption, MB_ICONWARNING);
        return false;
    }
    return true;
}

BOOL Command(HWND dialog, WPARAM wParam) {
    SaverSettings& s = saverState.settings;
    switch (wParam) {  // the whole of wParam: a click only
    case kIdOk:
        if (!PathsFit(dialog)) return TRUE;  // the dialog stays open to mend it
        ReadDialog(dialog);
        WriteSettings(dialog);
        EndDialog(dialog, 1);
        return TRUE;
    case kIdCancel:
        EndDialog(dialog, 1);
        return TRUE;
    case kIdDefaults:
        SetDefaultSettings();
        FillDialog(dialog);
        return TRUE;
    case kIdPlayMusic:
        ReadDialog(dialog);
        s.playMusic = Checked(dialog, kIdPlayMusic) ? 1 : 0;
        FillDialog(dialog);
        return TRUE;
    case kIdBrowseMidi:
        ReadDialog(dialog);
        if (ChooseFile(dialog, 0)) {
            TakeChosen(s.midiPath);
            FillDialog(dialog);
        }
        return TRUE;
    case kIdBrowsePicture:
        ReadDialog(dialog);
        if (ChooseFile(dialog, 1)) {
            TakeChosen(s.picturePath);
            FillDialog(dialog);
        }
        return TRUE;
    case kIdShowFrameRate:
        ReadDialog(dialog);
        s.showFrameRate = Checked(dialog, kIdShowFrameRate) ? 1 : 0;
        FillDialog(dialog);
        return TRUE;
    case kIdNoDrawWait:
        ReadDialog(dialog);
        SendMessageA(GetDlgItem(dialog, kIdDrawWait), TBM_SETPOS, TRUE, 0);
        s.drawWait = 0;
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void SettingsForgetChosenFile(void) {
    saverProgram.chosenFile[0] = '\0';
    saverProgram.chosenTitle[0] = '\0';
}

void SettingsProgramLoad(void) {
#ifndef _WIN32
    SettingsRegisterResources();  // on Windows the resource compiler put the template in the program
#endif
    HMODULE comctl = LoadLibraryA("COMCTL32");
    saverProgram.initCommonControls = (InitCommonControlsProc)GetProcAddress(comctl, MAKEINTRESOURCEA(17));
}

BOOL WINAPI ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (saverProgram.initCommonControls) saverProgram.initCommonControls();
        ReadSettings(dialog);
        FillDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        return Command(dialog, wParam);
    default:
        return FALSE;
    }
}

// The dialog needs no classes of its own.
BOOL WINAPI RegisterDialogClasses(HANDLE instance) { return TRUE; }

void FillDialog(HWND dialog) {
    const SaverSettings& s = saverState.settings;
    wsprintfA(saverState.textBuffer, kTextVersionFormat, kTextVersion);
    SetDlgItemTextA(dialog, kIdVersion, saverState.textBuffer);
    SendDlgItemMessageA(dialog, kIdPlayMusic, BM_SETCHECK, s.playMusic ? BST_CHECKED : BST_UNCHECKED, 0);
    BOOL music = s.playMusic == 1;
    EnableWindow(GetDlgItem(dialog, kIdMidiPath), music);
    EnableWindow(GetDlgItem(dialog, kIdBrowseMidi), music);
    EnableWindow(GetDlgItem(dialog, kIdMusicNote), music);
    ShowPath(dialog, kIdMidiPath, s.midiPath);
    ShowPath(dialog, kIdPicturePath, s.picturePath);
    const int positions[] = {s.snowAmount, s.fallSpeed, (int)s.drawWait, s.accumulation};
    for (int i = 0; i < 4; i++) SetTrackbar(dialog, kTrackbars[i], positions[i]);
    SendDlgItemMessageA(dialog, kIdShowFrameRate, BM_SETCHECK, s.showFrameRate ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ReadDialog(HWND dialog) {
    SaverSettings& s = saverState.settings;
    s.playMusic = Checked(dialog, kIdPlayMusic) ? 1 : 0;
    ReadPath(dialog, kIdMidiPath, s.midiPath);
    ReadPath(dialog, kIdPicturePath, s.picturePath);
    s.snowAmount = Trackbar(dialog, kIdSnowAmount);
    s.fallSpeed = Trackbar(dialog, kIdFallSpeed);
    s.drawWait = (uint32_t)Trackbar(dialog, kIdDrawWait);
    s.accumulation = Trackbar(dialog, kIdAccumulation);
    // showFrameRate changes only when its box is clicked.
}

namespace {

// The folder part of a path ("" when it names none), split at the last "\\"
// or "/" that is a character of its own, not the second byte of one.
void FolderOf(const char* path, char* folder) {
    size_t end = 0;
    for (size_t i = 0; i < 255 && path[i];) {
        if (path[i] == '\\' || path[i] == '/') end = i;
        i += IsDBCSLeadByte((BYTE)path[i]) && path[i + 1] ? 2 : 1;
    }
    memcpy(folder, path, end);
    folder[end] = '\0';
    if (end == 0 && (path[0] == '\\' || path[0] == '/')) strcpy(folder, "/");
}

}  // namespace

bool ChooseFile(HWND owner, int kind) {
    bool picture = kind == 1;
    FolderOf(picture ? saverState.settings.picturePath : saverState.settings.midiPath, initialFolder);
    OPENFILENAMEA request{};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    request.hwndOwner = owner;
    request.hInstance = nullptr;
    request.lpstrFilter = picture ? kTextPictureFilter : kTextMidiFilter;
    request.lpstrCustomFilter = nullptr;
    request.nFilterIndex = 1;
    request.lpstrFile = saverProgram.chosenFile;
    request.nMaxFile = 255;
    request.lpstrFileTitle = saverProgram.chosenTitle;
    request.nMaxFileTitle = 255;
    request.lpstrInitialDir = initialFolder[0] ? initialFolder : nullptr;
    request.lpstrTitle = picture ? kTextPictureTitle : kTextMidiTitle;
    request.Flags = 0;
    request.lpstrDefExt = picture ? kTextPictureExtension : kTextMidiExtension;
    request.lpfnHook = nullptr;
    request.lpTemplateName = nullptr;
    if (!GetOpenFileNameA(&request)) return false;
    strcpy(saverState.textBuffer, saverProgram.chosenFile);
    return true;
}

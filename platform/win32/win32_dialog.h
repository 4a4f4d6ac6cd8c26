// Dialogs: templates as resource data, the modal dialog box, dialog items and
// the button, edit, static and trackbar controls; the common-controls
// initialisation (COMCTL32 ordinal 17) and the open-file dialog.
#pragma once
#include "platform/win32/win32_types.h"

#ifdef _WIN32
#include <commctrl.h>
#include <commdlg.h>
#else

struct HWND__;

#define RT_DIALOG MAKEINTRESOURCEA(5)

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define WS_BORDER 0x00800000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

typedef intptr_t INT_PTR;
typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Modal: creates the dialog and its controls, sends WM_INITDIALOG with
// initParam, runs its own message loop until EndDialog, and returns what
// EndDialog was given; -1 when the dialog cannot be shown (no template, a
// control class that does not exist, no dialog host).
INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam);
#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421
#endif
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
// Copies at most size - 1 bytes and a zero; returns the bytes copied.
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// WM_COMMAND: the id in the low word of wParam, the notification in the high
// word, the control in lParam.
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))

// Buttons
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_AUTOCHECKBOX 0x3L
#define BS_GROUPBOX 0x7L
#define BS_TYPEMASK 0xFL
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2

// Edits and statics
#define ES_AUTOHSCROLL 0x0080L
#define EN_CHANGE 0x0300
#define SS_LEFT 0x0L

// Trackbars (a common control: its class exists once COMCTL32 is initialised)
#define TRACKBAR_CLASSA "msctls_trackbar32"
#define TBS_HORZ 0x0L
#define TBS_BOTH 0x8L
#define TBS_NOTICKS 0x10L
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)  // wParam: redraw; lParam: MAKELONG(min, max)
// WM_HSCROLL from a trackbar: the code in the low word, the position in the
// high word for TB_THUMBPOSITION, the trackbar in lParam.
#define TB_THUMBPOSITION 4
#define TB_ENDTRACK 8

// The open-file dialog. The request a 32-bit program fills is 76 bytes; this
// layer takes lStructSize 76 (or this record's own size).
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter;  // pairs of zero-terminated texts (name, pattern), ended by an empty one
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1: the first pair
    char* lpstrFile;     // in: the name offered; out: the chosen path
    DWORD nMaxFile;      // bytes of lpstrFile, the zero included
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    const char* lpTemplateName;
};
#define OPENFILENAME_SIZE_VERSION_400A 76
// Nonzero when a file was chosen; 0 when cancelled or failed
// (CommDlgExtendedError says which: 0 for a cancel).
BOOL GetOpenFileNameA(OPENFILENAMEA* request);
DWORD CommDlgExtendedError(void);
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003
#define CDERR_DIALOGFAILURE 0xFFFF
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#endif

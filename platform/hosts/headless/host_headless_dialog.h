// The headless host's dialogs: nothing is shown; a test scripts what the user
// does, by control id, before (or while) the dialog runs, and reads back what
// the dialog showed.
//
// Steps run in the order queued, one per wait of the dialog's loop. When the
// script is used up the dialog is closed with its close box, so a dialog
// never waits for ever. File choosers take the next answer queued with
// HeadlessDialogAnswerFile / HeadlessDialogCancelFile; with none they are
// cancelled. Base units: 6 x 12 pixels for any font (MS PGothic at 9 points).
#pragma once
#include <string>
#include <vector>

#include "platform/desktop/host.h"

void HeadlessDialogSetText(int id, const std::string& utf8);  // the user types the edit's text anew
void HeadlessDialogClick(int id);                             // a button or check box
void HeadlessDialogMoveTrackbar(int id, int position);
void HeadlessDialogPressEnter(void);
void HeadlessDialogPressEscape(void);
void HeadlessDialogCloseBox(void);
void HeadlessDialogAnswerFile(const std::string& utf8Path);
void HeadlessDialogCancelFile(void);

// What the dialog shows (or last showed) for each control, in template order.
struct HeadlessControl {
    HostControlKind kind;
    int id;
    int x, y, width, height;
    std::string text;
    bool enabled, checked;
    int rangeMin, rangeMax, position;
};
struct HeadlessDialog {
    bool created = false, shown = false, destroyed = false;
    std::string caption, face;
    int width = 0, height = 0, points = 0;
    std::vector<HeadlessControl> controls;
};
const HeadlessDialog& HeadlessLastDialog(void);
// The control with this id in the last dialog, or null.
const HeadlessControl* HeadlessDialogControl(int id);

// The file requests the dialog made, as the host received them.
struct HeadlessFileRequest {
    std::string title, initialPath, initialDir;  // initialDir "" when none was given
    std::vector<std::string> filterNames, filterPatterns;
    int filterIndex = 0;
};
const std::vector<HeadlessFileRequest>& HeadlessFileRequests(void);

// The dialog host's table. Its reset slot puts the script, answers and
// records back to the start (PlatformReset calls it).
extern const HostDialogOps HostHeadlessDialog;

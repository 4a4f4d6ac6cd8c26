// The headless host's scripted dialogs (see host_headless_dialog.h).
#include "platform/hosts/headless/host_headless_dialog.h"

#include <cstdio>
#include <cstring>
#include <deque>

namespace {

// Plays back a queue of scripted user actions to a dialog and records what the dialog did. The
// queueing functions at the end add steps and file answers to one static state, and the host
// table's functions read and fill that same state. Each wait takes at most one step and turns it
// into an event. Steps name a control by id while events carry its index, so the id is looked up
// when the step is played, not when it is queued. Creating a dialog clears only the dialog record,
// so steps queued beforehand still reach it; a reset drops everything.
struct Step {
    enum Kind { SetText, Click, Move, Enter, Escape, CloseBox } kind;
    int id;
    int value;
    std::string text;
};

struct FileAnswer {
    bool chosen;
    std::string path;
};

struct DialogState {
    std::deque<Step> script;
    std::deque<FileAnswer> answers;
    HeadlessDialog dialog;
    std::vector<HeadlessFileRequest> requests;
    std::string eventText;  // what the last TextChanged event points at
};

// Built on first use, so steps can be queued before any dialog exists.
DialogState& State() {
    static DialogState state;
    return state;
}

HeadlessControl Copy(const HostDialogControl* c) {
    return HeadlessControl{c->kind, c->id,      c->x,       c->y,        c->width,    c->height,
                           c->text, c->enabled, c->checked, c->rangeMin, c->rangeMax, c->position};
}

// With duplicate ids the first control added wins; a step or HeadlessDialogControl cannot reach
// the later ones.
int IndexOf(int id) {
    const auto& controls = State().dialog.controls;
    for (size_t i = 0; i < controls.size(); i++)
        if (controls[i].id == id) return (int)i;
    return -1;
}

bool FontBaseUnits(const char* face, int points, int* baseX, int* baseY) {
    *baseX = 6;
    *baseY = 12;
    return true;
}

bool Create(const char* caption, int width, int height, const char* face, int points) {
    DialogState& s = State();
    // Drops the controls and flags of the previous dialog. The script, answers and requests lie
    // outside this record and stay.
    s.dialog = HeadlessDialog();
    s.dialog.created = true;
    s.dialog.caption = caption;
    s.dialog.width = width;
    s.dialog.height = height;
    s.dialog.face = face;
    s.dialog.points = points;
    return true;
}

int AddControl(const HostDialogControl* control) {
    State().dialog.controls.push_back(Copy(control));
    // Controls are only ever appended, so an index stays good until the next Create or Reset.
    return (int)State().dialog.controls.size() - 1;
}

void UpdateControl(int index, const HostDialogControl* control) {
    auto& controls = State().dialog.controls;
    if (index >= 0 && index < (int)controls.size()) controls[index] = Copy(control);
}

void Show(void) { State().dialog.shown = true; }

bool Wait(HostDialogEvent* event, int waitMs) {
    DialogState& s = State();
    if (s.script.empty()) {
        // A wait of 0 is a poll and may find nothing. Any other value gets the Close event at
        // once, without sleeping.
        if (waitMs == 0) return false;
        *event = HostDialogEvent{HostDialogEvent::Close, -1, 0, nullptr};
        return true;
    }
    Step step = s.script.front();
    s.script.pop_front();
    int index = -1;
    if (step.kind == Step::SetText || step.kind == Step::Click || step.kind == Step::Move) {
        index = IndexOf(step.id);
        // The step is already used up here, and the None event with a true result lets the next
        // wait go on to the following step.
        if (index < 0) {
            fprintf(stderr, "lanterna: headless dialog: no control %d to act on; step skipped\n", step.id);
            *event = HostDialogEvent{HostDialogEvent::None, -1, 0, nullptr};
            return true;
        }
    }
    switch (step.kind) {
    case Step::SetText:
        // The event carries a bare pointer and `step` dies on return, so the text is kept in the
        // state. It holds until the next SetText step or a reset.
        s.eventText = step.text;
        s.dialog.controls[index].text = step.text;  // typed in, as an edit shows it before telling
        *event = HostDialogEvent{HostDialogEvent::TextChanged, index, 0, s.eventText.c_str()};
        break;
    // Unlike SetText, Click and Move leave the recorded control alone: its checked state and
    // position change only when the dialog calls UpdateControl.
    case Step::Click:
        *event = HostDialogEvent{HostDialogEvent::Clicked, index, 0, nullptr};
        break;
    case Step::Move:
        *event = HostDialogEvent{HostDialogEvent::Scrolled, index, step.value, nullptr};
        break;
    case Step::Enter:
        *event = HostDialogEvent{HostDialogEvent::Enter, -1, 0, nullptr};
        break;
    case Step::Escape:
        *event = HostDialogEvent{HostDialogEvent::Escape, -1, 0, nullptr};
        break;
    case Step::CloseBox:
        *event = HostDialogEvent{HostDialogEvent::Close, -1, 0, nullptr};
        break;
    }
    return true;
}

// Only marks the record, so the controls can still be read after the dialog has ended.
void Destroy(void) { State().dialog.destroyed = true; }

int ChooseFile(const HostFileRequest* request, char* path, int size) {
    DialogState& s = State();
    HeadlessFileRequest seen;
    seen.title = request->title ? request->title : "";
    seen.initialPath = request->initialPath ? request->initialPath : "";
    seen.initialDir = request->initialDir ? request->initialDir : "";
    for (int i = 0; i < request->filterCount; i++) {
        seen.filterNames.push_back(request->filterNames[i]);
        seen.filterPatterns.push_back(request->filterPatterns[i]);
    }
    seen.filterIndex = request->filterIndex;
    // Recorded before the answer is looked at, so cancelled and failed requests are listed too.
    s.requests.push_back(seen);
    if (s.answers.empty() || !s.answers.front().chosen) {
        if (!s.answers.empty()) s.answers.pop_front();
        return 0;
    }
    std::string chosen = s.answers.front().path;
    s.answers.pop_front();
    // The size includes the closing zero: a path of 10 bytes needs 11. On failure the buffer is
    // untouched, but the answer has been used up.
    if ((int)chosen.size() + 1 > size) return -1;
    memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 1;
}

void Queue(Step step) { State().script.push_back(step); }

void Reset(void) { State() = DialogState(); }

}  // namespace

const HostDialogOps HostHeadlessDialog = {
    .name = "headless",
    .caps = 0,
    .fontBaseUnits = FontBaseUnits,
    .create = Create,
    .addControl = AddControl,
    .updateControl = UpdateControl,
    .show = Show,
    .wait = Wait,
    .destroy = Destroy,
    .chooseFile = ChooseFile,
    .reset = Reset,
};

void HeadlessDialogSetText(int id, const std::string& utf8) { Queue({Step::SetText, id, 0, utf8}); }
void HeadlessDialogClick(int id) { Queue({Step::Click, id, 0, {}}); }
void HeadlessDialogMoveTrackbar(int id, int position) { Queue({Step::Move, id, position, {}}); }
void HeadlessDialogPressEnter(void) { Queue({Step::Enter, 0, 0, {}}); }
void HeadlessDialogPressEscape(void) { Queue({Step::Escape, 0, 0, {}}); }
void HeadlessDialogCloseBox(void) { Queue({Step::CloseBox, 0, 0, {}}); }
void HeadlessDialogAnswerFile(const std::string& utf8Path) { State().answers.push_back({true, utf8Path}); }
void HeadlessDialogCancelFile(void) { State().answers.push_back({false, {}}); }

const HeadlessDialog& HeadlessLastDialog(void) { return State().dialog; }

// The pointer leads into the controls vector, so adding a control, creating a dialog or resetting
// can invalidate it.
const HeadlessControl* HeadlessDialogControl(int id) {
    int index = IndexOf(id);
    return index < 0 ? nullptr : &State().dialog.controls[index];
}

const std::vector<HeadlessFileRequest>& HeadlessFileRequests(void) { return State().requests; }

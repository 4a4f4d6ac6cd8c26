// The headless host: the desktop with no window (see host_headless.h).
#include "platform/hosts/headless/host_headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/hosts/host_messagebox.h"
#include "platform/win32/win32_user.h"

namespace {

// Simulates a desktop in memory, so a run depends on paints and waits rather than on real time.
// The clock, event queues, last screen and set answer live in one state object, which the table's
// functions and the Headless* calls both reach. A delivered paint moves the clock and the paint
// count, and the count decides when scripted events become due in Poll. Show stores what was drawn
// for LastScreen and HeadlessLastScreen to read back. Reset returns everything to its starting
// values.
constexpr DWORD kTickStart = 5000000;
// Sixtieths keep the clock in whole numbers: a paint is 16 2/3 ms, which whole milliseconds would
// round, while 60 paints make exactly 60000 units, or 1000 ms.
constexpr int64_t kSixtiethsPerPaint = 1000;  // 1000/60 ms, counted in 1/60 ms

struct ScriptedEvent {
    int afterPaints;
    long order;
    HostEvent event;
};

struct HeadlessState {
    // Clock, in 1/60 ms since the start.
    int64_t elapsed = 0;
    DWORD tickStart = kTickStart;  // the tick at elapsed 0
    bool epochRead = false;
    int64_t epoch = 0;

    int paints = 0;
    long order = 0;
    std::deque<HostEvent> queued;
    std::deque<ScriptedEvent> scripted;  // kept sorted by (afterPaints, order)

    HeadlessScreen screen;
    bool keepScreens = true;
    int shows = 0;
    int answer = 0;
};

HeadlessState& State() {
    static HeadlessState state;
    return state;
}

// The variable is read on first use and then kept; Reset clears epochRead, so the next call reads
// the environment again.
int64_t Epoch() {
    HeadlessState& s = State();
    if (!s.epochRead) {
        const char* text = getenv("LANTERNA_EPOCH");
        char* end = nullptr;
        long long value = text && *text ? strtoll(text, &end, 10) : 0;
        if (text && *text && *end != '\0') {
            fprintf(stderr, "lanterna: LANTERNA_EPOCH=%s is not a whole number of seconds; using 0\n", text);
            value = 0;
        }
        s.epoch = value;
        s.epochRead = true;
    }
    return s.epoch;
}

// Reads "WIDTHxHEIGHTxBITS"; false when it is not that.
bool ParseDesktop(const char* text, int* width, int* height, int* bits) {
    int w, h, b, used = 0;
    // %n is not counted in sscanf's result, hence 3. It gives the place where reading stopped, so
    // trailing text as in "640x480x8a" is refused. The outputs are written only after all checks,
    // which keeps Open's defaults on failure.
    if (sscanf(text, "%dx%dx%d%n", &w, &h, &b, &used) != 3 || text[used] != '\0') return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    if (b != 8 && b != 16 && b != 24 && b != 32) return false;
    *width = w;
    *height = h;
    *bits = b;
    return true;
}

bool Open(int* width, int* height, int* bitsPerPixel) {
    *width = 800;
    *height = 600;
    *bitsPerPixel = 32;
    const char* desktop = getenv("LANTERNA_DESKTOP");
    if (desktop && *desktop && !ParseDesktop(desktop, width, height, bitsPerPixel))
        fprintf(stderr,
                "lanterna: LANTERNA_DESKTOP=%s is not WIDTHxHEIGHTxBITS (such as 640x480x8); using 800x600x32\n",
                desktop);
    return true;
}

void Close(void) {}

void Show(const HostScreen* screen, RECT dirty) {
    HeadlessState& s = State();
    HeadlessScreen& copy = s.screen;
    copy.width = screen->width;
    copy.height = screen->height;
    copy.bitsPerPixel = screen->bitsPerPixel;
    copy.pitch = screen->pitch;
    copy.dirty = dirty;
    // Emptied even when nothing is copied, so an older frame's pixels never stand beside the new
    // size.
    copy.pixels.clear();
    copy.palette.clear();
    if (s.keepScreens) {  // else nobody looks: the frame is not copied
        size_t bytes = (size_t)screen->pitch * (size_t)screen->height;
        if (screen->pixels) copy.pixels.assign(screen->pixels, screen->pixels + bytes);
        if (screen->bitsPerPixel == 8 && screen->palette) copy.palette.assign(screen->palette, screen->palette + 256);
    }
    s.shows++;
}

// Never sleeps. A false return leaves *event untouched; with waitMs < 0 it means that scripted
// events remain but need more paints first.
bool Poll(HostEvent* event, int waitMs) {
    HeadlessState& s = State();
    if (!s.queued.empty()) {
        *event = s.queued.front();
        s.queued.pop_front();
        return true;
    }
    if (!s.scripted.empty() && s.scripted.front().afterPaints <= s.paints) {
        *event = s.scripted.front().event;
        s.scripted.pop_front();
        return true;
    }
    if (waitMs < 0 && s.scripted.empty()) {  // nothing can ever come: the world ends
        *event = HostEvent{HostEvent::Quit, 0, 0, 0, 0};
        return true;
    }
    // Waiting moves the clock but not the paint count, so it brings no scripted event nearer. A
    // wait of 50 ms adds 3000 units.
    if (waitMs > 0) s.elapsed += (int64_t)waitMs * 60;
    return false;
}

int AnswerMessageBox(const char* text, const char* caption, unsigned style) {
    fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    if (State().answer) return State().answer;
    return HostDefaultAnswer(style);
}

DWORD TickCount(void) {
    HeadlessState& s = State();
    // Whole milliseconds, rounded down: one paint gives 1000 / 60 = 16, so 5000016; three give
    // 5000050. The DWORD sum wraps at 2^32.
    return (DWORD)(s.tickStart + (DWORD)(uint64_t)(s.elapsed / 60));
}

int64_t TimeSeconds(void) { return Epoch() + State().elapsed / 60000; }

void PaintDelivered(void) {
    HeadlessState& s = State();
    s.elapsed += kSixtiethsPerPaint;
    s.paints++;
}

void SetCursorShown(bool visible) {}

void Post(const HostEvent* event) { State().queued.push_back(*event); }

// Lends pointers into the stored copy, good only until the next Show or Reset. False before the
// first show and when the pixels were not kept.
bool LastScreen(HostScreen* screen) {
    const HeadlessScreen& copy = State().screen;
    if (State().shows == 0 || copy.pixels.empty()) return false;
    screen->width = copy.width;
    screen->height = copy.height;
    screen->bitsPerPixel = copy.bitsPerPixel;
    screen->pitch = copy.pitch;
    screen->pixels = copy.pixels.data();
    screen->palette = copy.palette.empty() ? nullptr : copy.palette.data();
    return true;
}

// Also turns screen keeping back on, so a run that wants it off must say so again after a reset.
void Reset(void) { State() = HeadlessState(); }

}  // namespace

const HostOps HostHeadless = {
    .name = "headless",
    .caps = HostKeepsScreens,
    .open = Open,
    .close = Close,
    .show = Show,
    .poll = Poll,
    .messageBox = AnswerMessageBox,
    .tickCount = TickCount,
    .timeSeconds = TimeSeconds,
    .paintDelivered = PaintDelivered,
    .showCursor = SetCursorShown,
    .place = nullptr,
    .outsideWindow = nullptr,
    .reset = Reset,
    .post = Post,
    .lastScreen = LastScreen,
};

const HeadlessScreen& HeadlessLastScreen(void) { return State().screen; }
int HeadlessShowCount(void) { return State().shows; }
void HeadlessKeepScreens(bool keep) { State().keepScreens = keep; }

void HeadlessQueue(const HostEvent& event) { State().queued.push_back(event); }

// The count is measured from the last reset, not from this call: with 10 paints delivered, a
// script for 3 is due at once. Poll looks only at the front, so the list must stay sorted.
void HeadlessScript(int afterPaints, const HostEvent& event) {
    HeadlessState& s = State();
    ScriptedEvent scripted{afterPaints, s.order++, event};
    auto at = s.scripted.begin();
    while (at != s.scripted.end() && at->afterPaints <= afterPaints) ++at;
    // The search passed entries with an equal count, so ties keep the order given: scripts for 5,
    // 2, 5 are stored as 2, first 5, second 5.
    s.scripted.insert(at, scripted);
}

int HeadlessPendingEvents(void) { return (int)(State().queued.size() + State().scripted.size()); }
int HeadlessPaintCount(void) { return State().paints; }
void HeadlessSetMessageBoxAnswer(int answer) { State().answer = answer; }

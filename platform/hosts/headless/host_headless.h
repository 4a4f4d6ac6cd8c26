// The headless host: no window, no sound card. What tests read and steer.
//
// Desktop: 800 x 600 x 32, or $LANTERNA_DESKTOP as WIDTHxHEIGHTxBITS
// (e.g. 640x480x8; bits 8, 16, 24 or 32).
// Clock: virtual. The tick starts at 5,000,000 ms (a machine that has been up
// for a while) and the time in seconds at $LANTERNA_EPOCH (default 0); both
// advance by exactly 1000/60 ms per delivered paint, so 60 paints are 1000 ms.
// (PlatformSetTick and PlatformAdvanceClock move the kernel's clock on top.)
// Waiting in poll with nothing to deliver lets the waited time pass too.
// Message boxes: "[caption] text" and a newline to standard error, answered at
// once with the box's default button (OK, Yes, Abort, Retry; MB_DEFBUTTON2/3
// pick the second or third), unless a test set another answer.
// Input: scripted. An event queued with HeadlessQueue comes at the next poll;
// one given to HeadlessScript(n, ...) once n paints have been delivered in
// all since the last reset (HeadlessPaintCount), so 0 means at once.
// Events come in the order they became due, then in the order given. A poll
// that would wait forever (waitMs < 0) when nothing can ever come any more
// (no event due or scripted) delivers Quit, so a message loop never hangs.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/desktop/host.h"

// The last screen the desktop showed, copied whole.
struct HeadlessScreen {
    int width = 0, height = 0, bitsPerPixel = 0, pitch = 0;
    std::vector<uint8_t> pixels;        // height rows of `pitch` bytes, top row first
    std::vector<PALETTEENTRY> palette;  // 256 entries at 8 bits per pixel, else empty
    RECT dirty = {0, 0, 0, 0};          // the part that changed in that show
};
const HeadlessScreen& HeadlessLastScreen(void);
int HeadlessShowCount(void);
// Whether each show is copied for HeadlessLastScreen (yes, until a reset).
// A run that nobody watches says no: the shown screen's size and dirty part
// are still kept, its pixels and palette are left empty.
void HeadlessKeepScreens(bool keep);

void HeadlessQueue(const HostEvent& event);
void HeadlessScript(int afterPaints, const HostEvent& event);
int HeadlessPendingEvents(void);  // queued or scripted, not yet delivered
int HeadlessPaintCount(void);     // paints delivered since the last reset

// 0: the default button; else IDOK, IDCANCEL, IDYES, IDNO... for every box.
void HeadlessSetMessageBoxAnswer(int answer);

// The host's table. Its reset slot puts the clock, events, screen copy and
// answer back to the start (PlatformReset calls it).
extern const HostOps HostHeadless;

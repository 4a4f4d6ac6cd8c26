// The floor a present can reach: a minimal Xlib + XShm client showing the
// saver's own 640 x 480 scene (the whole saver on the headless host, shipped
// data, default settings, no music) full screen, 60 frames a second. Each
// frame it compares the screen with the one it showed, and converts (palette
// and nearest-neighbour scale, the largest 4:3 rectangle centred) and sends
// (XShmPutImage) only the changed spans of each changed row. No bilinear
// scale, no sound: what it costs is the least a client can spend on the same
// pictures. scripts/measure-cpu runs it beside the saver.
//   usage: bench_xshm_client [SECONDS]   (runs until SIGTERM without one)
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/hosts/headless/host_headless.h"
#include "platform/win32/win32_scrnsave.h"
#include "program/program_firstrun.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"
#include "settings/settings.h"
#include "tests/support/reset_all.h"
// After the system's own headers: Xlib's macros would take their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

volatile sig_atomic_t ended = 0;
void End(int) { ended = 1; }

int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

struct Client {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm = {};
    int width = 0, height = 0;
    int placeX = 0, placeY = 0, placeW = 0, placeH = 0;
    std::vector<int> columnStart;  // target column where source column x begins; one more at the end
    std::vector<int> rowStart;
    std::vector<uint8_t> shown;  // the 640 x 480 screen as last sent
    bool first = true;
    int64_t next = 0, stopAt = 0;
    long frames = 0;
};

bool Open(Client* c) {
    c->display = XOpenDisplay(nullptr);
    if (!c->display || !XShmQueryExtension(c->display)) return false;
    int screen = DefaultScreen(c->display);
    c->width = DisplayWidth(c->display, screen);
    c->height = DisplayHeight(c->display, screen);
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(c->display, screen);
    c->window = XCreateWindow(c->display, RootWindow(c->display, screen), 0, 0, c->width, c->height, 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(c->display, c->window);
    c->gc = XCreateGC(c->display, c->window, 0, nullptr);
    c->image = XShmCreateImage(c->display, DefaultVisual(c->display, screen), DefaultDepth(c->display, screen),
                               ZPixmap, nullptr, &c->shm, c->width, c->height);
    if (!c->image || c->image->bits_per_pixel != 32) return false;
    c->shm.shmid = shmget(IPC_PRIVATE, (size_t)c->image->bytes_per_line * c->height, IPC_CREAT | 0600);
    if (c->shm.shmid < 0) return false;
    c->shm.shmaddr = c->image->data = (char*)shmat(c->shm.shmid, nullptr, 0);
    c->shm.readOnly = False;
    if (!XShmAttach(c->display, &c->shm)) return false;
    XSync(c->display, False);
    shmctl(c->shm.shmid, IPC_RMID, nullptr);
    memset(c->image->data, 0, (size_t)c->image->bytes_per_line * c->height);
    // The largest 4:3 rectangle, centred.
    if ((int64_t)c->width * 480 <= (int64_t)c->height * 640) {
        c->placeW = c->width;
        c->placeH = (int)((int64_t)c->width * 480 / 640);
    } else {
        c->placeH = c->height;
        c->placeW = (int)((int64_t)c->height * 640 / 480);
    }
    c->placeX = (c->width - c->placeW) / 2;
    c->placeY = (c->height - c->placeH) / 2;
    for (int x = 0; x <= 640; ++x) c->columnStart.push_back(c->placeX + x * c->placeW / 640);
    for (int y = 0; y <= 480; ++y) c->rowStart.push_back(c->placeY + y * c->placeH / 480);
    XShmPutImage(c->display, c->window, c->gc, c->image, 0, 0, 0, 0, c->width, c->height, False);
    XSync(c->display, False);
    return true;
}

// Converts source columns [left, right) of row y and sends them.
void Send(Client* c, const HeadlessScreen& s, const uint32_t* palette, int y, int left, int right) {
    const uint8_t* row = s.pixels.data() + (size_t)y * s.pitch;
    int top = c->rowStart[y], bottom = c->rowStart[y + 1];
    uint32_t* first = (uint32_t*)(c->image->data + (size_t)top * c->image->bytes_per_line);
    for (int x = left; x < right; ++x) {
        uint32_t colour = palette[row[x]];
        for (int tx = c->columnStart[x]; tx < c->columnStart[x + 1]; ++tx) first[tx] = colour;
    }
    int from = c->columnStart[left], to = c->columnStart[right];
    for (int ty = top + 1; ty < bottom; ++ty)
        memcpy(c->image->data + (size_t)ty * c->image->bytes_per_line + (size_t)from * 4, first + from,
               (size_t)(to - from) * 4);
    XShmPutImage(c->display, c->window, c->gc, c->image, from, top, from, top, to - from, bottom - top, False);
}

void Frame(void* context) {
    Client* c = (Client*)context;
    const HeadlessScreen& s = HeadlessLastScreen();
    if (s.bitsPerPixel != 8 || s.width != 640 || s.height != 480) return;
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = (uint32_t)s.palette[i].peRed << 16 | (uint32_t)s.palette[i].peGreen << 8 | s.palette[i].peBlue;
    if (c->shown.empty()) c->shown.assign(640 * 480, 0);
    for (int y = 0; y < 480; ++y) {
        const uint8_t* row = s.pixels.data() + (size_t)y * s.pitch;
        uint8_t* copy = c->shown.data() + (size_t)y * 640;
        if (!c->first && memcmp(row, copy, 640) == 0) continue;
        // Spans of changed pixels, split where 16 unchanged ones lie between.
        int x = 0;
        while (x < 640) {
            while (x < 640 && !c->first && row[x] == copy[x]) ++x;
            if (x == 640) break;
            int left = x, right = x + 1, gap = 0;
            for (++x; x < 640 && gap < 16; ++x) {
                if (c->first || row[x] != copy[x])
                    right = x + 1, gap = 0;
                else
                    ++gap;
            }
            Send(c, s, palette, y, left, right);
        }
        memcpy(copy, row, 640);
    }
    c->first = false;
    XSync(c->display, False);
    ++c->frames;
    int64_t now = NowNs();
    if (c->next > now) {
        timespec rest{(time_t)((c->next - now) / 1000000000), (long)((c->next - now) % 1000000000)};
        nanosleep(&rest, nullptr);
    }
    c->next = std::max(c->next + 1000000000 / 60, now);
    while (XPending(c->display)) {
        XEvent event;
        XNextEvent(c->display, &event);
    }
    if (ended || (c->stopAt && NowNs() >= c->stopAt))
        HeadlessQueue(HostEvent{HostEvent::KeyDown, VK_ESCAPE, 0, 0, 0});
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGTERM, End);
    signal(SIGINT, End);
    Client client;
    if (!Open(&client)) return std::fprintf(stderr, "bench_xshm_client: no display with shared memory\n"), 1;
    if (argc > 1) client.stopAt = NowNs() + (int64_t)(std::atof(argv[1]) * 1e9);
    char folder[] = "/tmp/lanterna-xshm-XXXXXX";
    if (!mkdtemp(folder)) return std::perror("mkdtemp"), 1;
    std::vector<std::string> problems;
    if (!SaverFirstRun(folder, SaverDataDirectories(), &problems)) {
        for (const std::string& p : problems) std::fprintf(stderr, "bench_xshm_client: %s\n", p.c_str());
        return 1;
    }
    setenv("LANTERNA_WINDIR", folder, 1);
    if (chdir(folder) != 0) return 1;
    if (!HostSelect("headless")) return std::fprintf(stderr, "bench_xshm_client: no headless host\n"), 1;
    ResetAll();
    SetDefaultSettings();
    saverState.settings.playMusic = 0;
    WriteSettings(nullptr);
    SaverProgramStart();
    // The saver runs until the end, one frame at a time, each one shown.
    while (!ended && (!client.stopAt || NowNs() < client.stopAt)) {
        ResetAll();
        HeadlessKeepScreens(true);
        SaverSetFrameObserver(Frame, &client);
        ScreenSaverMain("s");
        SaverSetFrameObserver(nullptr, nullptr);
    }
    std::fprintf(stderr, "bench_xshm_client: %ld frames presented\n", client.frames);
    std::string command = std::string("rm -rf ") + folder;
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

// The end-to-end fixture (see xvfb_fixture.h).
#include "platform_hosts_sdl/xvfb_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Upper bound on the wait in start(): it polls in 100 ms steps, so at most 100 rounds.
const int kServerStartMs = 10000;

// Runs argv with env (null: this process's) and the standard streams given (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>* env, int out, int err,
            int keepOpen = -1) {
    // The pointers refer to the caller's strings, which outlive the call. Both lists are built
    // before the fork and end in a null pointer, as exec requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (env) {
        for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = fork();
    // The parent leaves here with the child's pid, or -1 if the fork failed. Everything below runs
    // in the child alone.
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies leaves no server or saver behind
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    // Without this the child would inherit the fixture's X connections and pipe ends. keepOpen
    // spares the one descriptor a server needs for -displayfd.
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepOpen) close(fd);
    // execvpe looks the program up in this process's PATH; the PATH inside env only matters to the
    // program once it runs.
    if (env)
        execvpe(args[0], args.data(), envp.data());
    else
        execvp(args[0], args.data());
    // Reached only when exec failed. 127 is the shell's status for a command not found, and _exit
    // skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
}

// A normal end gives the exit code, a death by signal 128 plus its number: SIGKILL (9) becomes
// 137. The waits here never ask for stopped children, so there is no third case.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// The saver and the window manager make and destroy windows while the fixture
// walks and reads them: a window gone between two requests is a failed call
// (the caller sees nothing found), not the end of the test process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void SleepMs(int milliseconds) {
    // Split because tv_nsec must stay below one second: 1250 ms becomes 1 s and 250000000 ns.
    timespec rest{milliseconds / 1000, (long)(milliseconds % 1000) * 1000000};
    nanosleep(&rest, nullptr);
}

// ---- Xvfb ----------------------------------------------------------------------

Xvfb::Xvfb(const std::string& screen) { start({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp"}); }

// The dummy driver's outputs DUMMY0-15 take any mode they are given; the
// virtual screen holds 3200 x 1200 of them side by side. Last, a full query
// (xrandr -q) has the server probe its outputs again: until then the
// resources a client asks for without a probe, as SDL does, still show one
// output lit.
Xvfb::Xvfb(const SideBySide& outputs) {
    // Returning before start() leaves display_ null, so ready() is false and the other methods
    // give up at their first check.
    if (getuid() != 0) {
        problem_ = "Xorg with the dummy driver runs as root only";
        return;
    }
    mkdir(files_.file("configdir").c_str(), 0700);  // empty: no configuration of the machine's own
    const char config[] = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1200
  EndSubSection
EndSection
)";
    // The size less one leaves the string's closing NUL out of the file. The file has to exist
    // before start(), since the server reads it as it comes up.
    WriteFixtureFile(files_.file("xorg.conf"), std::vector<uint8_t>(config, config + sizeof config - 1));
    // -noreset keeps the server from resetting itself when its last client disconnects.
    start({"Xorg", "-config", files_.file("xorg.conf"), "-configdir", files_.file("configdir"), "-noreset",
           "-nolisten", "tcp", "-logfile", files_.file("Xorg.log")});
    // start() has already put the reason in problem_.
    if (!display_) return;
    std::vector<std::string> env = {"DISPLAY=" + name_, "PATH=/usr/bin:/bin"};
    // The x position of the next output. Monitors of 1280x1024 and 1024x768 put DUMMY0 at 0x0 and
    // DUMMY1 at 1280x0, and left ends at 2304; the sum has to fit the 3200 of the virtual screen.
    int left = 0;
    for (size_t i = 0; i < outputs.monitors.size(); ++i) {
        std::string output = "DUMMY" + std::to_string(i);
        std::string mode = std::to_string(outputs.monitors[i].first) + "x" +
                           std::to_string(outputs.monitors[i].second);
        // The order matters: an output can be switched only to a mode on its own list, so
        // --addmode comes first. The mode is given by name, so it must be one the server already
        // knows.
        std::vector<std::vector<std::string>> steps = {{"xrandr", "--addmode", output, mode},
                                                       {"xrandr", "--output", output, "--mode", mode, "--pos",
                                                        std::to_string(left) + "x0"}};
        for (const auto& step : steps) {
            int raw = 0;
            pid_t pid = Spawn(step, &env, -1, -1);
            // A failed step leaves the server running and display_ open; it is problem_ that makes
            // ready() false. The destructor still ends the server.
            if (pid < 0 || waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
                problem_ = "xrandr could not set " + output + " to " + mode;
                return;
            }
        }
        left += outputs.monitors[i].first;
    }
    int raw = 0;
    pid_t query = Spawn({"xrandr", "-q"}, &env, -1, -1);
    if (query < 0 || waitpid(query, &raw, 0) != query || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
        problem_ = "xrandr -q failed";
    XSync(display_, False);
}

// Launches the server and learns its display number through a pipe. On each failure problem_ is
// set and display_ stays null; pid_ is kept, so stop() can still end a server that started but
// never answered.
void Xvfb::start(const std::vector<std::string>& command) {
    int fds[2];
    if (pipe(fds) != 0) {
        problem_ = "no pipe";
        return;
    }
    std::vector<std::string> argv = command;
    // The option goes right after the program's name, ahead of the caller's arguments, and names
    // the pipe's write end, which Spawn leaves open under the same number in the child.
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    pid_ = Spawn(argv, nullptr, -1, -1, fds[1]);
    // The parent must drop its own write end: only then does read() report the end of the pipe
    // when the server dies, instead of the loop running its full time.
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // The number may arrive in pieces, so it is complete only with its newline. A poll that times
    // out or is interrupted just uses up one round.
    for (int waited = 0; waited < kServerStartMs && number.find('\n') == std::string::npos; waited += 100) {
        if (poll(&wait, 1, 100) <= 0) continue;
        char buffer[32];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, (size_t)got);
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        problem_ = argv[0] + " did not say which display it took";
        return;
    }
    // "99" and a newline become ":99", the form DISPLAY takes.
    name_ = ":" + number.substr(0, number.find('\n'));
    // The handler holds for the whole process and for each connection, stuckManager_ included.
    // Xlib's default one would exit the test on the first error.
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) problem_ = "cannot connect to " + argv[0] + " on " + name_;
}

int Xvfb::grabKeyboard(uint64_t window) {
    if (!display_) return -1;
    // With owner_events False the key events are reported to this window alone. The window has to
    // be viewable, or the result is GrabNotViewable.
    int result = XGrabKeyboard(display_, (Window)window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(display_, False);
    return result;
}

void Xvfb::ungrabKeyboard() {
    if (!display_) return;
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
}

int Xvfb::screenSaverState() const {
    if (!display_) return -1;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    int state = -1;
    // The query fails when the server lacks the screen saver extension, and state then stays -1,
    // as it does without a connection.
    if (info && XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) state = info->state;
    if (info) XFree(info);
    return state;
}

void Xvfb::setScreenSaverTimeout(int seconds) {
    if (!display_) return;
    // A timeout of 0 turns the server's saver off and -1 restores its default.
    XSetScreenSaver(display_, seconds, 0, DontPreferBlanking, AllowExposures);
    XSync(display_, False);
}

Xvfb::~Xvfb() { stop(); }

// Connections are closed before the server is killed, because Xlib ends the process when a server
// vanishes under an open one. Each handle is reset once dealt with, so the destructor can run
// after an explicit stop() and find nothing left to do.
void Xvfb::stop() {
    if (stuckManager_) XCloseDisplay(stuckManager_);
    stuckManager_ = nullptr;
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (manager_ > 0) {
        kill(manager_, SIGTERM);
        waitpid(manager_, nullptr, 0);
        manager_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int raw;
        // The server gets 3 seconds to end on SIGTERM and clean up after itself, then SIGKILL.
        // Either way waitpid collects it, so no zombie remains.
        if (!WaitFor(3000, [&] { return waitpid(pid_, &raw, WNOHANG) == pid_; })) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
        }
        pid_ = -1;
    }
}

bool Xvfb::startWindowManager() {
    if (!display_) return false;
    std::vector<std::string> env = {"DISPLAY=" + name_, "HOME=/tmp", "PATH=/usr/bin:/bin"};
    manager_ = Spawn({"openbox", "--sm-disable"}, &env, -1, -1);
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    // Waits for the property on the root window. One item is read, and count stays 0 while the
    // property is missing or the request fails. If it never appears, manager_ is still set and
    // stop() ends openbox.
    bool named = WaitFor(5000, [&] {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        if (data) XFree(data);
        return count == 1;
    });
    if (!named) return false;
    // Named is not yet managing: openbox names its check window before its
    // start-up is over, and a window mapped then is never mapped at all (SDL
    // would wait for it for ever). Ready once a window of ours gets mapped;
    // the map is asked again until it is.
    Window probe = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // Each round asks for the map and then watches for up to 200 ms. IsViewable requires the
    // ancestors to be mapped too, so a probe put into a frame counts only once the frame shows.
    bool managed = WaitFor(5000, [&] {
        XMapWindow(display_, probe);
        XSync(display_, False);
        return WaitFor(200, [&] {
            XWindowAttributes a;
            return XGetWindowAttributes(display_, probe, &a) && a.map_state == IsViewable;
        });
    });
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    return managed;
}

bool Xvfb::startManagerThatNeverMaps(bool ewmh) {
    if (!display_ || stuckManager_) return false;
    // A connection of its own, because the redirect belongs to a client. With it held, a map
    // request from another connection, display_ included, turns into an event that nobody here
    // reads, and the window stays unmapped.
    stuckManager_ = XOpenDisplay(name_.c_str());
    if (!stuckManager_) return false;
    Window root = DefaultRootWindow(stuckManager_);
    XSelectInput(stuckManager_, root, SubstructureRedirectMask | SubstructureNotifyMask);
    if (ewmh) {
        Window check = XCreateSimpleWindow(stuckManager_, root, -1, -1, 1, 1, 0, 0, 0);
        Atom supporting = XInternAtom(stuckManager_, "_NET_SUPPORTING_WM_CHECK", False);
        Atom name = XInternAtom(stuckManager_, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(stuckManager_, "UTF8_STRING", False);
        // The EWMH wants the property on both windows, each naming the check window, so that a
        // client can tell a live manager from a leftover property. Format 32 data is passed as
        // longs, which a Window is.
        for (Window on : {root, check})
            XChangeProperty(stuckManager_, on, supporting, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
        XChangeProperty(stuckManager_, check, name, utf8, 8, PropModeReplace, (const unsigned char*)"stuck", 5);
    }
    XSync(stuckManager_, False);
    // Only one client may redirect the root's children: the select failed if
    // the redirect is another's. Asked for after the sync, which ran it.
    XWindowAttributes attributes;
    // XSelectInput returns no verdict and IgnoreXError swallows the error, so the masks are read
    // back: all_event_masks covers every client, your_event_mask this connection only. On false
    // the connection stays open until stop(), and a second call is refused.
    return XGetWindowAttributes(stuckManager_, root, &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask) &&
           (attributes.your_event_mask & SubstructureRedirectMask);
}

uint64_t Xvfb::root() const { return display_ ? DefaultRootWindow(display_) : 0; }

uint64_t Xvfb::makeWindow(int x, int y, int width, int height) {
    if (!display_) return 0;
    int screen = DefaultScreen(display_);
    Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, (unsigned)width,
                                        (unsigned)height, 0, BlackPixel(display_, screen),
                                        WhitePixel(display_, screen));
    XMapWindow(display_, window);
    // The sync ensures that the server has handled the requests. Under a window manager the
    // mapping is the manager's to do and may come after this returns.
    XSync(display_, False);
    return window;
}

uint64_t Xvfb::makeInputOnlyWindow(int x, int y, int width, int height) {
    if (!display_) return 0;
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | ButtonPressMask;
    // An InputOnly window must have depth 0 and border 0, and accepts only a few attributes, the
    // event mask among them; a background would be refused.
    Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, (unsigned)width, (unsigned)height, 0,
                                  0, InputOnly, CopyFromParent, CWEventMask, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

void Xvfb::destroyWindow(uint64_t window) {
    if (!display_) return;
    XDestroyWindow(display_, (Window)window);
    XSync(display_, False);
}

void Xvfb::resize(uint64_t window, int width, int height) {
    if (!display_) return;
    XResizeWindow(display_, (Window)window, (unsigned)width, (unsigned)height);
    XSync(display_, False);
}

void Xvfb::clear(uint64_t window) {
    if (!display_) return;
    XClearWindow(display_, (Window)window);
    XSync(display_, False);
}

std::vector<uint32_t> Xvfb::capture(uint64_t window, int* width, int* height) const {
    std::vector<uint32_t> pixels;
    XWindowAttributes attributes;
    // On failure width and height are left untouched, so callers must look at the pixels first.
    if (!display_ || !XGetWindowAttributes(display_, (Window)window, &attributes)) return pixels;
    // The server refuses this for a window that is not viewable or lies partly off the screen, and
    // the result is then empty.
    XImage* image = XGetImage(display_, (Window)window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    *width = attributes.width;
    *height = attributes.height;
    pixels.resize((size_t)attributes.width * attributes.height);
    // Each channel through the visual's mask, widened to 8 bits (a 16-bit
    // screen's 5 or 6 bits repeated into the low ones, as a viewer shows them).
    struct Channel {
        // Where one colour sits in a pixel: a green mask of 0x07E0 gives shift 5 and bits 6.
        int shift = 0, bits = 0;
        uint32_t Of(unsigned long pixel) const {
            if (!bits) return 0;
            uint32_t v = (uint32_t)(pixel >> shift & ((1ul << bits) - 1));
            // More than 8 bits lose their low ones: 1023 of 10 bits becomes 255. Fewer are moved
            // up and their top bits repeated: 19 of 5 bits becomes 152, then 152 | 4 = 156, so
            // that 31 reaches a full 255.
            if (bits >= 8) return v >> (bits - 8);
            uint32_t wide = v << (8 - bits);
            return wide | wide >> bits;
        }
    };
    auto channelOf = [](unsigned long mask) {
        Channel c;
        // An empty mask would keep the search for its first set bit from ending. With bits at 0,
        // Of() answers 0.
        if (!mask) return c;
        while (!(mask >> c.shift & 1)) ++c.shift;
        while (mask >> (c.shift + c.bits) & 1) ++c.bits;
        return c;
    };
    const Channel red = channelOf(attributes.visual->red_mask), green = channelOf(attributes.visual->green_mask),
                  blue = channelOf(attributes.visual->blue_mask);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            // XGetPixel takes care of the image's byte order and pixel size, so the masks can be
            // applied directly.
            unsigned long p = XGetPixel(image, x, y);
            pixels[(size_t)y * attributes.width + x] = red.Of(p) << 16 | green.Of(p) << 8 | blue.Of(p);
        }
    XDestroyImage(image);
    return pixels;
}

// Only the root's direct children are listed, from the bottom of the stack to the top. Under a
// manager that reparents, these are the frames and not the programs' windows.
std::vector<std::vector<int>> Xvfb::mappedWindows(std::vector<uint64_t>* ids) const {
    std::vector<std::vector<int>> found;
    if (!display_) return found;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
            found.push_back({a.x, a.y, a.width, a.height});
            // Appended in step with the rectangles. The list is not emptied first, so the two
            // match by index only if it came in empty.
            if (ids) ids->push_back(children[i]);
        }
    }
    if (children) XFree(children);
    return found;
}

// ---- The program ----------------------------------------------------------------

Lanterna::Lanterna(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
    : Lanterna(std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna", arguments, environment) {}

Lanterna::Lanterna(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    // Opened anew for each run and handed to the child as its standard error. The parent closes
    // its copy, and errors() reads the file by name, even while the program is writing.
    int err = open(output_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = Spawn(argv, &env, -1, err);
    close(err);
}

Lanterna::~Lanterna() {
    if (running()) {
        // running() has just collected a child that ended by itself, so this hits a live one; the
        // wait after it collects that one too.
        kill(pid_, SIGKILL);
        waitExit(2000);
    }
}

int Lanterna::waitExit(int timeoutMs) {
    // A child can be collected only once, so its status is kept and later calls answer from it.
    // Without a child the answer is -1.
    if (status_ >= 0 || pid_ <= 0) return status_;
    int raw = 0;
    // WaitFor tests before it looks at the time, so a timeout of 0 still makes one check.
    if (WaitFor(timeoutMs, [&] { return waitpid(pid_, &raw, WNOHANG) == pid_; })) status_ = StatusOf(raw);
    return status_;
}

// Not a plain query: it collects a child that has ended. The pid check tells a failed start, also
// -1, from a running program.
bool Lanterna::running() { return waitExit(0) < 0 && pid_ > 0; }

void Lanterna::signal(int number) {
    // Once a child is collected its pid may go to another process, so the check must come first.
    if (running()) kill(pid_, number);
}

std::string Lanterna::errors() const {
    std::vector<uint8_t> bytes = ReadFixtureFile(output_.file("stderr"));
    return std::string(bytes.begin(), bytes.end());
}

bool XdoTool(const std::string& display, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    pid_t pid = Spawn(argv, &env, -1, -1);
    int raw = 0;
    // Waits without a time limit. An xdotool that is not installed ends with Spawn's 127 and
    // counts as a failure.
    if (pid < 0 || waitpid(pid, &raw, 0) != pid) return false;
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

void Xvfb::askToClose(uint64_t window) {
    if (!display_) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display_, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client selected.
    XSendEvent(display_, (Window)window, False, NoEventMask, &event);
    XSync(display_, False);
}

std::string Xvfb::title(uint64_t window) const {
    std::string name;
    XTextProperty text;
    if (!display_ || !XGetWMName(display_, (Window)window, &text) || !text.value) return name;
    // The length comes from the property and not from a closing NUL.
    name.assign((const char*)text.value, text.nitems);
    XFree(text.value);
    return name;
}

uint64_t Xvfb::findWindow(const std::string& name) const {
    if (!display_) return 0;
    std::vector<Window> left = {DefaultRootWindow(display_)};
    // Depth first with an explicit stack. Children are pushed bottom to top and taken from the
    // end, so the topmost window is searched first. One that vanishes meanwhile has an empty title
    // and no children to read, and is passed over.
    while (!left.empty()) {
        Window window = left.back(), root, parent, *children = nullptr;
        left.pop_back();
        if (window != DefaultRootWindow(display_) && title(window) == name) return window;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) continue;
        left.insert(left.end(), children, children + count);
        if (children) XFree(children);
    }
    return 0;
}

bool Xvfb::cursorVisible() const {
    if (!display_) return false;
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (!image) return false;
    bool visible = false;
    // Each pixel is ARGB in the low 32 bits of a long. A cursor with alpha 0 throughout counts as
    // hidden, and the loop stops at the first pixel that shows.
    for (int i = 0; i < (int)image->width * image->height && !visible; ++i)
        visible = (image->pixels[i] >> 24 & 0xFF) != 0;  // alpha
    XFree(image);
    return visible;
}

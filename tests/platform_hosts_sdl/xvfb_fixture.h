// What the end-to-end tests of the desktop host stand on: an Xvfb of their
// own (a free display picked by the server, -displayfd), the built program
// started with a scratch Windows directory and HOME, X windows to draw into,
// screenshots, and xdotool for input.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/saver_fixture.h"

// An X server for one test, killed when the object goes: Xvfb with one
// screen of `screen` ("WIDTHxHEIGHTxDEPTH"), or (SideBySide) Xorg with the
// dummy video driver and one output of each size in `monitors`, left to
// right from (0, 0), which SDL sees as that many displays. Xorg runs as root only.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1280x1024x24");
    struct SideBySide {
        std::vector<std::pair<int, int>> monitors;
    };
    explicit Xvfb(const SideBySide& outputs);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool ready() const { return display_ != nullptr && problem_.empty(); }
    const std::string& name() const { return name_; }  // ":N"
    const std::string& problem() const { return problem_; }

    // Ends the server now (as a crash or a logout would).
    void stop();
    // Starts openbox on the display (killed with the server) and waits until it
    // has taken the screen; false if it did not.
    bool startWindowManager();
    // Takes the screen as a window manager that never maps a window (hung,
    // or one that shows no window of this kind): its MapRequests are left
    // unanswered. `ewmh`: it also names its check window, as a manager that
    // follows the EWMH does. False if another manager has the screen.
    bool startManagerThatNeverMaps(bool ewmh);

    // A mapped top-level window with a white background; 0 on failure.
    uint64_t makeWindow(int x, int y, int width, int height);
    // A mapped top-level InputOnly window: it takes input and shows nothing,
    // so nothing can be drawn into it; 0 on failure.
    uint64_t makeInputOnlyWindow(int x, int y, int width, int height);
    void destroyWindow(uint64_t window);
    // Gives the window a new size (as its owner or a window manager would).
    void resize(uint64_t window, int width, int height);
    // Paints the window's white background again.
    void clear(uint64_t window);
    uint64_t root() const;
    // The window's pixels as 0xRRGGBB, top row first; empty if it cannot be read.
    std::vector<uint32_t> capture(uint64_t window, int* width, int* height) const;
    // Whether the cursor the server shows now has any visible pixel.
    bool cursorVisible() const;
    // The top-level windows mapped now, as x, y, width, height, and their ids.
    std::vector<std::vector<int>> mappedWindows(std::vector<uint64_t>* ids = nullptr) const;
    // The first window titled `name`, at any depth (a managed window is its
    // frame's child); 0 if none.
    uint64_t findWindow(const std::string& name) const;
    // The window's name (its title), UTF-8.
    std::string title(uint64_t window) const;
    // What a window manager's close button does: WM_DELETE_WINDOW to the window.
    void askToClose(uint64_t window);
    // Grabs the keyboard for a window of this connection, as another program
    // would: GrabSuccess (0) or why not (AlreadyGrabbed 1, ...).
    int grabKeyboard(uint64_t window);
    void ungrabKeyboard();
    // The X server's own screen saver: 0 off, 1 on (blanked), 3 disabled or suspended.
    int screenSaverState() const;
    // Sets its timeout in seconds (xset s).
    void setScreenSaverTimeout(int seconds);

private:
    void start(const std::vector<std::string>& argv);
    pid_t pid_ = -1, manager_ = -1;
    std::string name_, problem_;
    TemporaryFolder files_;  // Xorg's configuration and log
    struct _XDisplay* display_ = nullptr;
    struct _XDisplay* stuckManager_ = nullptr;  // holds the redirect while it is open
};

// The program, running.
class Lanterna {
public:
    // Starts build/bin/lanterna (or `program`) with `arguments` and only this environment.
    Lanterna(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment);
    Lanterna(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment);
    ~Lanterna();  // kills it if it still runs
    Lanterna(const Lanterna&) = delete;
    Lanterna& operator=(const Lanterna&) = delete;
    // Waits up to timeoutMs for the end: the exit status, 128 + signal, or -1 while it still runs.
    int waitExit(int timeoutMs);
    bool running();
    void signal(int number);
    std::string errors() const;  // what it wrote to standard error so far
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    TemporaryFolder output_;
};

// Runs xdotool with these arguments on the display; true when it succeeded.
bool XdoTool(const std::string& display, const std::vector<std::string>& arguments);

void SleepMs(int milliseconds);

// Polls `done` every 20 ms for up to timeoutMs.
template <class Done>
bool WaitFor(int timeoutMs, Done done) {
    for (int waited = 0;; waited += 20) {
        if (done()) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(20);
    }
}

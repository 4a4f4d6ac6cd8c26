// A private X server for an end-to-end test: Xvfb on a display number it
// picks itself (-displayfd), killed when the object goes.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "1024x768x24");  // WIDTHxHEIGHTxDEPTH; check ok() before use
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    // Runs an X client to its end with DISPLAY set; its exit status.
    int run(const std::string& command) const;
    // Ends the server, as when a display goes away under its clients.
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A program started with exactly this environment; standard output and
// error go to `log`.
class SpawnedProgram {
public:
    SpawnedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log);
    ~SpawnedProgram();  // kills it if it still runs
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits up to `seconds` for the end; the exit status, or -1 when it did not end.
    int wait(double seconds);

private:
    pid_t pid_ = -1;
};

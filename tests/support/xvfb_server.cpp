// Xvfb and spawned programs for end-to-end tests (see xvfb_server.h).
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

// True only when waitpid has collected the process; its pid may then be reused and must not be
// signalled again. False means time ran out or waitpid failed. The state is checked at least once,
// even with zero seconds.
bool Ended(pid_t pid, int* status, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Allows five seconds for an orderly end before SIGKILL. Waiting afterwards collects the process,
// so no zombie stays behind.
void Kill(pid_t pid) {
    int status;
    kill(pid, SIGTERM);
    if (!Ended(pid, &status, 5)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

}  // namespace

XvfbServer::XvfbServer(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // The pipe is made without close-on-exec, so the write end keeps this number in the server.
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, (char* const*)argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that dies early gives end of file at once
    // instead of using up the timeout.
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 15 seconds apply to each byte, not to the whole number. Reading stops at the newline, so
    // "99\n" gives ":99".
    while (pid_ > 0 && poll(&p, 1, 15000) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) Kill(pid_);
}

void XvfbServer::stop() {
    if (pid_ > 0) Kill(pid_);
    // Keeps the destructor from signalling a pid already collected. display_ stays set, so clients
    // can still be pointed at the dead display.
    pid_ = -1;
}

int XvfbServer::run(const std::string& command) const {
    // The shell parses the command, so quoting is up to the caller.
    std::string line = "DISPLAY=" + display_ + " " + command + " >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                               const std::string& log) {
    std::vector<char*> args, envs;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error shares the log's open file and its position, so the two streams do not
    // overwrite each other. The log must be opened first.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Unlike posix_spawnp, this does not search PATH, so argv[0] must be a path.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envs.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedProgram::~SpawnedProgram() {
    if (pid_ > 0) Kill(pid_);
}

int SpawnedProgram::wait(double seconds) {
    if (pid_ <= 0) return -1;
    int status;
    // After a timeout pid_ is kept, so the caller can wait again and the destructor can still kill
    // the program.
    if (!Ended(pid_, &status, seconds)) return -1;
    pid_ = -1;
    // Death by a signal also gives -1, as a timeout does; started() tells them apart, being false
    // once the program has ended.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Small file-system helpers for tests that check what a write left behind.
#pragma once
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Runs `body` while no file of this process may grow beyond `bytes`, as on a
// full disk: writes past the limit fail with EFBIG instead of a signal. Works
// for root too, unlike a read-only folder.
template <typename Body>
void WithFileSizeLimit(size_t bytes, Body body) {
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    body();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

// The names in a folder, "." and ".." left out, sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process and gives its exit status, or -1 when it
// has not ended within `seconds` (it is killed then): a call that blocks on
// a FIFO shows up as -1 instead of hanging the test program.
template <typename Body>
int ExitOfChild(int seconds, Body body) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) _exit(body());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The pid of a process that has just ended: no process has it now.
inline pid_t EndedProcess(void) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

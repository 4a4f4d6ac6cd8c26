// Runs a program with its output caught through pipes.
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Reads both pipes until both close, so neither side can block the other.
void Drain(int outFd, int errFd, std::string* out, std::string* err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; i++) {
            // poll ignores a negative descriptor and clears its revents, so a closed pipe keeps
            // its slot and is skipped. A hang-up still leads to a read, since bytes may be waiting
            // in the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // Reached at end of file (0) or on a read error (-1); either way this stream is
                // finished.
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& folder) {
    ProgramRun run;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the program. The copies dup2 makes on 1
    // and 2 do not carry the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    // Built before the fork, so the child allocates nothing between fork and exec.
    ExecVectors vectors(program, arguments, environment);
    pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The folder changes before the exec, so a relative program path is resolved from
        // `folder`. Status 125 means the folder failed, 126 that the exec did.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(125);
        execve(program.c_str(), vectors.argv(), vectors.envp());
        _exit(126);
    }
    // The parent's write ends must go first, or Drain would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    // Drained before the wait: a child blocked on a full pipe would never exit.
    Drain(outPipe[0], errPipe[0], &run.out, &run.err);
    int status = 0;
    // After a failed fork, status keeps its -1.
    if (child > 0 && waitpid(child, &status, 0) == child)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment)
    : words_{program} {
    words_.insert(words_.end(), arguments.begin(), arguments.end());
    for (const auto& [name, value] : environment) settings_.push_back(name + "=" + value);
    // The suite's one thread for libimagequant follows into the programs it runs.
    const char* threads = getenv("OMP_NUM_THREADS");
    // A value given by the caller wins over the inherited one.
    if (threads && !environment.count("OMP_NUM_THREADS"))
        settings_.push_back(std::string("OMP_NUM_THREADS=") + threads);
    // Pointers are taken only when both string lists are complete, because a later push_back could
    // move the strings.
    for (std::string& w : words_) argp_.push_back(w.data());
    argp_.push_back(nullptr);
    for (std::string& e : settings_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
}

std::string BuiltProgram(const std::string& name) { return std::string(LANTERNA_BINARY_DIR) + "/bin/" + name; }

// Running one of the built programs as a user would: its arguments, only the
// environment given, a working folder, and what it said on each stream.
#pragma once
#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out, err;
};

// The argument and environment vectors of an exec or spawn call: the
// program, then `arguments`; NAME=VALUE for each of `environment`. It owns
// the strings the vectors point into.
class ExecVectors {
public:
    ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment);
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;
    char* const* argv() { return argp_.data(); }
    char* const* envp() { return envp_.data(); }

private:
    std::vector<std::string> words_, settings_;
    std::vector<char*> argp_, envp_;
};

// `program` is a path; `folder` the working folder ("" for this process's).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& folder = "");

// build/bin/NAME.
std::string BuiltProgram(const std::string& name);

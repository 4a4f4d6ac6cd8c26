// The first run. A new user has no Windows directory yet; the saver makes it
// and gives it the shipped archive, picture and tune, so the default settings
// (which name LANTERNA.BMP and LANTERNA.MID there) work at once. The user's
// own files always win: a file that is already there, under any case of its
// name (the layer matches names without case), is left alone, and a copy is
// made under a temporary name and linked into place only if the name is still
// free, so nothing the user has is ever overwritten or left half-written.
#include "program/program_firstrun.h"

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "saver/saver_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifndef LANTERNA_INSTALL_DATADIR
#define LANTERNA_INSTALL_DATADIR "/usr/local/share/lanterna"
#endif

const char* const kShippedFiles[3] = {"LANTERNA.DAR", "LANTERNA.BMP", "LANTERNA.MID"};

namespace {

std::string Describe(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// mkdir -p: each missing component is made in turn.
bool MakeDirectories(const std::string& path, std::vector<std::string>* problems) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        problems->push_back(path + ": exists and is not a folder");
        return false;
    }
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            problems->push_back(Describe("cannot make the folder " + part, errno));
            return false;
        }
        if (slash == std::string::npos) break;
    }
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problems->push_back(path + ": cannot be made as a folder");
        return false;
    }
    return true;
}

// True when `folder` holds an entry named `name` in any case.
bool HasEntry(const std::string& folder, const char* name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Copies `from` to `folder`/`name` through a temporary file in `folder`; the
// final name is taken only if it is still free.
bool CopyInto(const std::string& from, const std::string& folder, const char* name,
              std::vector<std::string>* problems) {
    int in = PlatformOpenRead(from, nullptr);
    if (in < 0) {
        problems->push_back("cannot read " + from + ": " + PlatformReadProblem(errno));
        return false;
    }
    std::string temporary;
    int out = PlatformTemporaryOpen(folder, name, &temporary);
    if (out < 0) {
        problems->push_back(Describe("cannot write into " + folder, errno));
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        long long n = PlatformReadAll(in, buffer, sizeof buffer);
        if (n < 0) {
            problems->push_back(Describe("cannot read " + from, errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!PlatformWriteAll(out, buffer, static_cast<size_t>(n))) {
            problems->push_back(Describe("cannot write " + folder + "/" + name, errno));
            ok = false;
            break;
        }
    }
    close(in);
    mode_t mask = umask(0);
    umask(mask);
    if (ok && (fchmod(out, 0644 & ~mask) != 0 || fsync(out) != 0)) {
        problems->push_back(Describe("cannot write " + folder + "/" + name, errno));
        ok = false;
    }
    if (close(out) != 0 && ok) {
        problems->push_back(Describe("cannot write " + folder + "/" + name, errno));
        ok = false;
    }
    if (ok) {
        PlatformTemporaryCommitPoint();
        std::string target = folder + "/" + name;
        // link() takes the name only if it is free; file systems without hard
        // links get the same promise from renameat2.
        bool placed = link(temporary.c_str(), target.c_str()) == 0 || errno == EEXIST;
        if (!placed)
            placed = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ||
                     errno == EEXIST;
        if (!placed) {
            problems->push_back(Describe("cannot make " + target, errno));
            ok = false;
        }
    }
    PlatformTemporaryEnd(temporary, true);
    return ok;
}

}  // namespace

// The layer's own rule, so the first run fills the folder the saver then reads.
std::string SaverWindowsDirectory(void) { return PlatformWindowsDirectoryOnDisk(); }

std::vector<std::string> SaverDataDirectories(void) {
    std::vector<std::string> dirs;
    dirs.push_back(PlatformProgramDirectory() + "/../share/lanterna");
    dirs.push_back(LANTERNA_INSTALL_DATADIR);
    return dirs;
}

bool SaverFirstRun(const std::string& windowsDir, const std::vector<std::string>& dataDirs,
                   std::vector<std::string>* problems, std::vector<std::string>* copied) {
    if (windowsDir.empty()) {
        problems->push_back("no Windows directory: set LANTERNA_WINDIR or HOME");
        return false;
    }
    const std::string missingHome = PlatformMissingHomeOf(windowsDir);
    if (!missingHome.empty()) {
        problems->push_back("the home folder " + missingHome + " does not exist, and the saver makes no home: " +
                            "no Windows directory (set LANTERNA_WINDIR or XDG_DATA_HOME)");
        return false;
    }
    if (!MakeDirectories(windowsDir, problems)) return false;
    bool complete = true;
    for (const char* name : kShippedFiles) {
        if (HasEntry(windowsDir, name)) continue;
        std::string source;
        for (const std::string& dir : dataDirs) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), R_OK) == 0) {
                source = candidate;
                break;
            }
        }
        if (source.empty()) {
            std::string looked;
            for (const std::string& dir : dataDirs) looked += (looked.empty() ? "" : ", ") + dir;
            problems->push_back(std::string("the shipped ") + name + " was not found (looked in " + looked + ")");
            complete = false;
            continue;
        }
        if (!CopyInto(source, windowsDir, name, problems))
            complete = false;
        else if (copied)
            copied->push_back(std::string(name) + " from " + source.substr(0, source.rfind('/')));
    }
    return complete;
}

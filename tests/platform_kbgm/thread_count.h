// This process's threads, as /proc/self/task lists them: what the player
// must leave as it found.
#pragma once
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Their names.
inline std::vector<std::string> Threads() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}
inline int ThreadCount() { return (int)Threads().size(); }

// A joined thread leaves the kernel's list a moment after the join returns:
// the count is taken once it stops falling, within a second.
inline std::string ThreadsLeftOver(int before) {
    for (int i = 0; i < 100 && ThreadCount() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> now = Threads();
    if ((int)now.size() <= before) return "";
    std::string list;
    for (const std::string& name : now) list += name + " ";
    return list;
}

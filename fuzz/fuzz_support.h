// What the harnesses that run the saver's readers share: a scratch folder on
// tmpfs (so runs go to the readers, not to the disk) and the saver's data.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline std::string& FuzzScratch(void) {
    static std::string dir;
    return dir;
}

// Removes the scratch folder and what the runs left in it (at exit).
inline void FuzzRemoveScratch(void) {
    const std::string& dir = FuzzScratch();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Makes /dev/shm/lanterna-fuzz-NAME-PID (or under /tmp), sets it as the
// Windows directory and the current directory, and gives its path; it goes
// when the fuzzer exits.
inline std::string FuzzScratchFolder(const char* name) {
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(shm) + "/lanterna-fuzz-" + name + "-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    setenv("LANTERNA_WINDIR", dir.c_str(), 1);
    if (chdir(dir.c_str()) != 0) std::abort();
    FuzzScratch() = dir;
    std::atexit(FuzzRemoveScratch);
    return dir;
}

inline void FuzzPutFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A version 0 record without transparency: single-run rows of `value`.
inline std::vector<uint8_t> FuzzRecord(int width, int height, uint8_t value) {
    int pitch = (width + 7) & ~3;
    std::vector<uint8_t> r = {(uint8_t)width,
                              (uint8_t)(width >> 8),
                              (uint8_t)height,
                              (uint8_t)(height >> 8),
                              (uint8_t)pitch,
                              (uint8_t)(pitch >> 8),
                              0xFF,
                              0xFF};
    for (int y = 0; y < height; y++) {
        std::vector<uint8_t> row(pitch, value);
        row[0] = row[1] = 0;
        row[2] = (uint8_t)width;
        row[3] = (uint8_t)(width >> 8);
        r.insert(r.end(), row.begin(), row.end());
    }
    return r;
}

// The saver's archive: a 2 x 2 flake of colour 20 and a 640 x 480 sky of colour 3.
inline std::vector<uint8_t> FuzzSaverArchive(void) {
    std::vector<uint8_t> archive(1036, 0);
    std::memcpy(archive.data(), "DAR:8\x00\x02\x00\x04\x00\x00\x00", 12);
    for (int i = 12; i < 1036; i++) archive[i] = (uint8_t)(i * 7);
    for (const auto& r : {FuzzRecord(2, 2, 20), FuzzRecord(640, 480, 3)})
        archive.insert(archive.end(), r.begin(), r.end());
    return archive;
}

// Pictures named on the command line, made into what the saver shows.
#include "program/program_picture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/kernel/kernel_file.h"
#include "program/program_diagnose.h"
#include "tools/picture_convert.h"

namespace {

// FNV-1a, 64 bits: a short stable name for the converted copy.
uint64_t Hash(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Converted copies of pictures since changed or forgotten would pile up: only
// the most recently made ones are kept.
constexpr size_t kKeptPictures = 8;

void PruneCache(const std::string& folder, const std::string& keep) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::pair<struct timespec, std::string>> made;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("picture-", 0) != 0 || name.size() < 12 || name.compare(name.size() - 4, 4, ".bmp") != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        if (path != keep && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            made.push_back({info.st_mtim, path});
    }
    closedir(dir);
    if (made.size() < kKeptPictures) return;
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
    });
    for (size_t i = kKeptPictures - 1; i < made.size(); i++) unlink(made[i].second.c_str());
}

}  // namespace

std::string ProgramCacheDirectory(void) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/lanterna";
    // Relative values are ignored, and a missing home is never made.
    const std::string home = PlatformHomeDirectory();
    if (home.empty() || !PlatformMissingHomeOf(home + "/.cache").empty()) return "";
    return (home == "/" ? "" : home) + "/.cache/lanterna";
}

bool ProgramPreparePicture(const std::string& picture, std::string* bmp, std::string* note, std::string* error) {
    note->clear();
    if (DiagnosePicture(picture).empty()) {
        *bmp = picture;
        return true;
    }
    struct stat info;
    if (stat(picture.c_str(), &info) != 0) return *error = "--picture " + picture + ": " + std::strerror(errno), false;
    std::string folder = ProgramCacheDirectory();
    if (folder.empty())
        return *error = "--picture " + picture + ": no cache folder to convert it into (set HOME or XDG_CACHE_HOME)",
               false;
    char name[64];
    std::snprintf(name, sizeof name, "/picture-%016llx.bmp",
                  static_cast<unsigned long long>(Hash(picture + "\n" + std::to_string(info.st_size) + "\n" +
                                                       std::to_string(info.st_mtim.tv_sec) + "." +
                                                       std::to_string(info.st_mtim.tv_nsec))));
    *bmp = folder + name;
    if (DiagnosePicture(*bmp).empty()) return true;  // made by an earlier run
    std::string problem;
    PictureReport report;
    if (!PictureConvert(picture, *bmp, PictureOptions{}, &problem, &report))
        return *error = "--picture " + picture + ": " + problem, false;
    PruneCache(folder, *bmp);
    *note = "showing " + picture + " as " + *bmp + " (converted as lanterna-picture does)";
    const std::string warning = PictureSnowWarning(report, *bmp);
    if (!warning.empty()) *note += "\nlanterna: warning: " + warning + " (options of lanterna-picture, which makes " +
                                   "the BMP to give --picture)";
    return true;
}

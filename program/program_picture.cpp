// Pictures named on the command line, made into what the saver shows.
#include "program/program_picture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "program/program_diagnose.h"
#include "tools/picture_convert.h"

namespace {

// FNV-1a, 64 bits: a short stable name for the converted copy.
uint64_t Hash(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

std::string ProgramCacheDirectory(void) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/lanterna";
    const char* home = std::getenv("HOME");
    std::string base = home && *home ? home : "";
    if (base.empty())
        if (const passwd* user = getpwuid(getuid())) base = user->pw_dir ? user->pw_dir : "";
    if (base.empty()) return "";
    return base + "/.cache/lanterna";
}

bool ProgramPreparePicture(const std::string& picture, std::string* bmp, std::string* note, std::string* error) {
    note->clear();
    if (DiagnosePicture(picture).empty()) {
        *bmp = picture;
        return true;
    }
    struct stat info;
    if (stat(picture.c_str(), &info) != 0) return *error = "--picture " + picture + ": cannot be read", false;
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
    *note = "showing " + picture + " as " + *bmp + " (converted as lanterna-picture does)";
    const std::string warning = PictureSnowWarning(report, *bmp);
    if (!warning.empty()) *note += "\nlanterna: warning: " + warning + " (options of lanterna-picture, which makes " +
                                   "the BMP to give --picture)";
    return true;
}

// Pictures named on the command line, made into what the saver shows.
#include "program/program_picture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/desktop/platform_libraries.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "program/program_diagnose.h"
#include "convert/picture_convert.h"

namespace {

// The conversion and the PNG writer, loaded the first time they are needed;
// null with the reason in *why when the library is not to be had.
const PictureLibrary* Pictures(std::string* why) {
    // Outlives the call because the load below runs only once: later callers get the same reason
    // copied from here.
    static std::string problem;
    // A failed load is remembered as null too, and is not tried again in this process.
    static const PictureLibrary* library = [] {
        auto entry = (PictureLibraryEntry)PlatformLibraryEntry(kPictureLibraryFile, kPictureLibraryEntry, &problem);
        const PictureLibraryNeeds needs{kPictureLibraryVersion, PlatformOpenRead, PlatformReadProblem,
                                        PlatformReplaceFile, PlatformReplaceText};
        const PictureLibrary* got = entry ? entry(&needs) : nullptr;
        // Without an entry point, `problem` keeps the loader's own reason; this message is only
        // for a library that loaded but returned nothing or another version.
        if (entry && (!got || got->version != kPictureLibraryVersion)) {
            problem = PlatformLibraryDirectory() + "/" + kPictureLibraryFile + " is of another build of lanterna";
            got = nullptr;
        }
        if (!got) problem += " (reinstall lanterna)";
        return got;
    }();
    if (!library) *why = problem;
    return library;
}

// FNV-1a, 64 bits: a short stable name for the converted copy.
uint64_t Hash(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    // The product wraps modulo 2^64, as unsigned arithmetic does. Taking each byte as unsigned
    // char keeps those from 0x80 up from being sign-extended into the high bits.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Converted copies of pictures since changed or forgotten would pile up: only
// the most recently made ones are kept.
constexpr size_t kKeptPictures = 8;

// Deletes the oldest copies so that at most kKeptPictures remain, `keep` included. `keep` must be
// spelled as folder + "/" + name, since it is recognised by comparing paths. A folder that cannot
// be opened is left as it is.
void PruneCache(const std::string& folder, const std::string& keep) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::pair<struct timespec, std::string>> made;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names of the form this program gives its copies are candidates; 12 is the length of
        // "picture-" and ".bmp" together.
        if (name.rfind("picture-", 0) != 0 || name.size() < 12 || name.compare(name.size() - 4, 4, ".bmp") != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        // lstat looks at the entry itself, so links and folders with a matching name are not
        // touched. `keep` is left out whatever its time, as it is about to be shown.
        if (path != keep && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            made.push_back({info.st_mtim, path});
    }
    closedir(dir);
    if (made.size() < kKeptPictures) return;
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        // Newest first; nanoseconds decide between copies made within the same second.
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec : a.first.tv_nsec > b.first.tv_nsec;
    });
    // `keep` takes one of the eight places, so seven others stay. With ten others, indexes 7, 8
    // and 9 are deleted.
    for (size_t i = kKeptPictures - 1; i < made.size(); i++) unlink(made[i].second.c_str());
}

// The cache folder, made 0700 where missing (as the XDG base-directory rules
// ask), and taken only when it is this user's alone: in a folder others can
// write to they could plant a link at a copy's predictable name.
bool PrepareCacheFolder(const std::string& folder, std::string* problem) {
    // Makes each parent in turn: "/home/u/.cache" tries "/home", "/home/u", then the whole path,
    // where `slash` is npos and substr takes everything. Starting at 1 skips the leading slash,
    // which would give an empty part.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // EEXIST is the usual case for the parents. It also comes back when the name belongs to a
        // file or link, so the last part is examined again below.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return *problem = "cannot make the cache folder " + part + ": " + std::strerror(errno), false;
        if (slash == std::string::npos) break;
    }
    struct stat info;
    // lstat rather than stat, so a link in the folder's place is seen as a link and refused, even
    // if it leads to a folder.
    if (lstat(folder.c_str(), &info) != 0)
        return *problem = "cannot use the cache folder " + folder + ": " + std::strerror(errno), false;
    if (!S_ISDIR(info.st_mode))
        return *problem = "the cache folder " + folder + " is not a folder (a link or a file has its name)", false;
    if (info.st_uid != geteuid()) return *problem = "the cache folder " + folder + " belongs to another user", false;
    // 022 is the write bit of group and others: 0755 passes, 0775 is refused. mkdir leaves an
    // existing folder's mode alone, so this can fail for one made earlier.
    if (info.st_mode & 022) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return *problem = "others can write to the cache folder " + folder + " (mode " + mode +
                          "): make it yours alone with chmod 700",
               false;
    }
    return true;
}

}  // namespace

std::string ProgramCacheDirectory(void) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/lanterna";
    // Relative values are ignored, and a missing home is never made.
    const std::string home = PlatformHomeDirectory();
    if (home.empty() || !PlatformMissingHomeOf(home + "/.cache").empty()) return "";
    // With "/" as home, the prefix is dropped so the path does not start with two slashes.
    return (home == "/" ? "" : home) + "/.cache/lanterna";
}

bool ProgramPreparePicture(const std::string& picture, std::string* bmp, std::string* note, std::string* error) {
    note->clear();
    // An empty diagnosis means the saver can take the file as it is, so neither the cache nor the
    // library is needed.
    if (DiagnosePicture(picture).empty()) {
        *bmp = picture;
        return true;
    }
    struct stat info;
    // A missing picture gets this far because the option parser lets it through, leaving the
    // refusal to be told here.
    if (stat(picture.c_str(), &info) != 0)
        return *error = "--picture " + picture + ": " + std::strerror(errno), false;
    std::string folder = ProgramCacheDirectory();
    if (folder.empty())
        return *error = "--picture " + picture + ": no cache folder to convert it into (set HOME or XDG_CACHE_HOME)",
               false;
    char name[64];
    // The name depends on path, size and modification time, so an edited picture gets a new copy
    // instead of the stale one. Superseded copies stay until PruneCache drops them.
    std::snprintf(name, sizeof name, "/picture-%016llx.bmp",
                  static_cast<unsigned long long>(Hash(picture + "\n" + std::to_string(info.st_size) + "\n" +
                                                       std::to_string(info.st_mtim.tv_sec) + "." +
                                                       std::to_string(info.st_mtim.tv_nsec))));
    std::string problem;
    if (!PrepareCacheFolder(folder, &problem)) return *error = "--picture " + picture + ": " + problem, false;
    *bmp = folder + name;
    struct stat copy;
    // An existing copy is reused only if it is a regular file and still passes the diagnosis;
    // otherwise the picture is converted again. `note` stays empty on this path.
    if (lstat(bmp->c_str(), &copy) == 0 && S_ISREG(copy.st_mode) && DiagnosePicture(*bmp).empty())
        return true;  // made by an earlier run
    PictureReport report;
    PictureOptions options;
    options.followLink = false;
    const PictureLibrary* pictures = Pictures(&problem);
    // Either failure leaves its reason in `problem`: Pictures when there is no library, convert
    // when the picture cannot be made.
    if (!pictures || !pictures->convert(picture, *bmp, options, &problem, &report))
        return *error = "--picture " + picture + ": " + problem, false;
    // Runs only after a successful conversion, so a failed one costs no older copy.
    PruneCache(folder, *bmp);
    *note = "showing " + picture + " as " + *bmp + " (converted as lanterna-picture does)";
    const std::string warning = pictures->snowWarning(report, *bmp);
    if (!warning.empty())
        *note += "\nlanterna: warning: " + warning + " (options of lanterna-picture, which makes " +
                 "the BMP to give --picture)";
    return true;
}

bool ProgramEncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png, std::string* error) {
    const PictureLibrary* pictures = Pictures(error);
    // Without the library, Pictures has already put the reason in `*error` and encodePng is not
    // reached.
    return pictures && pictures->encodePng(rgb, width, height, png, error);
}

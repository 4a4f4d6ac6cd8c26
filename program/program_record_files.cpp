// The recorder's files: each is written as `NAME.partial-XXXXXX` beside its
// place and renamed into it when whole. The writer holds an flock on its
// partial file for as long as it lives, so a partial file that can be locked
// belongs to a run that died (killed, or the machine went down) and is
// removed by the next run for the same name.
#include <dirent.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "program/program_record.h"

namespace {

constexpr char kPartial[] = ".partial-";
constexpr size_t kSuffix = 6;  // mkstemp's XXXXXX

void Split(const std::string& path, std::string* folder, std::string* name) {
    size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool PutPartialInPlace(const std::string& temporary, const std::string& path, std::string* error) {
    // mkstemp made it private; a picture is for showing.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    if (rename(temporary.c_str(), path.c_str()) == 0) return true;
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
}

void RemoveStalePartials(const std::string& path) {
    std::string folder, name;
    Split(path, &folder, &name);
    const std::string prefix = name + kPartial;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string found = entry->d_name;
        if (found.size() != prefix.size() + kSuffix || found.compare(0, prefix.size(), prefix) != 0) continue;
        std::string full = folder + "/" + found;
        int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Only a plain file of ours nobody holds; a live writer keeps its lock.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(full.c_str());
        close(fd);
    }
    closedir(dir);
}

int MakePartial(const std::string& path, std::string* temporary) {
    *temporary = path + kPartial + "XXXXXX";
    int fd = mkstemp(temporary->data());
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        close(fd);
        unlink(temporary->c_str());
        errno = saved;
        return -1;
    }
    return fd;
}

bool GifWriteLastAsPng(const GifRecording& recording, const std::string& path, std::string* error) {
    const int width = recording.width, height = recording.height;
    if (recording.shown.empty()) return *error = "no frame to write as " + path, false;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height);
    if (!pixbuf) return *error = "cannot write " + path + ": out of memory", false;
    guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const PALETTEENTRY& c = recording.shownPalette[recording.shown[static_cast<size_t>(y) * width + x]];
            guchar* p = rows + static_cast<ptrdiff_t>(y) * stride + x * 3;
            p[0] = c.peRed, p[1] = c.peGreen, p[2] = c.peBlue;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* failure = nullptr;
    bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &failure, nullptr);
    g_object_unref(pixbuf);
    if (!ok) {
        *error = "cannot write " + path + ": " + (failure ? failure->message : "PNG error");
        if (failure) g_error_free(failure);
        return false;
    }
    RemoveStalePartials(path);
    std::string temporary;
    int fd = MakePartial(path, &temporary);
    if (fd < 0) {
        g_free(buffer);
        return *error = "cannot write " + path + ": " + std::strerror(errno), false;
    }
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fd, buffer + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    int saved = errno;
    g_free(buffer);
    if (close(fd) != 0 && written == size) saved = errno, written = 0;
    if (written < size) {
        *error = "cannot write " + path + ": " + std::strerror(saved);
        unlink(temporary.c_str());
        return false;
    }
    return PutPartialInPlace(temporary, path, error);
}

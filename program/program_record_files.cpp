// The recorder's other file: the last frame as a PNG, written through the
// layer's replacement (platform/kernel/kernel_replace.h) and put in place
// with the GIF.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cerrno>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "program/program_record.h"

bool PngBegin(PlatformReplacement* png, const std::string& path, std::string* error) {
    int why = 0;
    PlatformReplaceResult result = PlatformReplaceBegin(path, png, &why, PlatformReplaceIntoStreams);
    if (result == PlatformReplaced) return true;
    *error = PlatformReplaceText(path, result, why);
    return false;
}

bool GifWriteLastAsPng(const GifRecording& recording, PlatformReplacement* png, std::string* error) {
    const std::string& path = png->path;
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
    bool written = PlatformWriteAll(png->fd, buffer, size);
    int why = errno;
    g_free(buffer);
    PlatformReplaceResult result = written ? PlatformReplaceClose(png, &why) : PlatformReplaceWriteFailed;
    if (result == PlatformReplaced) return true;
    *error = PlatformReplaceText(path, result, why);
    PlatformReplaceAbandon(png);
    return false;
}

// The picture pipeline: load (gdk-pixbuf), fit to 640 x 480 over black,
// push dark noise to exact black, quantise (libimagequant), write the BMP.
//
// Output BMP: 14-byte file header, 40-byte info header (bottom-up, 8 bits,
// BI_RGB, colours used = the real count), the colour table (blue, green, red,
// 0), then 480 rows of 640 bytes, bottom row first.
#include "convert/picture_convert.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libimagequant.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

template <typename T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p) F(p);
    }
};
void UnrefPixbuf(GdkPixbuf* p) { g_object_unref(p); }
using PixbufPtr = std::unique_ptr<GdkPixbuf, Deleter<GdkPixbuf, UnrefPixbuf>>;
using LiqAttrPtr = std::unique_ptr<liq_attr, Deleter<liq_attr, liq_attr_destroy>>;
using LiqImagePtr = std::unique_ptr<liq_image, Deleter<liq_image, liq_image_destroy>>;
using LiqResultPtr = std::unique_ptr<liq_result, Deleter<liq_result, liq_result_destroy>>;

std::string TakeError(GError* error, const std::string& fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

// What a picture may cost is bounded before it is decoded: the file's bytes
// go to the loader in chunks up to a cap (loaders that hold the whole file,
// as the SVG and TIFF ones do, then hold at most that), and the size a
// picture announces in its header is checked before its pixels are
// allocated (GLib ends the process when an allocation fails). A picture
// drawn from vectors is drawn smaller instead; a JPEG larger than the frame
// needs is decoded at a half, a quarter or an eighth of its size.
constexpr int64_t kMaxBytes = 256ll << 20;
constexpr int64_t kMaxVectorBytes = 64ll << 20;  // its parser's tree is several times the text
constexpr int64_t kMaxPixels = 120000000;        // a 100-megapixel camera's photos fit
constexpr int64_t kMaxVectorPixels = 16000000;   // drawn at most this large: far more than the frame needs

struct LoadWatch {
    bool tooManyPixels = false;
    int width = 0, height = 0;
};

std::string FormatName(GdkPixbufFormat* format) {
    gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

// The loader's first word on the picture: its size, before any pixel.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* watch = static_cast<LoadWatch*>(data);
    watch->width = width;
    watch->height = height;
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    const double pixels = static_cast<double>(width) * height;
    if (format && gdk_pixbuf_format_is_scalable(format)) {
        if (pixels > kMaxVectorPixels) {
            const double s = std::sqrt(kMaxVectorPixels / pixels);
            gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * s)),
                                       std::max(1, static_cast<int>(height * s)));
        }
        return;
    }
    if (pixels > kMaxPixels) {
        watch->tooManyPixels = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);  // the loader stops here, allocating nothing
        return;
    }
    if (FormatName(format) != "jpeg") return;
    // Twice what covers the frame in either orientation, for the final
    // scaling's quality; the JPEG decoder gives exactly ceil(size / d).
    const double cover = std::max(
        {static_cast<double>(kPictureWidth) / width, static_cast<double>(kPictureHeight) / height,
         static_cast<double>(kPictureWidth) / height, static_cast<double>(kPictureHeight) / width});
    for (int d = 8; d >= 2; d /= 2) {
        const int w = (width + d - 1) / d, h = (height + d - 1) / d;
        if (w >= 2 * cover * width && h >= 2 * cover * height) {
            gdk_pixbuf_loader_set_size(loader, w, h);
            return;
        }
    }
}

std::string Megabytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

std::string TooManyBytes(const std::string& path, int64_t size) {
    return path + " is " + Megabytes(size) + ": lanterna-picture reads pictures of up to " + Megabytes(kMaxBytes) +
           " (SVG " + Megabytes(kMaxVectorBytes) + ")";
}

// One try at the file with one loader (`type` null: the loader tells the
// format from the first bytes). Null on failure, with `error` set, or with
// `gerror` set when the loader refused the bytes.
GdkPixbuf* LoadWith(const std::string& path, int fd, int64_t size, const char* type, LoadWatch* watch,
                    GError** gerror, std::string* error) {
    if (lseek(fd, 0, SEEK_SET) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    GdkPixbufLoader* loader = type ? gdk_pixbuf_loader_new_with_type(type, gerror) : gdk_pixbuf_loader_new();
    if (!loader) return nullptr;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), watch);
    std::vector<guchar> chunk(1 << 16);
    bool written = true, tooManyBytes = false;
    for (int64_t left = size; left > 0 && written && !watch->tooManyPixels && !tooManyBytes;) {
        const ssize_t n = read(fd, chunk.data(), static_cast<size_t>(std::min<int64_t>(left, chunk.size())));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file became shorter: the loader says what is missing
        left -= n;
        written = gdk_pixbuf_loader_write(loader, chunk.data(), static_cast<gsize>(n), gerror);
        GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
        tooManyBytes = format && gdk_pixbuf_format_is_scalable(format) && size > kMaxVectorBytes;
    }
    const bool stopped = watch->tooManyPixels || tooManyBytes;
    const bool closed = gdk_pixbuf_loader_close(loader, written && !stopped ? gerror : nullptr);
    GdkPixbuf* pixbuf = written && closed && !stopped ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    if (watch->tooManyPixels) {
        g_clear_error(gerror);
        *error = path + " is " + std::to_string(watch->width) + " x " + std::to_string(watch->height) + " (" +
                 std::to_string(std::lround(static_cast<double>(watch->width) * watch->height / 1e6)) +
                 " megapixels): lanterna-picture takes pictures of up to " + std::to_string(kMaxPixels / 1000000) +
                 " megapixels";
    } else if (tooManyBytes) {
        g_clear_error(gerror);
        *error = TooManyBytes(path, size);
    }
    return pixbuf;
}

// gdk-pixbuf recognises SVG only when "<svg" opens the file, yet most SVGs
// start with an XML declaration or a comment: a picture of no format it can
// tell is tried with each loader whose extensions name the file.
GdkPixbuf* LoadBounded(const std::string& path, std::string* error) {
    struct stat info;
    const int fd = PlatformOpenRead(path, &info);  // a FIFO must not hold the open
    if (fd < 0) {
        const int e = errno;
        *error = e == ENODEV || e == EISDIR ? path + " is " + PlatformReadProblem(e)
                                            : "cannot read " + path + ": " + PlatformReadProblem(e);
        return nullptr;
    }
    if (info.st_size > kMaxBytes) {
        close(fd);
        *error = TooManyBytes(path, info.st_size);
        return nullptr;
    }
    LoadWatch watch;
    GError* gerror = nullptr;
    GdkPixbuf* loaded = LoadWith(path, fd, info.st_size, nullptr, &watch, &gerror, error);
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    const bool unknown = gerror && g_error_matches(gerror, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
    if (!loaded && error->empty() && unknown && dot != std::string::npos &&
        (slash == std::string::npos || dot > slash)) {
        gchar* lower = g_ascii_strdown(path.c_str() + dot + 1, -1);
        const std::string extension = lower;
        g_free(lower);
        GSList* formats = gdk_pixbuf_get_formats();
        for (GSList* f = formats; f && !loaded && error->empty(); f = f->next) {
            auto* format = static_cast<GdkPixbufFormat*>(f->data);
            gchar** extensions = gdk_pixbuf_format_get_extensions(format);
            bool matches = false;
            for (gchar** e = extensions; e && *e; ++e) matches = matches || extension == *e;
            g_strfreev(extensions);
            if (!matches) continue;
            const std::string name = FormatName(format);
            g_clear_error(&gerror);
            watch = LoadWatch{};
            loaded = LoadWith(path, fd, info.st_size, name.c_str(), &watch, &gerror, error);
        }
        g_slist_free(formats);
    }
    close(fd);
    if (!loaded && error->empty())
        *error = "cannot read " + path + ": " + TakeError(gerror, "unknown picture format");
    else if (gerror)
        g_error_free(gerror);
    return loaded;
}

// Loads the picture upright (camera orientation applied), scaled so that it
// covers (crop) or fits inside (pad) the 640 x 480 frame. It is scaled
// first and turned after, so only the small copy is turned.
PixbufPtr LoadScaled(const std::string& path, PictureOptions::Fit fit, std::string* error) {
    error->clear();
    PixbufPtr loaded(LoadBounded(path, error));
    if (!loaded) return nullptr;
    const char* orientation = gdk_pixbuf_get_option(loaded.get(), "orientation");
    const bool turned = orientation && orientation[0] >= '5' && orientation[0] <= '8' && orientation[1] == '\0';
    const double w = gdk_pixbuf_get_width(loaded.get());
    const double h = gdk_pixbuf_get_height(loaded.get());
    const double uw = turned ? h : w, uh = turned ? w : h;  // as it will stand
    const double sx = kPictureWidth / uw, sy = kPictureHeight / uh;
    const double scale = fit == PictureOptions::Crop ? std::max(sx, sy) : std::min(sx, sy);
    const int sw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, 1 << 15);
    const int sh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, 1 << 15);
    PixbufPtr scaled(gdk_pixbuf_scale_simple(loaded.get(), sw, sh, GDK_INTERP_HYPER));
    if (!scaled) {
        *error = "cannot scale " + path + ": out of memory";
        return nullptr;
    }
    gdk_pixbuf_copy_options(loaded.get(), scaled.get());
    loaded.reset();
    PixbufPtr upright(gdk_pixbuf_apply_embedded_orientation(scaled.get()));
    if (!upright) *error = "cannot read " + path + ": out of memory";
    return upright;
}

// Centres the scaled picture on a black frame, compositing any alpha over black.
std::vector<Rgba> Compose(GdkPixbuf* picture) {
    std::vector<Rgba> frame(kPictureWidth * kPictureHeight, Rgba{0, 0, 0, 255});
    const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture);
    const bool alpha = gdk_pixbuf_get_has_alpha(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const uint8_t* pixels = gdk_pixbuf_read_pixels(picture);
    const int ox = (kPictureWidth - w) / 2, oy = (kPictureHeight - h) / 2;
    for (int y = 0; y < kPictureHeight; ++y) {
        const int sy = y - oy;
        if (sy < 0 || sy >= h) continue;
        for (int x = 0; x < kPictureWidth; ++x) {
            const int sx = x - ox;
            if (sx < 0 || sx >= w) continue;
            const uint8_t* p = pixels + static_cast<size_t>(sy) * stride + static_cast<size_t>(sx) * channels;
            const unsigned a = alpha ? p[3] : 255;
            frame[y * kPictureWidth + x] = Rgba{static_cast<uint8_t>((p[0] * a + 127) / 255),
                                                static_cast<uint8_t>((p[1] * a + 127) / 255),
                                                static_cast<uint8_t>((p[2] * a + 127) / 255), 255};
        }
    }
    return frame;
}

bool IsBlack(const Rgba& c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// Snow settles on every colour but black, so noise in a night sky would catch
// snow everywhere: everything darker than the threshold becomes exact black.
double Luminance(const Rgba& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

void CrushDark(std::vector<Rgba>* frame, int blackBelow) {
    if (blackBelow <= 0) return;
    for (Rgba& c : *frame)
        if (Luminance(c) < blackBelow) c = Rgba{0, 0, 0, 255};
}

// A sky that fades to black from the top, cut by the threshold: in most
// columns the first pixel kept is dark and only a little brighter than the
// crushed one above it (the gradient goes on across the cut, where a shape's
// outline would jump), and those first pixels lie along one row. The sky goes
// on down each column until its colour jumps; the brightest of it, plus one,
// is the threshold that keeps it black.
void FindSkyEdge(const std::vector<Rgba>& before, int blackBelow, PictureReport* report) {
    if (blackBelow <= 0) return;
    const double kSmooth = 6;  // the most a graded sky changes from one row to the next
    std::vector<int> edges, skyTops;
    for (int x = 0; x < kPictureWidth; ++x) {
        auto lum = [&](int y) { return Luminance(before[(size_t)y * kPictureWidth + x]); };
        int y = 0;
        while (y < kPictureHeight && lum(y) < blackBelow) ++y;
        if (y == 0 || y >= kPictureHeight || lum(y - 1) < 1 || lum(y) - lum(y - 1) > kSmooth) continue;
        int end = y;
        double brightest = lum(y);
        while (end + 1 < kPictureHeight && std::abs(lum(end + 1) - lum(end)) <= kSmooth) {
            ++end;
            brightest = std::max(brightest, lum(end));
        }
        edges.push_back(y);
        skyTops.push_back((int)brightest + 1);
    }
    if (edges.size() < kPictureWidth / 2) return;
    std::sort(edges.begin(), edges.end());
    std::sort(skyTops.begin(), skyTops.end());
    const size_t quarter = edges.size() / 4;
    if (edges[edges.size() - 1 - quarter] - edges[quarter] > 8) return;  // not one straight line
    report->skyEdgeRow = edges[edges.size() / 2];
    report->skyBlackBelow = std::min(255, skyTops[skyTops.size() - 1 - quarter]);
}

void Put16(std::vector<uint8_t>* out, unsigned v) {
    out->push_back(v & 0xFF);
    out->push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Writes beside the target and renames over it, so a failure never leaves a
// partial or truncated picture where the user asked for one.
bool WriteBmp(const std::string& path, const std::vector<Rgba>& palette, const std::vector<uint8_t>& indices,
              bool followLink, std::string* error) {
    const uint32_t colours = static_cast<uint32_t>(palette.size());
    const uint32_t offBits = 14 + 40 + 4 * colours;
    const uint32_t imageSize = kPictureWidth * kPictureHeight;
    std::vector<uint8_t> head;
    Put16(&head, 0x4D42);  // "BM"
    Put32(&head, offBits + imageSize);
    Put32(&head, 0);
    Put32(&head, offBits);
    Put32(&head, 40);
    Put32(&head, kPictureWidth);
    Put32(&head, kPictureHeight);  // positive: bottom-up
    Put16(&head, 1);
    Put16(&head, 8);
    Put32(&head, 0);  // BI_RGB
    Put32(&head, imageSize);
    Put32(&head, 2835);  // 72 dpi
    Put32(&head, 2835);
    Put32(&head, colours);
    Put32(&head, colours);
    for (const Rgba& c : palette) {
        head.push_back(c.b);
        head.push_back(c.g);
        head.push_back(c.r);
        head.push_back(0);
    }

    std::vector<uint8_t> bytes = std::move(head);
    for (int row = kPictureHeight - 1; row >= 0; --row) {
        const uint8_t* pixels = indices.data() + static_cast<size_t>(row) * kPictureWidth;
        bytes.insert(bytes.end(), pixels, pixels + kPictureWidth);
    }
    int failure = 0;
    const unsigned how = followLink ? 0u : unsigned{PlatformReplaceNoFollow};
    PlatformReplaceResult result = PlatformReplaceFile(path, bytes.data(), bytes.size(), &failure, how);
    if (result != PlatformReplaced) {
        *error = PlatformReplaceText(path, result, failure);
        return false;
    }
    return true;
}

// mkdir -p for the folder that will hold `path`.
bool MakeFolderFor(const std::string& path, std::string* error) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string folder = path.substr(0, slash);
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot make the folder " + part + " for " + path + ": " + std::strerror(errno);
            return false;
        }
        if (at == std::string::npos) break;
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "cannot write " + path + ": " + folder + " is not a folder";
        return false;
    }
    return true;
}

PictureReport Measure(const std::vector<Rgba>& frame) {
    PictureReport report;
    size_t black = 0;
    for (const Rgba& c : frame) black += IsBlack(c);
    report.blackShare = static_cast<double>(black) / frame.size();
    double open = 0;
    for (int x = 0; x < kPictureWidth; ++x) {
        int y = 0;
        while (y < kPictureHeight && IsBlack(frame[y * kPictureWidth + x])) ++y;
        open += y;
    }
    report.openRows = open / kPictureWidth;
    return report;
}

}  // namespace

std::string PictureSnowWarning(const PictureReport& report, const std::string& out) {
    char text[512];
    if (report.skyEdgeRow >= 0 && report.skyBlackBelow > report.blackBelow) {
        std::snprintf(text, sizeof text,
                      "%s: --black-below %d cuts the sky fading to black into a hard edge along row %d: snow will "
                      "pile along a straight line across the sky; --black-below %d keeps the whole sky black",
                      out.c_str(), report.blackBelow, report.skyEdgeRow, report.skyBlackBelow);
        return text;
    }
    // A tenth of the screen's height of open sky, on average, is the least
    // that shows snow falling before it lands.
    if (report.openRows >= kPictureHeight / 10.0) return "";
    std::snprintf(text, sizeof text,
                  "%s: only %.0f%% of the picture is black and its columns have %.0f black rows above their first "
                  "colour on average: snow falls through black only, so it will settle on the top rows and show "
                  "little snowfall; try --black-below 60 (more of the dark parts become black) or --fit pad (black "
                  "bars)",
                  out.c_str(), report.blackShare * 100.0, report.openRows);
    return text;
}

bool PictureConvert(const std::string& in, const std::string& out, const PictureOptions& options, std::string* error,
                    PictureReport* report) {
    PixbufPtr picture = LoadScaled(in, options.fit, error);
    if (!picture) return false;
    std::vector<Rgba> frame = Compose(picture.get());
    PictureReport sky;
    FindSkyEdge(frame, options.blackBelow, &sky);
    CrushDark(&frame, options.blackBelow);

    LiqAttrPtr attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), kPictureMaxColours) != LIQ_OK) {
        *error = "cannot quantise " + in + ": out of memory";
        return false;
    }
    LiqImagePtr image(liq_image_create_rgba(attr.get(), frame.data(), kPictureWidth, kPictureHeight, 0));
    liq_result* rawResult = nullptr;
    if (!image || liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 255}) != LIQ_OK ||
        liq_image_quantize(image.get(), attr.get(), &rawResult) != LIQ_OK) {
        *error = "cannot quantise " + in;
        return false;
    }
    LiqResultPtr result(rawResult);
    liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
    std::vector<uint8_t> indices(static_cast<size_t>(kPictureWidth) * kPictureHeight);
    if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) != LIQ_OK) {
        *error = "cannot quantise " + in;
        return false;
    }
    const liq_palette* quantised = liq_get_palette(result.get());
    std::vector<Rgba> palette;
    int black = -1;
    for (unsigned i = 0; i < quantised->count; ++i) {
        const liq_color& c = quantised->entries[i];
        palette.push_back(Rgba{c.r, c.g, c.b, 255});
        if (black < 0 && IsBlack(palette.back())) black = static_cast<int>(i);
    }
    if (black < 0) {  // the fixed colour keeps black in; guard all the same
        if (palette.size() >= static_cast<size_t>(kPictureMaxColours)) {
            *error = "cannot quantise " + in + ": no room for black";
            return false;
        }
        black = static_cast<int>(palette.size());
        palette.push_back(Rgba{0, 0, 0, 255});
    }
    // Dithering spreads error into neighbours; where the picture is black it
    // must stay exactly black, or snow would catch on invisible specks.
    for (size_t i = 0; i < indices.size(); ++i)
        if (IsBlack(frame[i])) indices[i] = static_cast<uint8_t>(black);
    if (report) {
        // What the saver will see: black where the written colour is black.
        std::vector<Rgba> written(frame.size());
        for (size_t i = 0; i < indices.size(); ++i) written[i] = palette[indices[i]];
        *report = Measure(written);
        report->skyEdgeRow = sky.skyEdgeRow;
        report->skyBlackBelow = sky.skyBlackBelow;
        report->blackBelow = options.blackBelow;
    }
    if (!MakeFolderFor(out, error)) return false;
    return WriteBmp(out, palette, indices, options.followLink, error);
}

bool PictureEncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png, std::string* error) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height);
    if (!pixbuf) return *error = "out of memory", false;
    guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; y++)
        std::memcpy(rows + static_cast<ptrdiff_t>(y) * stride, rgb + static_cast<size_t>(y) * width * 3,
                    static_cast<size_t>(width) * 3);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* failure = nullptr;
    bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &failure, nullptr);
    g_object_unref(pixbuf);
    if (!ok) {
        *error = failure ? failure->message : "PNG error";
        if (failure) g_error_free(failure);
        return false;
    }
    png->assign(reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer) + size);
    g_free(buffer);
    return true;
}

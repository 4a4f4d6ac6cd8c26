// The picture pipeline: load (gdk-pixbuf), fit to 640 x 480 over black,
// push dark noise to exact black, quantise (libimagequant), write the BMP.
//
// Output BMP: 14-byte file header, 40-byte info header (bottom-up, 8 bits,
// BI_RGB, colours used = the real count), the colour table (blue, green, red,
// 0), then 480 rows of 640 bytes, bottom row first.
#include "tools/picture_convert.h"
#include "platform/kernel/kernel_replace.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libimagequant.h>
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

// gdk-pixbuf recognises SVG only when "<svg" opens the file, yet most SVGs
// start with an XML declaration or a comment: fall back to the loader whose
// extensions name the file.
GdkPixbuf* LoadByExtension(const std::string& path, GError** gerror) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return nullptr;
    gchar* lower = g_ascii_strdown(path.c_str() + dot + 1, -1);
    const std::string extension = lower;
    g_free(lower);
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, gerror)) return nullptr;
    GdkPixbuf* result = nullptr;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f && !result; f = f->next) {
        auto* format = static_cast<GdkPixbufFormat*>(f->data);
        gchar** extensions = gdk_pixbuf_format_get_extensions(format);
        bool matches = false;
        for (gchar** e = extensions; e && *e; ++e) matches = matches || extension == *e;
        g_strfreev(extensions);
        if (!matches) continue;
        gchar* name = gdk_pixbuf_format_get_name(format);
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(name, nullptr);
        g_free(name);
        if (!loader) continue;
        const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(contents), length,
                                                     nullptr);
        const bool closed = gdk_pixbuf_loader_close(loader, written ? gerror : nullptr);
        if (written && closed && gdk_pixbuf_loader_get_pixbuf(loader))
            result = static_cast<GdkPixbuf*>(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
        g_object_unref(loader);
    }
    g_slist_free(formats);
    g_free(contents);
    return result;
}

// Loads the picture upright (camera orientation applied), scaled so that it
// covers (crop) or fits inside (pad) the 640 x 480 frame.
PixbufPtr LoadScaled(const std::string& path, PictureOptions::Fit fit, std::string* error) {
    GError* gerror = nullptr;
    PixbufPtr loaded(gdk_pixbuf_new_from_file(path.c_str(), &gerror));
    if (!loaded && gerror && g_error_matches(gerror, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE)) {
        g_clear_error(&gerror);
        loaded.reset(LoadByExtension(path, &gerror));
    }
    if (!loaded) {
        *error = "cannot read " + path + ": " + TakeError(gerror, "unknown picture format");
        return nullptr;
    }
    PixbufPtr upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
    if (!upright) {
        *error = "cannot read " + path + ": out of memory";
        return nullptr;
    }
    const double w = gdk_pixbuf_get_width(upright.get());
    const double h = gdk_pixbuf_get_height(upright.get());
    const double sx = kPictureWidth / w, sy = kPictureHeight / h;
    const double scale = fit == PictureOptions::Crop ? std::max(sx, sy) : std::min(sx, sy);
    const int sw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, 1 << 15);
    const int sh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, 1 << 15);
    PixbufPtr scaled(gdk_pixbuf_scale_simple(upright.get(), sw, sh, GDK_INTERP_HYPER));
    if (!scaled) *error = "cannot scale " + path + ": out of memory";
    return scaled;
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
              std::string* error) {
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
    PlatformReplaceResult result = PlatformReplaceFile(path, bytes.data(), bytes.size(), &failure);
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

bool PictureConvert(const std::string& in, const std::string& out, const PictureOptions& options,
                    std::string* error, PictureReport* report) {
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
    return WriteBmp(out, palette, indices, error);
}

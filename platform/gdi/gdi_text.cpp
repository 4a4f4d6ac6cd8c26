// TextOutA's glyphs: ASCII from the bold sans that fontconfig gives for
// "sans:bold" (DejaVu Sans Bold on Debian), everything else (kana, kanji,
// half-width katakana) from IPA P Gothic, the Japanese face of the screen the
// text was written for, or from the bold sans when IPA P Gothic lacks it. The
// bold sans is scaled so that a line is 16 pixels high like the system font of
// a 640 x 480 screen; IPA P Gothic as large as fits that line on the same
// baseline. Text comes in CP932
// and is drawn from the top-left of its cell, smoothed against the background.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>
#include "platform/gdi/gdi_objects.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_kernel.h"

namespace {

const int kLineHeight = 16;

struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;  // rows x width, 0-255
};

struct Face {
    const char* pattern;  // fontconfig's name for it
    const char* package;  // the Debian package that brings it
    FT_Face face = nullptr;
};

struct Fonts {
    bool tried = false;
    FT_Library library = nullptr;
    Face latin{"sans:bold", "fonts-dejavu-core"};
    Face japanese{"IPAPGothic", "fonts-ipafont-gothic"};
    int ascent = 0;  // the latin face's
    std::unordered_map<uint32_t, Glyph> glyphs;
};
Fonts f;

// The file fontconfig matches for `pattern`, through a configuration of our
// own that is gone once the file is known: nothing of fontconfig stays
// behind, and a host's own use of it is not disturbed.
bool MatchFile(const char* name, std::string* file, int* index) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name))) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* path = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            *file = reinterpret_cast<const char*>(path);
            FcPatternGetInteger(match, FC_INDEX, 0, index);
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return !file->empty();
}

// Opens `face`; `mustHave` is a character it must have, so that fontconfig's
// stand-in for a missing font is not taken for it. With `ascent` 0 it is
// scaled to the line height; else as large as it can be with its ascender and
// descender inside `ascent` above the baseline and `descent` below it.
bool OpenFace(Face* face, uint32_t mustHave, int ascent, int descent) {
    std::string file;
    int index = 0;
    if (!MatchFile(face->pattern, &file, &index) || FT_New_Face(f.library, file.c_str(), index, &face->face)) {
        std::fprintf(stderr, "TextOutA: no font for \"%s\"%s%s (install %s)\n", face->pattern,
                     file.empty() ? "" : " in ", file.c_str(), face->package);
        face->face = nullptr;
        return false;
    }
    if (FT_Get_Char_Index(face->face, mustHave) == 0) {
        std::fprintf(stderr, "TextOutA: %s, found for \"%s\", lacks U+%04X (install %s)\n", file.c_str(),
                     face->pattern, (unsigned)mustHave, face->package);
        FT_Done_Face(face->face);
        face->face = nullptr;
        return false;
    }
    // Ascender plus descender make the line height.
    FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, kLineHeight << 6, 0, 0};
    const FT_Face ft = face->face;
    if (ascent > 0 && ft->ascender > 0) {
        long em = (long)ascent * 64 * ft->units_per_EM / ft->ascender;  // 26.6 pixels
        if (ft->descender < 0) em = std::min(em, (long)descent * 64 * ft->units_per_EM / -ft->descender);
        request = FT_Size_RequestRec{FT_SIZE_REQUEST_TYPE_NOMINAL, 0, em, 0, 0};
    }
    if (FT_Request_Size(face->face, &request) != 0) {
        std::fprintf(stderr, "TextOutA: the font %s cannot be scaled to %d pixels\n", file.c_str(), kLineHeight);
        FT_Done_Face(face->face);
        face->face = nullptr;
        return false;
    }
    return true;
}

// The latin face is needed; without the Japanese one, its characters come
// from the latin face (as boxes where it lacks them).
bool OpenFont() {
    if (f.tried) return f.latin.face != nullptr;
    f.tried = true;
    if (FT_Init_FreeType(&f.library) != 0) {
        std::fprintf(stderr, "TextOutA: FreeType cannot start\n");
        return false;
    }
    if (!OpenFace(&f.latin, 'A', 0, 0)) return false;
    f.ascent = (int)((f.latin.face->size->metrics.ascender + 32) >> 6);
    OpenFace(&f.japanese, 0x3042, f.ascent, kLineHeight - f.ascent);  // HIRAGANA LETTER A
    return true;
}

FT_Face FaceFor(uint32_t code) {
    if (code < 0x80 || !f.japanese.face || FT_Get_Char_Index(f.japanese.face, code) == 0) return f.latin.face;
    return f.japanese.face;
}

const Glyph& GlyphOf(uint32_t code) {
    auto it = f.glyphs.find(code);
    if (it != f.glyphs.end()) return it->second;
    Glyph g;
    FT_Face face = FaceFor(code);
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& b = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = (int)((slot->advance.x + 32) >> 6);
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
            g.width = (int)b.width;
            g.rows = (int)b.rows;
            g.coverage.resize((size_t)g.width * g.rows);
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) g.coverage[(size_t)y * g.width + x] = b.buffer[y * b.pitch + x];
        }
    }
    return f.glyphs.emplace(code, std::move(g)).first->second;
}

// UTF-8 to code points; the text came through the CP932 conversion, so it is well formed.
std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) code = code << 6 | (utf8[i + k] & 0x3F);
        out.push_back(code);
        i += 1 + extra;
    }
    return out;
}

uint32_t Mix(uint32_t under, uint32_t over, int coverage) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        out |= (uint32_t)((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

bool TextDraw(const GdiDC& dc, const DrawTarget& target, int x, int y, const char* text, int length) {
    if (!OpenFont()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<uint32_t> codes = CodePoints(TextCp932ToUtf8Shown(std::string_view(text ? text : "", length)));
    int left = target.origin.x + x, top = target.origin.y + y, baseline = top + f.ascent;
    int width = 0;
    for (uint32_t code : codes) width += GlyphOf(code).advance;
    const RECT& clip = target.clip;
    RECT touched{left, top, left + width, top + kLineHeight};
    uint32_t ink = ColorRefRGB(dc.textColour), paper = ColorRefRGB(dc.bkColour);
    if (dc.bkMode == OPAQUE) {
        RECT cell{std::max(touched.left, clip.left), std::max(touched.top, clip.top),
                  std::min(touched.right, clip.right), std::min(touched.bottom, clip.bottom)};
        FillPixels(target.view, cell, paper);
    }
    int pen = left;
    for (uint32_t code : codes) {
        const Glyph& g = GlyphOf(code);
        for (int gy = 0; gy < g.rows; ++gy) {
            int py = baseline - g.top + gy;
            if (py < clip.top || py >= clip.bottom) continue;
            for (int gx = 0; gx < g.width; ++gx) {
                int px = pen + g.left + gx, c = g.coverage[(size_t)gy * g.width + gx];
                if (c == 0 || px < clip.left || px >= clip.right) continue;
                uint32_t under = dc.bkMode == OPAQUE ? paper : ReadPixel(target.view, px, py);
                WritePixel(target.view, px, py, c == 255 ? ink : Mix(under, ink, c));
                touched.left = std::min<LONG>(touched.left, px);
                touched.right = std::max<LONG>(touched.right, px + 1);
                touched.top = std::min<LONG>(touched.top, py);
                touched.bottom = std::max<LONG>(touched.bottom, py + 1);
            }
        }
        pen += g.advance;
    }
    GdiTouched(target, touched);
    return true;
}

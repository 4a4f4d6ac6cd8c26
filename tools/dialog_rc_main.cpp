// lanterna-dialog-rc OUT.rc VERSION: writes the Windows build's resource
// script (and the icon it names, lanterna.ico beside it) from the one template table the Linux build shows the dialog from
// (settings/settings_template.cpp), so the two cannot drift: dialog 2003,
// string 1 (the description the Display control panel lists) and the
// version information. Texts are the table's CP932 bytes, written as UTF-16
// escapes so that windres needs no code page.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel_replace.h"
#include "platform/kernel/kernel_text.h"
#include "settings/settings_dialog.h"

namespace {

const char kDescription[] = "Lanterna";

// A wide string literal for windres: L"..." with every unit past ASCII escaped.
bool WideLiteral(const char* cp932, std::string* out) {
    std::string utf8;
    if (!TextCp932ToUtf8(cp932 ? cp932 : "", &utf8)) return false;
    std::string text = "L\"";
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        uint32_t code = c;
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (length > 1) code = c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) code = code << 6 | ((unsigned char)utf8[i + k] & 0x3F);
        i += length;
        char unit[16];
        if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\') {
            text += (char)code;
        } else if (code < 0x10000) {
            snprintf(unit, sizeof unit, "\\x%04x", (unsigned)code);
            text += unit;
        } else {
            code -= 0x10000;
            snprintf(unit, sizeof unit, "\\x%04x\\x%04x", (unsigned)(0xD800 + (code >> 10)),
                     (unsigned)(0xDC00 + (code & 0x3FF)));
            text += unit;
        }
    }
    *out = text + "\"";
    return true;
}

void Put16(std::string* out, unsigned v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A 32 x 32 icon of 32-bit pixels: a white six-armed snowflake on a night blue.
std::string Icon(void) {
    const int size = 32;
    std::string ico;
    Put16(&ico, 0);
    Put16(&ico, 1);  // an icon
    Put16(&ico, 1);  // one image
    const uint32_t pixels = size * size * 4, mask = size * 4, bytes = 40 + pixels + mask;
    ico += (char)size;
    ico += (char)size;
    Put16(&ico, 0);  // no palette, reserved
    Put16(&ico, 1);
    Put16(&ico, 32);
    Put32(&ico, bytes);
    Put32(&ico, 22);
    Put32(&ico, 40);
    Put32(&ico, size);
    Put32(&ico, size * 2);  // the colour rows and the mask's
    Put16(&ico, 1);
    Put16(&ico, 32);
    for (int i = 0; i < 6; ++i) Put32(&ico, 0);
    for (int y = size - 1; y >= 0; --y) {  // bottom-up
        for (int x = 0; x < size; ++x) {
            int dx = x * 2 - (size - 1), dy = y * 2 - (size - 1);  // half-pixel units from the centre
            int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
            // Arms along the vertical and the two lines 60 degrees from it (slope 7/4 ~ tan 60).
            bool arm = ax * ax + ay * ay < 28 * 28 && (ax <= 2 || (ay * 4 - ax * 7 <= 9 && ax * 7 - ay * 4 <= 9));
            Put32(&ico, arm ? 0xFFFFFFFFu : 0xFF1A2340u);
        }
    }
    for (uint32_t i = 0; i < mask; ++i) ico += (char)0;  // every pixel shown
    return ico;
}

bool WriteIcon(const std::string& rcPath) {
    size_t slash = rcPath.rfind('/');
    std::string path = (slash == std::string::npos ? std::string() : rcPath.substr(0, slash + 1)) + "lanterna.ico";
    std::string icon = Icon();
    return PlatformReplaceFile(path, icon.data(), icon.size(), nullptr) == PlatformReplaced;
}

bool Write(FILE* out, const char* version) {
    const DialogTemplate* t = SettingsDialogTemplate();
    std::string caption, face, description, text;
    if (!WideLiteral(t->caption, &caption) || !WideLiteral(t->faceName, &face) ||
        !WideLiteral(kDescription, &description))
        return false;
    int major = 0, minor = 0;
    sscanf(version, "%d.%d", &major, &minor);
    fprintf(out, "// Written by lanterna-dialog-rc from the dialog's template table; do not edit.\n");
    fprintf(out, "LANGUAGE 0x11, 0x01\n\n");  // Japanese
    fprintf(out, "1 ICON \"lanterna.ico\"\n\n");
    fprintf(out, "STRINGTABLE\nBEGIN\n    1, %s\nEND\n\n", description.c_str());
    fprintf(out, "%d DIALOGEX %d, %d, %d, %d\nSTYLE 0x%08lx\nEXSTYLE 0x%08lx\nCAPTION %s\nFONT %u, %s\nBEGIN\n", 2003,
            t->x, t->y, t->cx, t->cy, (unsigned long)t->style, (unsigned long)t->exStyle, caption.c_str(),
            (unsigned)t->pointSize, face.c_str());
    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItemTemplate& item = t->items[i];
        if (!WideLiteral(item.text, &text)) return false;
        fprintf(out, "    CONTROL %s, %d, \"%s\", 0x%08lx, %d, %d, %d, %d, 0x%08lx\n", text.c_str(),
                item.id == 0xFFFF ? -1 : (int)item.id, item.className, (unsigned long)item.style, item.x, item.y,
                item.cx, item.cy, (unsigned long)item.exStyle);
    }
    fprintf(out, "END\n\n");
    fprintf(out,
            "1 VERSIONINFO\nFILEVERSION %d, %d, 0, 0\nPRODUCTVERSION %d, %d, 0, 0\nFILEOS 0x40004\nFILETYPE 0x1\n"
            "BEGIN\n    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"041104B0\"\n        BEGIN\n"
            "            VALUE \"FileDescription\", %s\n            VALUE \"ProductName\", L\"Lanterna\"\n"
            "            VALUE \"FileVersion\", L\"%s\"\n            VALUE \"ProductVersion\", L\"%s\"\n"
            "            VALUE \"OriginalFilename\", L\"lanterna.scr\"\n        END\n    END\n"
            "    BLOCK \"VarFileInfo\"\n    BEGIN\n        VALUE \"Translation\", 0x411, 1200\n    END\nEND\n",
            major, minor, major, minor, description.c_str(), version, version);
    return !ferror(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lanterna-dialog-rc OUT.rc VERSION\n");
        return 2;
    }
    // Made in memory, then put in place through the layer's replacement.
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) {
        fprintf(stderr, "lanterna-dialog-rc: cannot write %s\n", argv[1]);
        return 1;
    }
    bool ok = Write(out, argv[2]);
    ok = fclose(out) == 0 && ok;
    ok = ok && PlatformReplaceFile(argv[1], text, size, nullptr) == PlatformReplaced && WriteIcon(argv[1]);
    free(text);
    if (!ok) {
        fprintf(stderr,
                "lanterna-dialog-rc: the template table has a text that is not CP932, or %s or its icon could "
                "not be written\n",
                argv[1]);
        return 1;
    }
    return 0;
}

// CP932 <-> UTF-8 through iconv.
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_kernel.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One conversion with iconv. With `replace` set, an input sequence that does
// not convert is skipped (one byte, or a lead byte and its follower) and
// `replacement` is written in its place.
bool Convert(const char* to, const char* from, std::string_view in, std::string* out, bool replace,
             std::string_view replacement, bool cp932Input) {
    out->clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return false;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char chunk[256];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out->append(chunk, dst - chunk);
        if (r != (size_t)-1) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a sequence cut at the end)
        if (!replace) {
            ok = false;
            break;
        }
        out->append(replacement);
        size_t skip = 1;
        if (cp932Input && srcLeft >= 2 && TextCp932LeadByte((unsigned char)src[0])) {
            unsigned char trail = (unsigned char)src[1];
            if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) skip = 2;
        } else if (!cp932Input) {  // the whole UTF-8 character, as far as it goes
            unsigned char lead = (unsigned char)src[0];
            size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            while (skip < length && skip < srcLeft && ((unsigned char)src[skip] & 0xC0) == 0x80) skip++;
        }
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    if (!ok) out->clear();
    return ok;
}

}  // namespace

bool TextCp932ToUtf8(std::string_view cp932, std::string* utf8) {
    return Convert("UTF-8", "CP932", cp932, utf8, false, {}, true);
}

BOOL IsDBCSLeadByte(BYTE b) { return TextCp932LeadByte(b) ? TRUE : FALSE; }

bool TextUtf8ToCp932(std::string_view utf8, std::string* cp932) {
    return Convert("CP932", "UTF-8", utf8, cp932, false, {}, false);
}

std::string TextCp932ToUtf8Shown(std::string_view cp932) {
    std::string out;
    Convert("UTF-8", "CP932", cp932, &out, true, "\xEF\xBF\xBD", true);
    return out;
}

std::string TextUtf8ToCp932Shown(std::string_view utf8) {
    std::string out;
    Convert("CP932", "UTF-8", utf8, &out, true, "?", false);
    return out;
}

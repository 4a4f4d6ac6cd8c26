// LumenError: tells the user which pattern operation failed, and why.
//
// The text is "where: message" and, for the faults the author should hear
// of, a second line asking the user to pass it on. It is built in a 384-byte
// buffer; a `where` too long to fit is cut (never inside a two-byte
// character) and ends in "...", so the message and the second line always
// arrive whole.
#include <cstring>

#include "lumen/lumen.h"
#include "lumen/lumen_texts.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_user.h"

namespace {

constexpr int kBufferSize = 384;

struct ErrorText {
    int code;
    const char* message;
    bool tellAuthor;
};

const ErrorText kErrorTexts[] = {
    {-1, LUMEN_TEXT_NO_RESOURCE, true},         {-2, LUMEN_TEXT_TOO_MANY_PATTERNS, true},
    {-3, LUMEN_TEXT_NO_MEMORY, false},          {-4, LUMEN_TEXT_OPEN_FAILED, false},
    {-5, LUMEN_TEXT_ROP_NOT_CREATED, true},     {-6, LUMEN_TEXT_BAD_HANDLE, true},
    {-7, LUMEN_TEXT_UNKNOWN_DAR_VERSION, true},
};

// Copies at most `room` bytes of `text` (which does not fit) into `out`,
// ending at a character boundary and marked "...".
void CutWhere(const char* text, size_t room, char* out) {
    const size_t mark = 3;
    size_t keep = 0;
    while (text[keep]) {
        size_t step = TextCp932LeadByte((unsigned char)text[keep]) && text[keep + 1] ? 2 : 1;
        if (keep + step + mark > room) break;
        keep += step;
    }
    memcpy(out, text, keep);
    memcpy(out + keep, "...", mark + 1);
}

}  // namespace

void LumenError(int code, const char* where) {
    if (code >= 0) return;
    const char* message = LUMEN_TEXT_OTHER_ERROR;
    bool tellAuthor = true;
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code) {
            message = e.message;
            tellAuthor = e.tellAuthor;
        }
    }
    const char* second = tellAuthor ? LUMEN_TEXT_TELL_AUTHOR : "";
    if (!where) where = "(null)";

    char cut[kBufferSize];
    size_t room = kBufferSize - 1 - strlen(": ") - strlen(message) - strlen(second);
    if (strlen(where) > room) {
        CutWhere(where, room, cut);
        where = cut;
    }
    char text[kBufferSize];
    wsprintfA(text, "%s: %s%s", where, message, second);
    MessageBoxA(nullptr, text, LUMEN_TEXT_ERROR_CAPTION, MB_ICONERROR);
}

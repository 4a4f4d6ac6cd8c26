// Message-box buttons by MB_ type (see host_messagebox.h).
#include "platform/hosts/host_messagebox.h"

#include "platform/win32/win32_user.h"

namespace {

// Turns a message-box style into a row of buttons and picks the default and dismissal answers from
// that same row, so an unknown type is treated as a plain OK box throughout.
const int kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5;
const HostBoxButtons kBoxButtons[] = {
    {1, {IDOK}, {"_OK"}},                                                   // MB_OK
    {2, {IDOK, IDCANCEL}, {"_OK", "_Cancel"}},                              // MB_OKCANCEL
    {3, {kIdAbort, kIdRetry, kIdIgnore}, {"_Abort", "_Retry", "_Ignore"}},  // MB_ABORTRETRYIGNORE
    {3, {IDYES, IDNO, IDCANCEL}, {"_Yes", "_No", "_Cancel"}},               // MB_YESNOCANCEL
    {2, {IDYES, IDNO}, {"_Yes", "_No"}},                                    // MB_YESNO
    {2, {kIdRetry, IDCANCEL}, {"_Retry", "_Cancel"}},                       // MB_RETRYCANCEL
};

}  // namespace

const HostBoxButtons& HostButtonsOf(unsigned style) {
    unsigned type = style & 0xF;
    // The type is itself the table index, so the order of the rows matters: style 0x24 has type 4,
    // Yes and No.
    return kBoxButtons[type < 6 ? type : 0];
}

int HostDefaultAnswer(unsigned style) {
    const HostBoxButtons& buttons = HostButtonsOf(style);
    // Style 0x104 picks button 1 of Yes/No, IDNO; 0x204 asks for a third button, so it falls back
    // to IDYES.
    int chosen = (int)((style >> 8) & 0xF);  // MB_DEFBUTTON1..3 are 0x000, 0x100, 0x200
    return buttons.ids[chosen < buttons.count ? chosen : 0];
}

int HostDismissAnswer(unsigned style) {
    const HostBoxButtons& buttons = HostButtonsOf(style);
    for (int i = 0; i < buttons.count; ++i)
        if (buttons.ids[i] == IDCANCEL) return IDCANCEL;
    if (buttons.count == 1) return buttons.ids[0];
    return IDNO;
}

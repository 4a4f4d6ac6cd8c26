// The buttons of a message box's MB_ type, shared by the hosts that show or
// answer boxes.
#pragma once

struct HostBoxButtons {
    int count;
    int ids[3];             // IDOK, IDCANCEL, IDABORT (3), IDRETRY (4), IDIGNORE (5), IDYES, IDNO
    const char* labels[3];  // English, with the mnemonic marked by '_'
};

// The buttons of style's MB_ type (its low 4 bits), in order; an unknown type
// has OK only.
const HostBoxButtons& HostButtonsOf(unsigned style);
// The button MB_DEFBUTTON1..3 picks (the first when there is no such button).
int HostDefaultAnswer(unsigned style);
// The answer when the box is closed without a button: Cancel where there is
// one, else the single button, else No.
int HostDismissAnswer(unsigned style);

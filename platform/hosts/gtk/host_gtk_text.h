// The GTK host's texts in the user's language. What the desktop hands the
// host stays as the system wrote it (the saver's calls, the dialog template,
// the headless host's record keep the original bytes); the host translates
// only what it shows, through the catalogues in the program's data
// (share/lanterna/locale/LANG/LC_MESSAGES/lanterna.mo, built from po/).
#pragma once
#include <string>

// Chooses the language from the environment as gettext does (LANGUAGE, then
// LC_ALL, LC_MESSAGES, LANG): the first the program has a catalogue for, or
// Japanese, the system's own; English for every other, the C locale
// included. Called after GTK started (GTK sets the locale); again when the
// environment changed.
void GtkTextStart(void);
// The language chosen ("ja", "en", ...).
const std::string& GtkTextLanguage(void);
// `utf8` as the user reads it: each line on its own, a line "WHERE: MESSAGE"
// by its message when the whole line has no translation; what has none
// stays as it is.
std::string GtkText(const char* utf8);
// A file of the program's data (bin/../share/lanterna/NAME, then the
// installed places), or "" when there is none.
std::string GtkDataFile(const std::string& name);

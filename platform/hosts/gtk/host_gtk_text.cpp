// The GTK host's texts in the user's language (see host_gtk_text.h).
#include "platform/hosts/gtk/host_gtk_text.h"

#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

// gettext's count of catalogue changes: its cache of translations is keyed
// by the locale, not by LANGUAGE, and is dropped when this moves (as the
// gettext manual has programs do after changing LANGUAGE).
extern "C" int _nl_msg_cat_cntr;

namespace {

const char kDomain[] = "lanterna";
// The system's own language: its texts need no catalogue.
const char kOriginal[] = "ja";
const char kFallback[] = "en";

std::string& Language() {
    static std::string language;
    return language;
}

const char* Variable(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

bool CLocale(const char* name) { return !name || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0; }

// "ja_JP.UTF-8@x" -> "ja_JP", "ja".
std::vector<std::string> Forms(const std::string& entry) {
    std::string full = entry.substr(0, entry.find_first_of(".@"));
    std::string language = full.substr(0, full.find('_'));
    if (full == language) return {language};
    return {full, language};
}

bool HasCatalogue(const std::string& folder, const std::string& language) {
    std::string file = folder + "/" + language + "/LC_MESSAGES/" + kDomain + ".mo";
    return access(file.c_str(), R_OK) == 0;
}

std::string Translated(const std::string& line) {
    if (line.empty()) return line;
    return dgettext(kDomain, line.c_str());
}

}  // namespace

std::string GtkDataFile(const std::string& name) {
    std::vector<std::string> places;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string dir(self);
        dir = dir.substr(0, dir.find_last_of('/'));
        places.push_back(dir + "/../share/lanterna/" + name);
    }
    places.push_back("/usr/local/share/lanterna/" + name);
    places.push_back("/usr/share/lanterna/" + name);
    for (const std::string& place : places)
        if (access(place.c_str(), R_OK) == 0) return place;
    return {};
}

void GtkTextStart(void) {
    std::string folder = GtkDataFile("locale");
    const char* messages = Variable("LC_ALL");
    if (!messages) messages = Variable("LC_MESSAGES");
    if (!messages) messages = Variable("LANG");
    // As gettext: LANGUAGE counts unless the locale is plain C.
    std::vector<std::string> wanted;
    const char* list = CLocale(messages) ? nullptr : Variable("LANGUAGE");
    std::string entries = list ? list : CLocale(messages) ? "" : messages;
    for (size_t at = 0; at <= entries.size();) {
        size_t end = entries.find(':', at);
        if (end == std::string::npos) end = entries.size();
        if (end > at) wanted.push_back(entries.substr(at, end - at));
        at = end + 1;
    }
    Language() = kFallback;
    for (const std::string& entry : wanted) {
        bool found = false;
        for (const std::string& form : Forms(entry)) {
            if (form != kOriginal && (folder.empty() || !HasCatalogue(folder, form))) continue;
            Language() = form;
            found = true;
            break;
        }
        if (found) break;
    }
    // Only the chosen language: a text its catalogue lacks stays as the
    // system wrote it rather than turning up in another language.
    setenv("LANGUAGE", Language().c_str(), 1);
    // gettext translates nothing under the C locale; C.UTF-8 is always there.
    if (CLocale(setlocale(LC_MESSAGES, nullptr))) setlocale(LC_MESSAGES, "C.UTF-8");
    if (!folder.empty()) bindtextdomain(kDomain, folder.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    ++_nl_msg_cat_cntr;
}

const std::string& GtkTextLanguage(void) { return Language(); }

std::string GtkText(const char* utf8) {
    std::string text = utf8 ? utf8 : "", out;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at), shown = Translated(line);
        size_t colon = line.rfind(": ");
        if (shown == line && colon != std::string::npos) {
            std::string message = line.substr(colon + 2), translated = Translated(message);
            if (translated != message) shown = line.substr(0, colon + 2) + translated;
        }
        out += shown;
        if (end < text.size()) out += '\n';
        at = end + 1;
    }
    return out;
}

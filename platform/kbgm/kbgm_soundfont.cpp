// Where the General MIDI SoundFont is found (kbgm_fluidsynth.h). A file
// counts when it is a regular file that starts as a SoundFont 2 does: a RIFF
// chunk of form "sfbk".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kbgm/kbgm_fluidsynth.h"

namespace {

const std::vector<std::string> kDefaultPlaces = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/soundfonts/default.sf2",
};
const std::vector<std::string>* places = &kDefaultPlaces;
std::vector<std::string> testPlaces;

bool IsSoundFont(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char head[12];
    bool ok = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
              std::memcmp(head + 8, "sfbk", 4) == 0;
    std::fclose(file);
    return ok;
}

}  // namespace

std::string KBGMFindSoundFont(void) {
    const char* chosen = std::getenv("LANTERNA_SOUNDFONT");
    if (chosen && *chosen) return IsSoundFont(chosen) ? chosen : "";
    for (const std::string& place : *places)
        if (IsSoundFont(place)) return place;
    return "";
}

void KBGMSetSoundFontPlaces(const std::vector<std::string>* list) {
    if (!list) {
        places = &kDefaultPlaces;
        return;
    }
    testPlaces = *list;
    places = &testPlaces;
}

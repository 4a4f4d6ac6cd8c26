// Where the General MIDI SoundFont is found (kbgm_fluidsynth.h), and the look
// at its chunks a file passes first. SoundFont 2 is RIFF (little-endian):
//
//   "RIFF" size "sfbk"     size covers the rest of the file exactly
//     "LIST" size "INFO"   the header chunks (version, name...)
//     "LIST" size "sdta"   the samples ("smpl"): skipped, never read here
//     "LIST" size "pdta"   the preset data: "phdr" "pbag" "pmod" "pgen"
//                          "inst" "ibag" "imod" "igen" "shdr", in that
//                          order, each a whole number of its records (38,
//                          4, 10, 4, 22, 4, 10, 4 and 46 bytes) and at least
//                          one, inside the list; the index each preset and
//                          instrument gives its first zone ("bag"), and each
//                          zone its first generator and modulator, never
//                          falls and stays inside the list it points into
//
// FluidSynth refuses a file that is not laid out so, but only after its
// fallback loader (libinstpatch's) has printed a GLib warning about it; this
// look reads the preset data only (kilobytes), whatever the size of the samples.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kbgm/kbgm_fluidsynth.h"
#include "platform/kernel/kernel_file.h"

namespace {

const std::vector<std::string> kDefaultPlaces = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/soundfonts/default.sf2",
};
const std::vector<std::string>* places = &kDefaultPlaces;
std::vector<std::string> testPlaces;

struct Chunk {
    char id[5] = {};
    uint64_t size = 0, start = 0;  // start: the first byte after the 8-byte header
};

bool ReadChunk(FILE* file, uint64_t at, Chunk* chunk) {
    uint8_t head[8];
    if (fseeko(file, (off_t)at, SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) return false;
    std::memcpy(chunk->id, head, 4);
    chunk->size = (uint64_t)head[4] | (uint64_t)head[5] << 8 | (uint64_t)head[6] << 16 | (uint64_t)head[7] << 24;
    chunk->start = at + 8;
    return true;
}

bool ReadForm(FILE* file, const Chunk& list, const char* form) {
    char got[4];
    return list.size >= 4 && fseeko(file, (off_t)list.start, SEEK_SET) == 0 && std::fread(got, 1, 4, file) == 4 &&
           std::memcmp(got, form, 4) == 0;
}

// Records of `size` bytes whose 16-bit field at `field` indexes records of
// a list of `count`: never falling, and inside it.
bool IndexesHold(const std::vector<uint8_t>& records, size_t size, size_t field, size_t count) {
    unsigned last = 0;
    for (size_t at = field; at + 2 <= records.size(); at += size) {
        const unsigned index = records[at] | records[at + 1] << 8;
        if (index < last || index >= count) return false;
        last = index;
    }
    return true;
}

std::string Problem(FILE* file, uint64_t fileSize) {
    Chunk riff;
    if (!ReadChunk(file, 0, &riff) || std::strcmp(riff.id, "RIFF") != 0 || !ReadForm(file, riff, "sfbk"))
        return "not a SoundFont 2 file (no RIFF sfbk header)";
    if (riff.size + 8 != fileSize) return "damaged: its RIFF size does not match the file's";
    const char* lists[3] = {"INFO", "sdta", "pdta"};
    uint64_t at = 12;
    Chunk pdta;
    for (const char* form : lists) {
        Chunk list;
        if (!ReadChunk(file, at, &list) || std::strcmp(list.id, "LIST") != 0 || !ReadForm(file, list, form))
            return std::string("damaged: no ") + form + " list where one is due";
        if (list.size > fileSize - list.start) return std::string("damaged: its ") + form + " list runs past the end";
        if (std::strcmp(form, "pdta") == 0) pdta = list;
        at = list.start + list.size + (list.size & 1);
    }
    const struct {
        const char* id;
        uint64_t record;
    } parts[] = {{"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
                 {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
    std::vector<uint8_t> data[9];
    at = pdta.start + 4;
    for (int i = 0; i < 9; ++i) {
        Chunk chunk;
        if (!ReadChunk(file, at, &chunk) || std::strcmp(chunk.id, parts[i].id) != 0)
            return std::string("damaged: no ") + parts[i].id + " chunk where one is due";
        if (chunk.start + chunk.size > pdta.start + pdta.size || chunk.size % parts[i].record != 0 || chunk.size == 0)
            return std::string("damaged: its ") + parts[i].id + " chunk has the wrong size";
        data[i].resize(chunk.size);
        if (std::fread(data[i].data(), 1, chunk.size, file) != chunk.size)
            return std::string("damaged: its ") + parts[i].id + " chunk cannot be read";
        at = chunk.start + chunk.size;
    }
    auto count = [&](int i) { return data[i].size() / parts[i].record; };
    // phdr -> pbag -> pgen, pmod; inst -> ibag -> igen, imod
    if (!IndexesHold(data[0], 38, 24, count(1)) || !IndexesHold(data[1], 4, 0, count(3)) ||
        !IndexesHold(data[1], 4, 2, count(2)))
        return "damaged: its presets point outside their zones";
    if (!IndexesHold(data[4], 22, 20, count(5)) || !IndexesHold(data[5], 4, 0, count(7)) ||
        !IndexesHold(data[5], 4, 2, count(6)))
        return "damaged: its instruments point outside their zones";
    return "";
}

}  // namespace

std::string KBGMSoundFontProblem(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) return "missing";
    if (!S_ISREG(s.st_mode)) return "not a regular file";
    int64_t length = 0;
    FILE* file = PlatformOpenReadStream(path, &length);  // a FIFO swapped in since must not hold the open
    if (!file) return errno == ENODEV || errno == EISDIR ? "not a regular file" : "cannot be read";
    std::string problem = Problem(file, (uint64_t)length);
    std::fclose(file);
    return problem;
}

std::string KBGMFindSoundFont(std::string* problem) {
    const char* chosen = std::getenv("LANTERNA_SOUNDFONT");
    if (chosen && *chosen) {
        std::string why = KBGMSoundFontProblem(chosen);
        if (why.empty()) return chosen;
        if (problem) *problem = std::string("LANTERNA_SOUNDFONT=") + chosen + " is " + why;
        return "";
    }
    for (const std::string& place : *places)
        if (KBGMSoundFontProblem(place).empty()) return place;
    if (problem) *problem = "no SoundFont found (install timgm6mb-soundfont or set LANTERNA_SOUNDFONT)";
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

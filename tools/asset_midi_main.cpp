// asset-midi NOTES.txt OUT.mid: writes the saver's tune as a Standard MIDI
// File (format 1: a tempo track, then one track per voice) from a note list.
//
// The note list: "title TEXT", "tempo BPM", "ticks PER-QUARTER", then per voice
// "voice NAME program N velocity V" followed by notes such as "E5/2" (name,
// octave, length in eighths), "r/2" (rest) and chords "E4+G4/2"; '|' marks
// bars, '#' at the start of a word starts a comment. Every bar of every voice must be equally long.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_number.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// Times are in eighths from the start of the voice. The notes of a chord are separate entries with
// the same start and length.
struct Note {
    int64_t start, length;
    int pitch;
};

// The notes, bars and end grow together while ReadTune reads the voice's lines. A bar enters the
// list only when its '|' is met.
struct Voice {
    std::string name;
    int program = 0, velocity = 80;
    std::vector<Note> notes;
    std::vector<int64_t> bars;  // length of each bar in eighths
    int64_t end = 0;            // in eighths
};

// The initial values stand when the list has no such line. The tempo counts quarters per minute,
// and ticks is even, because VoiceTrack halves it to get an eighth.
struct Tune {
    std::string title = "Lanterna";
    int tempo = 120, ticks = 480;
    std::vector<Voice> voices;
};

// Adds the letter's semitones to twelve per octave, with octave 0 starting at 12: "C4" is 5 * 12 +
// 0 = 60, "E5" is 6 * 12 + 4 = 76 and "Bb3" is 4 * 12 + 11 - 1 = 58.
bool ParsePitch(const std::string& text, int* pitch) {
    // Semitones above C, since octaves change at C: A4 lies above C4, not below it.
    static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') return false;
    int p = kSteps[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#')
        p += 1, ++i;
    else if (text[i] == 'b')
        p -= 1, ++i;
    if (i >= text.size()) return false;
    int64_t octave = 0;
    if (NumberParseWhole(std::string_view(text).substr(i), 0, 9, &octave) != NumberProblem::None) return false;
    *pitch = static_cast<int>((octave + 1) * 12 + p);
    // The top of the range matters: "G9" is 127 and passes, "G#9" is 128 and is refused.
    return *pitch >= 0 && *pitch <= 127;
}

// Appends one word to the voice at its current end. The message it leaves in *error has no file or
// line; ReadTune puts those in front.
bool ParseNote(const std::string& word, Voice* voice, int64_t* barLength, std::string* error) {
    const size_t slash = word.find('/');
    int64_t length = 0;
    if (slash == std::string::npos ||
        NumberParseWhole(std::string_view(word).substr(slash + 1), 1, INT32_MAX, &length) != NumberProblem::None) {
        *error = "bad note '" + word + "' (want NAME OCTAVE/EIGHTHS)";
        return false;
    }
    const std::string pitches = word.substr(0, slash);
    // A rest adds no note but still moves the end and the bar length below.
    if (pitches != "r") {
        std::stringstream parts(pitches);
        std::string part;
        while (std::getline(parts, part, '+')) {
            int pitch = 0;
            if (!ParsePitch(part, &pitch)) {
                *error = "bad pitch '" + part + "' in '" + word + "'";
                return false;
            }
            // The end moves only after the whole chord is read, so its notes start together:
            // "E4+G4/2" at end 6 adds two notes with start 6 and length 2, and leaves the end at
            // 8.
            voice->notes.push_back(Note{voice->end, length, pitch});
        }
    }
    voice->end += length;
    *barLength += length;
    return true;
}

// The next word of `words` as a whole number from low to high.
bool ReadWhole(std::istream& words, int64_t low, int64_t high, int* value) {
    std::string word;
    int64_t number = 0;
    if (!(words >> word) || NumberParseWhole(word, low, high, &number) != NumberProblem::None) return false;
    *value = static_cast<int>(number);
    return true;
}

// Reads line by line, with the first word choosing what the line means. Any word that isn't a
// keyword starts a line of notes for the latest voice, so a voice can run over many lines. The bar
// count is kept between lines, so a bar can too. The lengths of the voices are compared once
// everything is read.
bool ReadTune(const char* path, Tune* tune, std::string* error) {
    std::vector<uint8_t> bytes;
    int failure = 0;
    if (!PlatformReadFile(path, &bytes, &failure)) {
        *error = std::string("cannot read ") + path + ": " + PlatformReadProblem(failure);
        return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    int lineNo = 0;
    int64_t bar = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        for (size_t i = 0; i < line.size(); ++i)  // '#' after a note name is a sharp
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) line.resize(i);
        std::stringstream words(line);
        std::string word;
        words >> word;
        if (word.empty()) continue;
        auto fail = [&](const std::string& why) {
            *error = std::string(path) + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (word == "title") {
            std::getline(words >> std::ws, tune->title);
        } else if (word == "tempo") {
            // A quarter's microseconds must fit the tempo event's three bytes.
            if (!ReadWhole(words, 4, 60000000, &tune->tempo)) return fail("bad tempo");
        } else if (word == "ticks") {
            // The limit keeps the top bit of the header's 16-bit field clear; when set, it would
            // mean time-code units instead of ticks per quarter. Odd values are refused because
            // half a quarter must be a whole number of ticks.
            if (!ReadWhole(words, 1, 32767, &tune->ticks) || tune->ticks % 2) return fail("bad ticks");
        } else if (word == "voice") {
            Voice voice;
            std::string key;
            words >> voice.name;
            // Settings may come in any order or be left out. An unknown key and a bad value both
            // fall through to the same error.
            while (words >> key) {
                if (key == "program" && ReadWhole(words, 0, 127, &voice.program)) continue;
                if (key == "velocity" && ReadWhole(words, 1, 127, &voice.velocity)) continue;
                return fail("bad voice setting '" + key + "'");
            }
            tune->voices.push_back(voice);
            // A new voice starts its own bar, so notes left after the previous voice's last '|'
            // aren't counted in it.
            bar = 0;
        } else {
            if (tune->voices.empty()) return fail("notes before the first voice");
            Voice& voice = tune->voices.back();
            // The first word was already taken from the line to choose this branch, so it is
            // handled before another is read.
            do {
                if (word == "|") {
                    voice.bars.push_back(bar);
                    bar = 0;
                } else if (!ParseNote(word, &voice, &bar, error)) {
                    // The argument refers to *error itself, which fail overwrites. That works
                    // because the new text is built in full before it is assigned.
                    return fail(*error);
                }
            } while (words >> word);
        }
    }
    if (tune->voices.empty()) {
        *error = std::string(path) + ": no voices";
        return false;
    }
    for (const Voice& v : tune->voices) {
        for (size_t b = 0; b < v.bars.size(); ++b)
            if (v.bars[b] != tune->voices[0].bars[0]) {
                *error = std::string(path) + ": voice " + v.name + ", bar " + std::to_string(b + 1) + " lasts " +
                         std::to_string(v.bars[b]) + " eighths, not " + std::to_string(tune->voices[0].bars[0]);
                return false;
            }
        // Notes after the last '|' are in no bar and count only here. Equal ends also let all
        // voice tracks finish at the same tick.
        if (v.end != tune->voices[0].end) {
            *error = std::string(path) + ": voice " + v.name + " is not as long as voice " + tune->voices[0].name;
            return false;
        }
    }
    return true;
}

// Seven bits go in each byte, highest group first, with the top bit set on all but the last byte.
// 480 splits into 0x60 and 0x03 and is written as 83 60.
void PutVarLen(std::vector<uint8_t>* out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    // The test comes after the first group so that zero still gives one byte, 00. Five bytes hold
    // any 32-bit value.
    do {
        bytes[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n--) out->push_back(bytes[n] | (n ? 0x80 : 0));
}

// MIDI files store numbers high byte first: 480 in two bytes is 01 E0.
void PutBig(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    while (bytes--) out->push_back((value >> (8 * bytes)) & 0xFF);
}

// The length stands before the events, which is why each track is built in its own vector first.
void PutTrack(std::vector<uint8_t>* file, const std::vector<uint8_t>& events) {
    file->insert(file->end(), {'M', 'T', 'r', 'k'});
    PutBig(file, static_cast<uint32_t>(events.size()), 4);
    file->insert(file->end(), events.begin(), events.end());
}

// A track name event at delta 0. Its length is counted in bytes, not characters.
void PutName(std::vector<uint8_t>* track, const std::string& name) {
    track->insert(track->end(), {0x00, 0xFF, 0x03});
    PutVarLen(track, static_cast<uint32_t>(name.size()));
    track->insert(track->end(), name.begin(), name.end());
}

// Turns each note into an on and an off at absolute ticks, sorts them, then writes the gaps
// between them. With 480 ticks a quarter an eighth is 240, so a note at start 2 with length 2 goes
// on at 480 and off at 960.
std::vector<uint8_t> VoiceTrack(const Tune& tune, const Voice& voice, int channel) {
    struct Event {
        int64_t tick;
        bool on;
        int pitch;
    };
    std::vector<Event> events;
    const int64_t eighth = tune.ticks / 2;
    for (const Note& n : voice.notes) {
        events.push_back(Event{n.start * eighth, true, n.pitch});
        events.push_back(Event{(n.start + n.length) * eighth, false, n.pitch});
    }
    // Offs before ons at the same tick, so repeated notes sound again.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
    });
    std::vector<uint8_t> track;
    PutName(&track, voice.name);
    track.insert(track.end(), {0x00, static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(voice.program)});
    int64_t now = 0;
    for (const Event& e : events) {
        // The sort makes the gap zero or more, so the cast to unsigned is sound. The later notes
        // of a chord get a gap of 0.
        PutVarLen(&track, static_cast<uint32_t>(e.tick - now));
        now = e.tick;
        track.push_back(static_cast<uint8_t>((e.on ? 0x90 : 0x80) | channel));
        track.push_back(static_cast<uint8_t>(e.pitch));
        track.push_back(static_cast<uint8_t>(e.on ? voice.velocity : 64));
    }
    // The end of track waits until the voice's full length, so rests after the last note still
    // count.
    PutVarLen(&track, static_cast<uint32_t>(voice.end * eighth - now));
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    return track;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: asset-midi NOTES.txt OUT.mid\n");
        return 1;
    }
    Tune tune;
    std::string error;
    if (!ReadTune(argv[1], &tune, &error)) {
        std::fprintf(stderr, "asset-midi: %s\n", error.c_str());
        return 1;
    }
    // The header is six bytes long: format 1, the number of tracks including the tempo track, and
    // the ticks per quarter.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    PutBig(&file, 6, 4);
    PutBig(&file, 1, 2);
    PutBig(&file, static_cast<uint32_t>(tune.voices.size() + 1), 2);
    PutBig(&file, static_cast<uint32_t>(tune.ticks), 2);

    std::vector<uint8_t> tempo;
    PutName(&tempo, tune.title);
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});  // 4/4
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x51, 0x03});
    // Microseconds per quarter: 120 gives 500000, written as 07 A1 20. The lowest tempo ReadTune
    // accepts, 4, gives 15000000, which still fits three bytes; 3 would not.
    PutBig(&tempo, static_cast<uint32_t>(60000000 / tune.tempo), 3);
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
    PutTrack(&file, tempo);
    for (size_t i = 0; i < tune.voices.size(); ++i)
        PutTrack(&file, VoiceTrack(tune, tune.voices[i], static_cast<int>(i < 9 ? i : i + 1)));  // 9 is drums

    int failure = 0;
    // The file is complete in memory by now, so an error in the note list leaves the output path
    // alone.
    PlatformReplaceResult result = PlatformReplaceFile(argv[2], file.data(), file.size(), &failure);
    if (result == PlatformReplaced) return 0;
    std::fprintf(stderr, "asset-midi: %s\n", PlatformReplaceText(argv[2], result, failure).c_str());
    return 1;
}

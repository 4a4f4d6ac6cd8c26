// The Standard MIDI File, as the player reads it. All numbers big-endian.
// What passes here is exactly what FluidSynth's file player loads and plays
// (fuzz_midi holds the two to that), or stricter where the player would
// misread a file instead of refusing it.
//
//   header chunk  "MThd", length 6, format (0, 1 or 2), track count, division
//                 format 0 has exactly one track; 1 to 127 tracks (the
//                 player refuses a 128th); division is ticks per quarter
//                 note, 1 to 0x7FFF (SMPTE time, bit 15 set, is not played)
//   chunks        4-byte type, 4-byte length, that many bytes; the first
//                 `track count` chunks of type "MTrk" are the tracks, others
//                 are skipped (the player is given the file without them);
//                 every chunk read must lie inside the file; bytes after the
//                 last track are not read
//   track         events until "end of track" or the end of the chunk:
//                 delta time (a variable-length number: 7 bits a byte, high
//                 bit set on all but the last, at most 4 bytes), then
//     80-EF       a channel message: status, then 2 data bytes (1 for C0-DF),
//                 each below 80; a data byte where a status is due repeats
//                 the last channel status ("running status")
//     F0          system exclusive: a variable-length count, that many bytes
//     F7          an escape (raw bytes, or a system-exclusive continuation):
//                 the player refuses the whole file on one, so it is refused here
//     FF          meta event: type (below 80), a variable-length count, that
//                 many bytes; tempo (51) has 3 bytes and is not 0, SMPTE
//                 offset (54) 5, time signature (58) 4, key signature (59) 2,
//                 end of track (2F) 0; it ends the track
//                 system exclusive and meta events cancel running status;
//                 F1-F6 and F8-FE do not occur in a file
//                 the delta times of a track add up to less than 2^31 ticks
//                 (the player counts ticks in an int)
#include "platform/kbgm/kbgm_midi_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/kbgm/kbgm_results.h"
#include "platform/kernel/kernel_file.h"

namespace {

struct Reader {
    const uint8_t* bytes;
    size_t size, at;
    std::string* problem;
    std::vector<KBGMMidiEvent>* events;  // null when only checked

    bool Fail(const std::string& what) {
        if (problem) *problem = what + " at byte " + std::to_string(at);
        return false;
    }
    bool Has(size_t n) const { return n <= size - at; }
    uint32_t Big(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | bytes[at++];
        return v;
    }
    // A variable-length number ending before `end`.
    bool Number(size_t end, uint32_t* value) {
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= end) return Fail("a number runs past the end of its track");
            uint8_t b = bytes[at++];
            *value = *value << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return Fail("a number longer than 4 bytes");
    }
};

// The length a meta event of `type` must have, or -1 for any.
int MetaLength(uint8_t type) {
    switch (type) {
    case 0x2F:
        return 0;
    case 0x51:
        return 3;
    case 0x54:
        return 5;
    case 0x58:
        return 4;
    case 0x59:
        return 2;
    default:
        return -1;
    }
}

bool CheckTrack(Reader* r, size_t end, uint16_t track) {
    uint8_t running = 0;
    uint64_t ticks = 0;
    auto keep = [&](uint8_t status, uint8_t meta, size_t at) {
        if (r->events)
            r->events->push_back({(uint32_t)ticks, track, status, meta, (uint32_t)at, (uint32_t)(r->at - at)});
    };
    while (r->at < end) {
        uint32_t delta, length;
        if (!r->Number(end, &delta)) return false;
        ticks += delta;
        if (ticks > 0x7FFFFFFF) return r->Fail("a track longer than 2^31 ticks");
        if (r->at >= end) return r->Fail("a track ends inside an event");
        uint8_t status = r->bytes[r->at];
        if (status & 0x80)
            ++r->at;
        else if (running)
            status = running;
        else
            return r->Fail("a data byte with no status before it");
        if (status < 0xF0) {
            int data = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (end - r->at < (size_t)data) return r->Fail("a track ends inside a channel message");
            const size_t at = r->at;
            for (int i = 0; i < data; ++i)
                if (r->bytes[r->at++] & 0x80) return r->Fail("a status byte where a data byte is due");
            running = status;
            keep(status, 0, at);
            continue;
        }
        running = 0;
        uint8_t type = 0;
        if (status == 0xFF) {
            if (r->at >= end) return r->Fail("a track ends inside a meta event");
            type = r->bytes[r->at++];
            if (type & 0x80) return r->Fail("a meta event type above 7F");
        } else if (status == 0xF7) {
            --r->at;
            return r->Fail("an F7 escape event, which FluidSynth's player does not read");
        } else if (status != 0xF0) {
            --r->at;
            return r->Fail("a system message that has no place in a file");
        }
        if (!r->Number(end, &length)) return false;
        if (end - r->at < length) return r->Fail("an event longer than its track");
        if (status == 0xFF) {
            int wanted = MetaLength(type);
            if (wanted >= 0 && length != (uint32_t)wanted) return r->Fail("a meta event of the wrong length");
            if (type == 0x51 && (r->bytes[r->at] | r->bytes[r->at + 1] | r->bytes[r->at + 2]) == 0)
                return r->Fail("a tempo of 0");
        }
        const size_t at = r->at;
        r->at += length;
        keep(status, type, at);
        if (status == 0xFF && type == 0x2F) break;
    }
    return true;
}

bool ReadMidi(const uint8_t* bytes, size_t size, std::string* problem, std::vector<KBGMMidiEvent>* events) {
    Reader r{bytes, size, 0, problem, events};
    if (!bytes || size < 14 || std::memcmp(bytes, "MThd", 4) != 0) return r.Fail("no MThd header");
    r.at = 4;
    if (r.Big(4) != 6) return r.Fail("a header length other than 6");
    uint32_t format = r.Big(2), tracks = r.Big(2), division = r.Big(2);
    if (format > 2) return r.Fail("format " + std::to_string(format));
    if (tracks > (uint32_t)kKBGMMostMidiTracks)
        return r.Fail(std::to_string(tracks) + " tracks, where FluidSynth's player takes at most " +
                      std::to_string(kKBGMMostMidiTracks));
    if (tracks == 0 || (format == 0 && tracks != 1))
        return r.Fail(std::to_string(tracks) + " tracks in a format " + std::to_string(format) + " file");
    if (division == 0 || (division & 0x8000)) return r.Fail("a division that is not ticks per quarter note");
    for (uint32_t found = 0; found < tracks;) {
        if (!r.Has(8))
            return r.Fail("track " + std::to_string(found + 1) + " of " + std::to_string(tracks) + " missing");
        bool track = std::memcmp(bytes + r.at, "MTrk", 4) == 0;
        r.at += 4;
        uint32_t length = r.Big(4);
        if (!r.Has(length)) return r.Fail("a chunk longer than the file");
        size_t end = r.at + length;
        if (track) {
            if (!CheckTrack(&r, end, (uint16_t)found)) return false;
            ++found;
        }
        r.at = end;
    }
    return true;
}

}  // namespace

bool KBGMCheckMidi(const uint8_t* bytes, size_t size, std::string* problem) {
    return ReadMidi(bytes, size, problem, nullptr);
}

bool KBGMReadMidiEvents(const uint8_t* bytes, size_t size, std::vector<KBGMMidiEvent>* events, std::string* problem) {
    events->clear();
    try {
        if (ReadMidi(bytes, size, problem, events)) return true;
    } catch (const std::bad_alloc&) {
        if (problem) *problem = "too many events for the memory left";
    }
    std::vector<KBGMMidiEvent>().swap(*events);
    return false;
}

std::vector<uint8_t> KBGMMidiForPlayer(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> out(bytes, bytes + 14);
    const uint32_t tracks = (uint32_t)bytes[10] << 8 | bytes[11];
    size_t at = 14;
    for (uint32_t found = 0; found < tracks && size - at >= 8;) {
        const size_t length = (size_t)bytes[at + 4] << 24 | (size_t)bytes[at + 5] << 16 | (size_t)bytes[at + 6] << 8 |
                              bytes[at + 7];
        if (length > size - at - 8) break;
        if (std::memcmp(bytes + at, "MTrk", 4) == 0) {
            out.insert(out.end(), bytes + at, bytes + at + 8 + length);
            ++found;
        }
        at += 8 + length;
    }
    return out;
}

bool KBGMReadMidiFile(const std::string& onDisk, std::vector<uint8_t>* bytes, std::string* problem) {
    int error = 0;
    try {
        if (PlatformReadFile(onDisk, bytes, &error, kKBGMMostMidiBytes)) return true;
    } catch (const std::bad_alloc&) {
        bytes->clear();
        error = ENOMEM;
    }
    if (problem) {
        const std::string why = error == EFBIG    ? "larger than a tune can be"
                                : error == ENOMEM ? "too large for the memory left"
                                                  : PlatformReadProblem(error);
        *problem = onDisk + ": " + why;
    }
    return false;
}

int32_t KBGMLoadMidi(const char* path, std::vector<uint8_t>* bytes) {
    std::string onDisk, problem;
    DWORD error = 0;
    if (!PlatformPathOnDisk(path, false, &onDisk, &error)) {
        KBGMNoMusic(std::string(path) + ": no such file");
        return kKBGMNoFile;
    }
    if (!KBGMReadMidiFile(onDisk, bytes, &problem)) {
        KBGMNoMusic(problem);
        return kKBGMNoFile;
    }
    if (KBGMCheckMidi(bytes->data(), bytes->size(), &problem)) return 0;
    KBGMNoMusic(onDisk + ": not a MIDI file the saver can play (" + problem + ")");
    bytes->clear();
    return kKBGMNotMidi;
}

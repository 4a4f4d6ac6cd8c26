// The check every tune passes before the player gets it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform_kbgm/midi_fixture.h"
#include "platform/kbgm/kbgm_midi_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hands the checker a bare pointer and byte count, so each test can work in vectors. `problem`
// receives the reason for a refusal; the tests that need only the verdict pass null.
bool Check(const Bytes& bytes, std::string* problem) { return KBGMCheckMidi(bytes.data(), bytes.size(), problem); }

// Takes its argument by value, so the caller's file stays whole for the next case. `size` has to
// be below the current length, since resize would otherwise pad with zeros instead of cutting.
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites a chunk's length field, most significant byte first, and leaves the data as it was,
// so that the two disagree. `at` is the field's own offset: 4 in the header chunk, 18 in a first
// track that directly follows the 14-byte header. A length of 8 is written as 00 00 00 08.
Bytes WithLength(Bytes bytes, size_t at, uint32_t length) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (uint8_t)(length >> (24 - 8 * i));
    return bytes;
}

// Eight of the longest delta times (2^28 - 1 ticks each), then `last` more
// before the end of track: the player counts ticks in an int.
Bytes LongTrack(uint8_t last) {
    Bytes t;
    // Each round is a four-byte delta time with all 28 value bits set, then an empty text event
    // (FF 01 00) to carry it. Eight rounds come to 8 * (2^28 - 1) = 2^31 - 8 ticks.
    for (int i = 0; i < 8; ++i) t.insert(t.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    // `last` is the delta time of the end of track and must stay below 0x80 to be a single byte. 7
    // brings the total to 2^31 - 1, the largest 32-bit int; 8 brings it to 2^31.
    t.insert(t.end(), {last, 0xFF, 0x2F, 0x00});
    return MidiFixture(0, 96, {t});
}

// Some cases sit right on a limit whose far side RefusesBrokenFiles tests: 127 tracks here against
// 128 there, and LongTrack(0x07) against LongTrack(0x08).
TEST(MidiFile, TakesWellFormedTunes) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"one track", MidiFixture(0, 96, {MidiFixtureTrack()})},
        {"format 1, two tracks", MidiFixture(1, 480, {MidiFixtureTrack(), MidiFixtureTrack()})},
        {"running status",
         MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x10, 0x3E, 0x64, 0x10, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}})},
        {"no end-of-track event", MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00}})},
        {"bytes after end of track", MidiFixture(0, 96, {{0x00, 0xFF, 0x2F, 0x00, 0x12, 0x34}})},
        {"system exclusive, 4-byte delta",
         MidiFixture(0, 96, {{0xFF, 0xFF, 0xFF, 0x7F, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xFF, 0x2F, 0x00}})},
        {"an unknown chunk before the track",
         [] {
             Bytes b = MidiFixture(0, 96, {MidiFixtureTrack()});
             const Bytes junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xAA, 0xBB};
             // Offset 14 is the end of the header chunk, 8 bytes of id and length plus 6 of data,
             // so the extra chunk lands between two chunks and splits neither.
             b.insert(b.begin() + 14, junk.begin(), junk.end());
             return b;
         }()},
        {"an empty track", MidiFixture(0, 96, {{}})},
        {"127 tracks", MidiFixture(1, 96, std::vector<Bytes>(127, MidiFixtureTrack()))},
        {"2^31 - 1 ticks", LongTrack(0x07)},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_TRUE(Check(c.bytes, &problem)) << c.name << ": " << problem;
    }
}

TEST(MidiFile, TheShippedTunePasses) {
    std::ifstream in(std::string(LANTERNA_BINARY_DIR) + "/share/lanterna/LANTERNA.MID", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration. Stream buffer iterators take every byte, whitespace included.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened also reads as no bytes, so this stops the test here rather
    // than letting it look like a malformed tune.
    ASSERT_FALSE(bytes.empty());
    std::string problem;
    EXPECT_TRUE(Check(bytes, &problem)) << problem;
}

TEST(MidiFile, RefusesBrokenFiles) {
    // 44 bytes: 14 of header, 8 of track header and 22 of track. Cutting 3 leaves 19 of the 22
    // declared track bytes, and cutting to 14 + 6 ends inside the track header.
    const Bytes good = MidiFixture(0, 96, {MidiFixtureTrack()});
    const Bytes two = MidiFixture(1, 96, {MidiFixtureTrack(), MidiFixtureTrack()});
    // Changes one byte of a copy. The low byte of the format is at 9, the track count at 10 and
    // 11, the division at 12 and 13. Nested calls set both halves of a field: 1 at 10 and 0 at 11
    // make 0x0100, or 256 tracks.
    auto header = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* problem;  // part of the message
    } cases[] = {
        {"empty", {}, "no MThd"},
        {"garbage", Bytes(200, 'x'), "no MThd"},
        {"a RIFF wave", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0}, "no MThd"},
        {"truncated header", Cut(good, 10), "no MThd"},
        {"header length 8", WithLength(good, 4, 8), "header length"},
        {"format 3", header(good, 9, 3), "format 3"},
        {"format 0 with two tracks", header(two, 9, 0), "tracks"},
        {"no tracks", header(good, 11, 0), "tracks"},
        {"128 tracks", MidiFixture(1, 96, std::vector<Bytes>(128, MidiFixtureTrack())), "at most 127"},
        {"256 tracks (FluidSynth reads the count's high byte as bits 16-23)", header(header(good, 10, 1), 11, 0),
         "at most 127"},
        {"SMPTE division", header(header(good, 12, 0xE7), 13, 0x28), "division"},
        {"division 0", header(header(good, 12, 0), 13, 0), "division"},
        {"a track missing", header(two, 11, 3), "track 3 of 3 missing"},
        {"truncated track", Cut(good, good.size() - 3), "chunk longer than the file"},
        {"track header cut", Cut(good, 14 + 6), "missing"},
        {"huge length field", WithLength(good, 18, 0xFFFFFFFF), "chunk longer than the file"},
        {"data byte first", MidiFixture(0, 96, {{0x00, 0x3C, 0x64}}), "no status"},
        {"5-byte delta time", MidiFixture(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64}}),
         "longer than 4"},
        {"delta time at the end", MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x81}}), "runs past the end"},
        {"status with no event", MidiFixture(0, 96, {{0x00}}), "ends inside an event"},
        {"channel message cut", MidiFixture(0, 96, {{0x00, 0x90, 0x3C}}), "inside a channel message"},
        {"status where data is due", MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x90}}), "status byte where"},
        {"meta longer than its track", MidiFixture(0, 96, {{0x00, 0xFF, 0x01, 0x10, 'a'}}), "longer than its track"},
        {"meta type cut", MidiFixture(0, 96, {{0x00, 0xFF}}), "inside a meta"},
        {"meta type above 7F", MidiFixture(0, 96, {{0x00, 0xFF, 0x80, 0x00}}), "type above"},
        {"tempo of 2 bytes", MidiFixture(0, 96, {{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}}), "wrong length"},
        {"tempo 0", MidiFixture(0, 96, {{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}}), "tempo of 0"},
        {"end of track with data", MidiFixture(0, 96, {{0x00, 0xFF, 0x2F, 0x01, 0x00}}), "wrong length"},
        {"sysex longer than its track", MidiFixture(0, 96, {{0x00, 0xF0, 0x7F, 0x01}}), "longer than its track"},
        {"timing clock in a file", MidiFixture(0, 96, {{0x00, 0xF8}}), "no place in a file"},
        {"an F7 escape", MidiFixture(0, 96, {{0x00, 0xF7, 0x02, 0xF3, 0x01, 0x00, 0xFF, 0x2F, 0x00}}), "F7"},
        {"a sysex continued by F7",
         MidiFixture(0, 96, {{0x00, 0xF0, 0x02, 0x43, 0x12, 0x10, 0xF7, 0x02, 0x00, 0xF7}}), "F7"},
        {"2^31 ticks", LongTrack(0x08), "2^31 ticks"},
        {"running status after meta",
         MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x00}}), "no status"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(Check(c.bytes, &problem)) << c.name;
        // Matching part of the message proves that the file was refused for the intended fault and
        // not for some other one met earlier.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
    // No data and nowhere to put a message: the answer still has to be a plain refusal.
    EXPECT_FALSE(KBGMCheckMidi(nullptr, 0, nullptr));
}

// What the player is given: the header and the tracks, nothing else, so the
// chunks the standard says to skip never reach it.
TEST(MidiFile, ThePlayerIsGivenOnlyTheHeaderAndTheTracks) {
    const Bytes plain = MidiFixture(1, 96, {MidiFixtureTrack(), {0x00, 0xFF, 0x2F, 0x00}});
    Bytes withOthers = plain;
    const Bytes junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xAA, 0xBB};
    const Bytes odd = {0xE0, 0x00, 'M', 't', 0, 0, 0, 0};  // not ASCII: FluidSynth gives up on it at once
    // 14 + 8 + 22 = 44, the end of the first track. This goes in before the chunk at 14 because
    // the offset is counted in `plain`; after that 10-byte insertion, 44 would fall inside the
    // track.
    withOthers.insert(withOthers.begin() + 14 + 8 + (long)MidiFixtureTrack().size(), odd.begin(), odd.end());
    withOthers.insert(withOthers.begin() + 14, junk.begin(), junk.end());
    withOthers.insert(withOthers.end(), junk.begin(), junk.end());  // after the last track
    // The cast gives both pointers one type, which a braced list in a range-for needs. `plain` is
    // in the list too, so a file with nothing to drop must come back unchanged.
    for (const Bytes* file : {&plain, (const Bytes*)&withOthers}) {
        ASSERT_TRUE(Check(*file, nullptr));
        EXPECT_EQ(KBGMMidiForPlayer(file->data(), file->size()), plain);
    }
}

// A cut anywhere inside a well-formed file is refused, never read past.
TEST(MidiFile, EveryShorterPrefixIsRefused) {
    const Bytes good = MidiFixture(1, 96, {MidiFixtureTrack(), MidiFixtureTrack()});
    // Among the sizes is 44, where the first track is complete and the cut falls between chunks.
    // The header still promises two tracks, so that prefix has to be refused as well.
    for (size_t size = 0; size < good.size(); ++size) {
        // Shrinking a copy with resize would keep the full-length allocation, and a read past the
        // cut would still land inside it.
        Bytes cut(good.begin(), good.begin() + size);  // exactly `size` bytes, for ASan
        EXPECT_FALSE(Check(cut, nullptr)) << size << " of " << good.size() << " bytes";
    }
}

}  // namespace

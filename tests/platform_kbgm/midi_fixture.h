// Standard MIDI Files built in code for the player's tests.
#pragma once
#include <cstdint>
#include <vector>

// A track of one middle C, a quarter note at 96 ticks, after a tempo of
// 120 beats a minute, ended by end of track.
inline std::vector<uint8_t> MidiFixtureTrack() {
    return {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x00, 0x00,
            0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}

// The file: "MThd" of length 6 with `format`, the track count and `division`,
// then each of `tracks` as an "MTrk" chunk.
inline std::vector<uint8_t> MidiFixture(int format, int division, const std::vector<std::vector<uint8_t>>& tracks) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    auto big16 = [&](int v) {
        out.push_back((uint8_t)(v >> 8));
        out.push_back((uint8_t)v);
    };
    big16(format);
    big16((int)tracks.size());
    big16(division);
    for (const std::vector<uint8_t>& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(track.size() >> shift));
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

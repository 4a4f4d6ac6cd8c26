// What the build's players share: their answers other than 0, so a caller
// can tell what went wrong; how many tunes they keep; the line they write
// when they play no music.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

enum KBGMResult : int32_t {
    kKBGMAlreadyOpen = 1,
    kKBGMNoAudioDevice = 2,  // no device to play on
    kKBGMNoSoundFont = 3,
    kKBGMNotOpen = 4,
    kKBGMBadHandle = 5,
    kKBGMNoFile = 6,
    kKBGMNotMidi = 7,
    kKBGMPlayerFailed = 8,
    kKBGMNoLibrary = 9,
};

// Tunes loaded at once; handle h names the h-th, from 1.
constexpr int kKBGMMostTunes = 16;

inline void KBGMNoMusic(const std::string& why) {
    std::fprintf(stderr, "lanterna: %s; playing no music\n", why.c_str());
}

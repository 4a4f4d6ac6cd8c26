// The check a tune passes before a player gets it: a Standard MIDI File
// whose every chunk and event lies inside the bytes (kbgm_midi_file.cpp
// describes the format); its events, for a player that sequences them
// itself; and the reading of such a file from disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest tune taken: far above any song, far below what would hurt.
constexpr size_t kKBGMMostMidiBytes = 16u << 20;
// FluidSynth's file player refuses a file of 128 tracks or more.
constexpr int kKBGMMostMidiTracks = 127;

// True when `bytes` are a Standard MIDI File the player can read whole; else
// false with *problem saying what is wrong and where (when problem is not null).
bool KBGMCheckMidi(const uint8_t* bytes, size_t size, std::string* problem);

// One event of a track, as the check meets it.
struct KBGMMidiEvent {
    uint32_t tick;   // from the start of its track
    uint16_t track;  // counted from 0, in the file's order
    uint8_t status;  // 80-EF (a running status filled in), F0 system exclusive, FF meta event
    uint8_t meta;    // a meta event's type; 0 for the others
    uint32_t at;     // where its data lie in the file: a channel message's data bytes, the bytes after
    uint32_t size;   // a system exclusive's or meta event's count
};

// The events of every track (the end of track included), track by track,
// each track's in its order; false with *problem where KBGMCheckMidi fails.
bool KBGMReadMidiEvents(const uint8_t* bytes, size_t size, std::vector<KBGMMidiEvent>* events, std::string* problem);

// The bytes the player is given for a file that passed KBGMCheckMidi: its
// header and its tracks, without the chunks of other types (the standard
// says to skip them; FluidSynth's player refuses the file instead).
std::vector<uint8_t> KBGMMidiForPlayer(const uint8_t* bytes, size_t size);

// Reads the plain file at `onDisk` (a path on disk, as PlatformPathOnDisk
// gives it) of at most kKBGMMostMidiBytes bytes into *bytes, through
// PlatformReadFile: folders, FIFOs, devices and missing files are refused
// without blocking. False with *problem, which names the file, on failure.
bool KBGMReadMidiFile(const std::string& onDisk, std::vector<uint8_t>* bytes, std::string* problem);

// The tune a player is given by the system's path `path` (found on disk by
// the layer's rules, PlatformPathOnDisk), read and checked: 0 with its bytes
// in *bytes; else, after telling the user why in one line (KBGMNoMusic),
// kKBGMNoFile for a file that cannot be read or kKBGMNotMidi for one that is
// no tune.
int32_t KBGMLoadMidi(const char* path, std::vector<uint8_t>* bytes);

// The check a tune passes before the player gets it: a Standard MIDI File
// whose every chunk and event lies inside the bytes (kbgm_midi_file.cpp
// describes the format), and the reading of such a file from disk.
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

// The bytes the player is given for a file that passed KBGMCheckMidi: its
// header and its tracks, without the chunks of other types (the standard
// says to skip them; FluidSynth's player refuses the file instead).
std::vector<uint8_t> KBGMMidiForPlayer(const uint8_t* bytes, size_t size);

// Reads the regular file at `onDisk` (a UTF-8 path on disk) of at most
// kKBGMMostMidiBytes bytes into *bytes; refuses folders, FIFOs, devices and
// missing files without blocking. False with *problem on failure.
bool KBGMReadMidiFile(const std::string& onDisk, std::vector<uint8_t>* bytes, std::string* problem);

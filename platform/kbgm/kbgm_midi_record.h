// A MIDI port that writes down what reaches it: the tests' stand-in for
// winmm's MIDI mapper (wine here has none), on Linux and in the Windows build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kbgm/kbgm_midi_port.h"

extern const KBGMMidiPort KBGMMidiPortRecording;

// What reached the port since it last opened, a line each, after the
// millisecond since that open: "12.5 90 3C 64", "300.2 F0 7E 7F 09 01 F7",
// "310.0 reset", and last, once it has closed, "311.4 close".
std::string KBGMMidiRecorded(void);
// Where the record is written whole when the port closes, through the
// layer's replacement (a reader never sees it half written): a path of the
// system; "" for nowhere.
void KBGMMidiRecordTo(const std::string& path);

// MIDI bytes as the record writes them: "90 3C 64".
std::string KBGMMidiText(const uint8_t* bytes, size_t size);
// A short message (status | data 1 << 8 | data 2 << 16) as the record writes it.
std::string KBGMMidiShortText(uint32_t message);

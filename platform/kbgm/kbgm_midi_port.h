// The MIDI player that sequences a tune itself (kbgm_sequence.h) and sends
// its messages to a MIDI output port: on Windows the system's MIDI mapper
// through winmm (kbgm_winmm_windows.cpp), the build's own player there.
//
// One port, opened by KBGMOpen and closed by KBGMClose; tunes are files
// checked whole and kept as sequences, numbered from 1 by KBGMLoadFile;
// KBGMInit names the tune and KBGMPlay starts it on a thread of the
// player's, which sleeps until each event is due by the steady clock.
// KBGMStop (and KBGMInit, KBGMPlay, KBGMFree and KBGMClose, which stop what
// plays first) wakes that thread at once and joins it, then turns every
// note off: controllers 123 (all notes off) and 120 (all sound off) on each
// of the 16 channels, then the port's reset. KBGMClose leaves no thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_kbgm.h"

// A MIDI output port. The player calls it from one thread at a time: the
// caller's, or the playing thread while that runs.
struct KBGMMidiPort {
    const char* name;
    // Opens the device; false when there is none: no music then.
    bool (*open)(void);
    // One channel message: status | data 1 << 8 | data 2 << 16.
    void (*shortMessage)(uint32_t message);
    // One whole system exclusive message, F0 to F7; returns once it is out.
    void (*systemExclusive)(const uint8_t* bytes, size_t size);
    // Silences the device and puts its controllers back.
    void (*reset)(void);
    void (*close)(void);
};

extern const KBGMPlayer KBGMPlayerMidiPort;
#ifdef _WIN32
// The system's MIDI mapper (midiOutOpen on MIDI_MAPPER).
extern const KBGMMidiPort KBGMMidiPortWinmm;
#endif

// Makes `port` the one KBGMOpen opens from then on; null puts the build's
// own back (winmm's MIDI mapper on Windows; none elsewhere, where KBGMOpen
// then fails).
void KBGMSetMidiPort(const KBGMMidiPort* port);
const KBGMMidiPort* KBGMCurrentMidiPort(void);

// The player's part of a reset: closes it when it is open, puts the own
// port back, and has the recording port (kbgm_midi_record.h) write nowhere.
void KBGMMidiPortReset(void);

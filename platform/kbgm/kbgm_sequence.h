// A tune as a player that sends MIDI messages itself plays it: every track's
// events merged on one time line in microseconds, and the sequencer that
// says which are due at a given moment of a clock and loops the tune by the
// rules FluidSynth's tunes follow (kbgm_tune.h): a pass ends at the tune's
// last tick (the end of its longest track), the next begins right there,
// and a pass shorter than kKBGMShortestLoop is played only once.
//
// Time: ticks become microseconds by the tempo in force, 500,000 a quarter
// note (120 beats a minute) until the first tempo event; a tempo event of
// any track counts for all of them, from its own tick on. Events of one tick
// go out track by track, each track's in its order.
//
// What goes out: channel messages, and system exclusive messages that are
// whole (F0 up to a closing F7; a file cannot carry the continuation of one
// that is cut, since the reader refuses F7 escapes, so a cut one is dropped
// rather than leave the device waiting for its end). Meta events are read
// for the tempo and the tune's length only.
//
// Pure: no clock, no thread, no device. The caller brings the time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The shortest pass that is played again, in seconds.
constexpr double kKBGMShortestLoop = 0.1;

struct KBGMSequenceEvent {
    int64_t at;        // microseconds from the start of the pass
    uint32_t message;  // a channel message, status | data 1 << 8 | data 2 << 16; 0 for system exclusive
    uint32_t sysexAt;  // a system exclusive's bytes, F0 to F7, in KBGMSequence::sysex
    uint32_t sysexSize;
};

struct KBGMSequence {
    std::vector<KBGMSequenceEvent> events;  // in the order they go out
    std::vector<uint8_t> sysex;
    int64_t length = 0;  // microseconds from the start of a pass to its last tick
};

// The sequence of `bytes`; false with *problem when they are not a Standard
// MIDI File that KBGMCheckMidi takes, or do not fit in memory.
bool KBGMSequenceFromMidi(const uint8_t* bytes, size_t size, KBGMSequence* sequence, std::string* problem);

// Where a play of a sequence stands. Times are the caller's clock, in
// microseconds.
struct KBGMSequencer {
    const KBGMSequence* sequence = nullptr;
    bool loop = false;
    int64_t passStart = 0;
    size_t next = 0;  // the pass's next event
    int passes = 0;   // begun since the start
};

// Starts `sequence` (kept by the caller while it plays) at `now`.
void KBGMSequencerStart(KBGMSequencer* sequencer, const KBGMSequence* sequence, bool loop, int64_t now);

// Hands `send` the events due at `now` (planned at or before it) in order,
// at most `most` of them. Returns when the next one is due (at or before
// `now` when more are due already), or -1 when the tune is over: its last
// event sent, and no pass to follow. A pass that ends while the one after it would
// already be over (the clock jumped, say after a suspend) begins that one at
// `now` instead, so a late clock never sends passes in a burst.
template <class Send>
int64_t KBGMSequencerRun(KBGMSequencer* s, int64_t now, int most, Send send);

// The same with one event at a time: the next one due at `now`, or null.
const KBGMSequenceEvent* KBGMSequencerNext(KBGMSequencer* s, int64_t now);
// When the event after those sent is due, or the next pass begins; -1 when
// the tune is over.
int64_t KBGMSequencerNextAt(const KBGMSequencer* s);

template <class Send>
int64_t KBGMSequencerRun(KBGMSequencer* s, int64_t now, int most, Send send) {
    for (int sent = 0; sent < most; ++sent) {
        const KBGMSequenceEvent* event = KBGMSequencerNext(s, now);
        if (!event) break;
        send(*event);
    }
    return KBGMSequencerNextAt(s);
}

// A tune's events on one time line, and its sequencer (kbgm_sequence.h).
#include "platform/kbgm/kbgm_sequence.h"

#include <algorithm>
#include <new>

#include "platform/kbgm/kbgm_midi_file.h"

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds a quarter note
// 0.1 seconds becomes 100,000 microseconds, the unit of KBGMSequence::length.
constexpr int64_t kShortestLoop = (int64_t)(kKBGMShortestLoop * 1000000);

struct TempoChange {
    uint32_t tick, tempo;
};

// Ticks to microseconds along the tempo changes, for ticks asked in rising
// order. Time is kept in microseconds times the division, so no rounding
// adds up over the tune.
class TempoMap {
public:
    TempoMap(const std::vector<TempoChange>* changes, uint32_t division) : changes_(changes), division_(division) {}
    // With 480 ticks a quarter and a change to 250,000 at tick 480, tick 960 gives (480 * 500,000
    // + 480 * 250,000) / 480 = 750,000. A lower tick than one asked before could fall behind
    // tick_, and the unsigned difference would wrap.
    int64_t At(uint32_t tick) {
        while (next_ < changes_->size() && (*changes_)[next_].tick <= tick) {
            const TempoChange& c = (*changes_)[next_++];
            scaled_ += (int64_t)(c.tick - tick_) * tempo_;
            tick_ = c.tick;
            tempo_ = c.tempo;
        }
        return (scaled_ + (int64_t)(tick - tick_) * tempo_) / division_;
    }

private:
    const std::vector<TempoChange>* changes_;
    // The divisor in At, so it must not be zero; it is signed and 64 bits wide to match scaled_.
    int64_t division_;
    size_t next_ = 0;
    uint32_t tick_ = 0, tempo_ = kDefaultTempo;
    int64_t scaled_ = 0;  // microseconds times the division at tick_
};

// The length test also keeps KBGMSequencerNext finite: a looping tune of no events and length 0
// would begin new passes at the same moment without end.
bool Loops(const KBGMSequencer* s) { return s->loop && s->sequence->length >= kShortestLoop; }

}  // namespace

bool KBGMSequenceFromMidi(const uint8_t* bytes, size_t size, KBGMSequence* sequence, std::string* problem) {
    *sequence = KBGMSequence{};
    std::vector<KBGMMidiEvent> events;
    if (!KBGMReadMidiEvents(bytes, size, &events, problem)) return false;
    try {
        std::vector<TempoChange> changes;
        uint32_t lastTick = 0;
        for (const KBGMMidiEvent& e : events) {
            // Taken before the meta events are dropped, so a track's silent tail up to its last
            // event still counts in the length.
            lastTick = std::max(lastTick, e.tick);
            if (e.status == 0xFF && e.meta == 0x51)
                changes.push_back(
                    {e.tick, (uint32_t)bytes[e.at] << 16 | (uint32_t)bytes[e.at + 1] << 8 | bytes[e.at + 2]});
        }
        // The events come track by track: a stable sort by tick merges them
        // and keeps the order of one tick's.
        auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
        std::stable_sort(changes.begin(), changes.end(), byTick);
        // Meta events have given their tempo and tick by now; none may reach the loop below, which
        // would take them for channel messages.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const KBGMMidiEvent& e) { return e.status == 0xFF; }),
                     events.end());
        std::stable_sort(events.begin(), events.end(), byTick);
        // Bytes 12 and 13 of a MIDI file hold the header's division, high byte first.
        TempoMap time(&changes, (uint32_t)bytes[12] << 8 | bytes[13]);
        for (const KBGMMidiEvent& e : events) {
            KBGMSequenceEvent out{time.At(e.tick), 0, 0, 0};
            if (e.status == 0xF0) {
                // The event's bytes start after the F0, which is put back below; hence the size +
                // 1.
                if (e.size == 0 || bytes[e.at + e.size - 1] != 0xF7) continue;
                out.sysexAt = (uint32_t)sequence->sysex.size();
                out.sysexSize = e.size + 1;
                sequence->sysex.push_back(0xF0);
                sequence->sysex.insert(sequence->sysex.end(), bytes + e.at, bytes + e.at + e.size);
            } else {
                out.message = e.status | (uint32_t)bytes[e.at] << 8;
                // One data byte leaves bits 16 to 23 zero.
                if (e.size > 1) out.message |= (uint32_t)bytes[e.at + 1] << 16;
            }
            sequence->events.push_back(out);
        }
        // No event lies after lastTick, so the map is still asked in rising order.
        sequence->length = time.At(lastTick);
    } catch (const std::bad_alloc&) {
        *sequence = KBGMSequence{};
        if (problem) *problem = "too many events for the memory left";
        return false;
    }
    return true;
}

// The first pass counts as begun at once, so passes starts at 1.
void KBGMSequencerStart(KBGMSequencer* s, const KBGMSequence* sequence, bool loop, int64_t now) {
    *s = KBGMSequencer{sequence, loop, now, 0, 1};
}

// The result points into the sequence's own events, so it holds only while that vector is left
// unchanged.
const KBGMSequenceEvent* KBGMSequencerNext(KBGMSequencer* s, int64_t now) {
    if (!s->sequence) return nullptr;
    const std::vector<KBGMSequenceEvent>& events = s->sequence->events;
    for (;;) {
        if (s->next < events.size()) {
            const KBGMSequenceEvent& e = events[s->next];
            if (s->passStart + e.at > now) return nullptr;
            ++s->next;
            return &e;
        }
        const int64_t end = s->passStart + s->sequence->length;
        if (!Loops(s) || end > now) return nullptr;
        // For a length of 1,000,000 and a pass begun at 0: at 1,500,000 the next pass starts at
        // 1,000,000, keeping time; at 2,500,000 that pass would be over too, so it starts at
        // 2,500,000.
        s->passStart = end + s->sequence->length < now ? now : end;
        s->next = 0;
        ++s->passes;
    }
}

// Changes nothing and knows no clock, so the moment returned may already have gone by.
int64_t KBGMSequencerNextAt(const KBGMSequencer* s) {
    if (!s->sequence) return -1;
    if (s->next < s->sequence->events.size()) return s->passStart + s->sequence->events[s->next].at;
    return Loops(s) ? s->passStart + s->sequence->length : -1;
}

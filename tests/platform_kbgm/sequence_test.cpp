// The sequencer of the player that sends MIDI messages itself, on a clock of
// the test's own: which events go out at which millisecond, held against the
// delta times written in the fixture, and how it loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_kbgm/midi_fixture.h"
#include "platform/kbgm/kbgm_midi_record.h"
#include "platform/kbgm/kbgm_sequence.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Division 100. Track 0, the conductor, has no tempo on its first tick (120
// beats a minute: 5 ms a tick) and 60 beats a minute (10 ms) from tick 100;
// on tick 150 it also sets channel 2's volume. Track 1 plays two notes,
// in running status after its first, and ends with a system exclusive
// (General MIDI on) at tick 210 and its end at 220, after the conductor's.
Bytes TwoTracksAndATempoChange() {
    return MidiFixture(1, 100,
                       {{0x64, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // tick 100: 1,000,000 us a quarter
                         0x32, 0xB1, 0x07, 0x50,                    // tick 150
                         0x32, 0xFF, 0x2F, 0x00},                   // tick 200
                        {0x00, 0xC0, 0x05,                          // tick 0
                         0x00, 0x90, 0x3C, 0x64,                    // tick 0
                         0x32, 0x3C, 0x00,                          // tick 50, running status
                         0x64, 0x3E, 0x64,                          // tick 150
                         0x3C, 0x3E, 0x00,                          // tick 210
                         0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x0A, 0xFF, 0x2F, 0x00}});  // tick 220
}

// An event as the test writes it down: at which millisecond of its pass, and
// its bytes as they go to the device.
struct Out {
    int64_t ms;
    std::string bytes;
};

std::string Shown(const KBGMSequence& s, const KBGMSequenceEvent& e) {
    return e.message ? KBGMMidiShortText(e.message) : KBGMMidiText(s.sysex.data() + e.sysexAt, e.sysexSize);
}

// Ticks 0-100 at 5 ms, then 10 ms: tick 50 is 250 ms, 150 is 1000, 210 is
// 1600, and the pass, to tick 220, lasts 1700.
const std::vector<Out> kPass = {
    {0, "C0 05"},       {0, "90 3C 64"},    {250, "90 3C 00"},           {1000, "B1 07 50"},
    {1000, "90 3E 64"}, {1600, "90 3E 00"}, {1600, "F0 7E 7F 09 01 F7"},
};
constexpr int64_t kPassMs = 1700;

KBGMSequence Sequence(const Bytes& file) {
    KBGMSequence s;
    std::string problem;
    EXPECT_TRUE(KBGMSequenceFromMidi(file.data(), file.size(), &s, &problem)) << problem;
    return s;
}

// Runs the sequencer from `start` to `until` (microseconds), waking when it
// asks, or every `step` when that is given, as a thread on a coarse timer
// would; what went out, each with the time it went out.
struct Sent {
    int64_t at, planned;
    std::string bytes;
};
std::vector<Sent> Drive(KBGMSequencer* q, const KBGMSequence& s, int64_t start, int64_t until, int64_t step,
                        int most) {
    std::vector<Sent> sent;
    for (int64_t now = start; now <= until;) {
        const int64_t next = KBGMSequencerRun(q, now, most, [&](const KBGMSequenceEvent& e) {
            sent.push_back({now, q->passStart + e.at, Shown(s, e)});
        });
        if (next < 0) break;
        now = step ? now + step : std::max(next, now);
    }
    return sent;
}

TEST(Sequence, EventsGoOutAtTheMillisecondsTheirDeltaTimesGive) {
    const KBGMSequence s = Sequence(TwoTracksAndATempoChange());
    ASSERT_EQ(s.events.size(), kPass.size());
    for (size_t i = 0; i < kPass.size(); ++i) {
        EXPECT_EQ(s.events[i].at, kPass[i].ms * 1000) << "event " << i << " (" << kPass[i].bytes << ")";
        EXPECT_EQ(Shown(s, s.events[i]), kPass[i].bytes) << "event " << i;
    }
    EXPECT_EQ(s.length, kPassMs * 1000);
}

// Three passes on a clock that starts at 5 s, driven three ways: woken when
// asked, woken every 7 ms, and one event at a time. Each pass starts where
// the last ended, at the tempo the file starts with again, and nothing goes
// out early or later than the next wake-up.
TEST(Sequence, LoopsPassAfterPassWhateverTheWakeUps) {
    const KBGMSequence s = Sequence(TwoTracksAndATempoChange());
    const int64_t start = 5000000;
    struct Case {
        const char* name;
        int64_t step;
        int most;
    } cases[] = {{"woken when asked", 0, 64}, {"woken every 7 ms", 7000, 64}, {"one event a call", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KBGMSequencer q;
        KBGMSequencerStart(&q, &s, true, start);
        const std::vector<Sent> sent = Drive(&q, s, start, start + 3 * kPassMs * 1000 - 1, c.step, c.most);
        ASSERT_EQ(sent.size(), 3 * kPass.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            const Out& want = kPass[i % kPass.size()];
            const int64_t planned = start + ((int64_t)(i / kPass.size()) * kPassMs + want.ms) * 1000;
            EXPECT_EQ(sent[i].bytes, want.bytes) << "event " << i;
            EXPECT_EQ(sent[i].planned, planned) << "event " << i;
            EXPECT_GE(sent[i].at, planned) << "event " << i << " went out early";
            EXPECT_LT(sent[i].at, planned + (c.step ? c.step : 1)) << "event " << i << " went out late";
        }
        EXPECT_EQ(q.passes, 3);
    }
}

// The rules FluidSynth's tunes loop by (tune_test.cpp holds that player to
// the same table): a pass shorter than a tenth of a second is played once.
TEST(Sequence, GoesRoundUntilStoppedButATuneWithNoLengthPlaysOnce) {
    struct Case {
        const char* name;
        Bytes file;
        bool loop;
        int passes;  // begun in two seconds
        size_t sent;
    } cases[] = {
        {"a quarter second, looped",
         MidiFixture(0, 96, {{0x00, 0x90, 0x48, 0x70, 0x18, 0x80, 0x48, 0x00, 0x18, 0xFF, 0x2F, 0x00}}), true, 9, 17},
        {"a quarter second, once",
         MidiFixture(0, 96, {{0x00, 0x90, 0x48, 0x70, 0x18, 0x80, 0x48, 0x00, 0x18, 0xFF, 0x2F, 0x00}}), false, 1, 2},
        {"no length", MidiFixture(0, 96, {{0x00, 0xFF, 0x2F, 0x00}}), true, 1, 0},
        {"an empty track", MidiFixture(0, 96, {{}}), true, 1, 0},
        {"a lone note-on", MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64}}), true, 1, 1},
        {"a conductor on its first tick",
         MidiFixture(1, 96,
                     {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}}),
         true, 1, 0},
        {"a tick shorter than the shortest loop", MidiFixture(0, 96, {{0x01, 0xFF, 0x2F, 0x00}}), true, 1, 0},
        {"just over a tenth of a second of silence", MidiFixture(0, 96, {{0x14, 0xFF, 0x2F, 0x00}}), true, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KBGMSequence s = Sequence(c.file);
        KBGMSequencer q;
        KBGMSequencerStart(&q, &s, c.loop, 0);
        const std::vector<Sent> sent = Drive(&q, s, 0, 2000000, 0, 64);
        EXPECT_EQ(q.passes, c.passes);
        EXPECT_EQ(sent.size(), c.sent);
        EXPECT_EQ(KBGMSequencerNextAt(&q) < 0, c.passes == 1) << "over once its one pass is";
    }
}

// A clock that jumps ten passes ahead (a machine woken from sleep) gets one
// pass from that moment on, not ten at once.
TEST(Sequence, AClockThatJumpsAheadStartsTheNextPassThen) {
    const KBGMSequence s = Sequence(TwoTracksAndATempoChange());
    KBGMSequencer q;
    KBGMSequencerStart(&q, &s, true, 0);
    ASSERT_EQ(Drive(&q, s, 0, 1000, 0, 64).size(), 2u);
    const int64_t later = 10 * kPassMs * 1000 + 123;
    const std::vector<Sent> burst = Drive(&q, s, later, later, 0, 1000);
    // The rest of the first pass, late, then the new pass's first tick.
    ASSERT_EQ(burst.size(), kPass.size() - 2 + 2);
    EXPECT_EQ(burst.back().planned, later);
    EXPECT_EQ(KBGMSequencerNextAt(&q), later + 250000);
    EXPECT_EQ(q.passes, 2);
}

TEST(Sequence, ASystemExclusiveGoesOutWholeOrNotAtAll) {
    const KBGMSequence s = Sequence(MidiFixture(0, 96,
                                                {{0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C, 0x00, 0xF0, 0x02, 0x41, 0xF7,
                                                  0x00, 0xF0, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
    ASSERT_EQ(s.events.size(), 1u) << "the cut one and the empty one are dropped";
    EXPECT_EQ(Shown(s, s.events[0]), "F0 41 F7");
}

TEST(Sequence, RefusesWhatTheReaderRefuses) {
    KBGMSequence s;
    std::string problem;
    Bytes cut = TwoTracksAndATempoChange();
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(KBGMSequenceFromMidi(cut.data(), cut.size(), &s, &problem));
    EXPECT_NE(problem, "");
    EXPECT_TRUE(s.events.empty());
}

}  // namespace

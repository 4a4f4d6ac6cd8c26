// The saver's own looping of a tune through FluidSynth's file player, on a
// synthesizer with no SoundFont and no audio device: what is counted is the
// passes the player makes, rendered in blocks as the audio thread renders.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform_kbgm/midi_fixture.h"
#include "platform/kbgm/kbgm_midi_file.h"
#include "platform/kbgm/kbgm_tune.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kRate = 44100;

class Tune : public ::testing::Test {
protected:
    void SetUp() override {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        synth = new_fluid_synth(settings);
        ASSERT_NE(synth, nullptr);
    }
    void TearDown() override {
        KBGMTuneStop(&tune);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    // Renders `seconds` in device buffers of 1024 frames; true if it still plays.
    bool Render(double seconds, const std::atomic<bool>* interrupt = nullptr) {
        std::vector<float> out(2 * 1024, 1.0f);
        bool playing = false;
        for (int i = 0; i < (int)(seconds * kRate / 1024); ++i)
            playing = KBGMTuneRender(&tune, out.data(), 1024, interrupt);
        return playing;
    }
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    KBGMTune tune;
};

// A sixteenth note and a sixteenth's rest at 120 beats a minute: a quarter second.
Bytes QuarterSecond() {
    return MidiFixture(0, 96, {{0x00, 0x90, 0x48, 0x70, 0x18, 0x80, 0x48, 0x00, 0x18, 0xFF, 0x2F, 0x00}});
}

TEST_F(Tune, GoesRoundUntilStoppedButATuneWithNoLengthPlaysOnce) {
    struct Case {
        const char* name;
        Bytes file;
        bool loop;
        int fewest, most;  // passes begun in two seconds
    } cases[] = {
        {"a quarter second, looped", QuarterSecond(), true, 7, 9},
        {"a quarter second, once", QuarterSecond(), false, 1, 1},
        {"no length", MidiFixture(0, 96, {{0x00, 0xFF, 0x2F, 0x00}}), true, 1, 1},
        {"an empty track", MidiFixture(0, 96, {{}}), true, 1, 1},
        {"a lone note-on", MidiFixture(0, 96, {{0x00, 0x90, 0x3C, 0x64}}), true, 1, 1},
        {"a conductor on its first tick",
         MidiFixture(1, 96,
                     {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}}),
         true, 1, 1},
        {"a tick shorter than the shortest loop", MidiFixture(0, 96, {{0x01, 0xFF, 0x2F, 0x00}}), true, 1, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(KBGMCheckMidi(c.file.data(), c.file.size(), nullptr)) << c.name;
        ASSERT_TRUE(KBGMTuneStart(&tune, synth, kRate, c.file.data(), c.file.size(), c.loop)) << c.name;
        const bool playing = Render(2.0);
        EXPECT_GE(tune.passes, c.fewest) << c.name;
        EXPECT_LE(tune.passes, c.most) << c.name;
        EXPECT_EQ(playing, c.fewest > 1) << c.name;
        KBGMTuneStop(&tune);
    }
}

TEST_F(Tune, AnInterruptLeavesTheRestOfTheBufferSilentAndTheTuneWhereItWas) {
    const Bytes file = QuarterSecond();
    ASSERT_TRUE(KBGMTuneStart(&tune, synth, kRate, file.data(), file.size(), true));
    std::atomic<bool> interrupt{true};
    std::vector<float> out(2 * 1024, 1.0f);
    EXPECT_TRUE(KBGMTuneRender(&tune, out.data(), 1024, &interrupt));
    EXPECT_EQ(out, std::vector<float>(2 * 1024, 0.0f));
    EXPECT_EQ(tune.passFrames, 0);
    interrupt = false;
    EXPECT_TRUE(Render(1.0, &interrupt));
    EXPECT_GE(tune.passes, 3);
}

}  // namespace

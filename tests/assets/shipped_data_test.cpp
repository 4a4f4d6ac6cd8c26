// The data the build ships: the tune plays, the picture is a background the
// saver takes, the archive holds the snowflake and the sky.
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the data files in the build tree's share/lanterna without starting the saver. The tune is
// rendered to memory through FluidSynth and judged by its loudness, while the picture and the
// archive are read whole and compared field by field at fixed offsets. ReadFile returns an empty
// vector for a file it cannot open, and Le does not check bounds, so each test asserts the size
// before it reads any field.
const std::string kShare = std::string(LANTERNA_BINARY_DIR) + "/share/lanterna/";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Goes from the highest byte down, so the lowest ends in the low bits: 80 02 gives 0x02 << 8 |
// 0x80 = 640. At most 4 bytes fit the result, and the caller must know that at + bytes lies within
// d.
uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + i];
    return v;
}

std::string SoundFont() {
    for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (std::ifstream(path)) return path;
    return "";
}

TEST(ShippedData, TheTunePlaysInFluidSynth) {
    const std::string tune = kShare + "LANTERNA.MID";
    ASSERT_TRUE(fluid_is_midifile(tune.c_str())) << tune;
    const std::string font = SoundFont();
    ASSERT_FALSE(font.empty()) << "no General MIDI SoundFont installed (timgm6mb-soundfont)";

    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 22050);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    // The final 1 resets the channels' presets, so they take their instruments from this font.
    ASSERT_NE(fluid_synth_sfload(synth, font.c_str(), 1), FLUID_FAILED);
    fluid_player_t* player = new_fluid_player(synth);
    ASSERT_EQ(fluid_player_add(player, tune.c_str()), FLUID_OK);
    ASSERT_EQ(fluid_player_play(player), FLUID_OK);

    // Two seconds of audio, rendered block by block as the player runs.
    std::vector<float> left(22050 * 2), right(22050 * 2);
    // 44100 samples make 689 full blocks and a last one of 4, which the min keeps inside the
    // vectors.
    for (size_t at = 0; at < left.size(); at += 64) {
        const int block = static_cast<int>(std::min<size_t>(64, left.size() - at));
        // No audio driver is created, so no sound device is needed: asking the synth for samples
        // is what moves the player on.
        fluid_synth_write_float(synth, block, left.data(), static_cast<int>(at), 1, right.data(),
                                static_cast<int>(at), 1);
    }
    double sum = 0;
    for (float s : left) sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / left.size());
    EXPECT_GT(rms, 0.005) << "the first two seconds are silent";
    EXPECT_EQ(fluid_player_get_status(player), FLUID_PLAYER_PLAYING);

    // The player uses the synth and the synth the settings, so they go in that order.
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

TEST(ShippedData, ThePictureIsABackgroundWithBlackSky) {
    std::vector<uint8_t> d = ReadFile(kShare + "LANTERNA.BMP");
    ASSERT_GE(d.size(), 54u + 640u * 480u);
    EXPECT_EQ(Le(d, 18, 4), 640u);
    EXPECT_EQ(Le(d, 22, 4), 480u);
    EXPECT_EQ(Le(d, 28, 2), 8u);
    EXPECT_EQ(Le(d, 30, 4), 0u);
    const uint32_t colours = Le(d, 46, 4);
    EXPECT_LE(colours, 214u);
    // Palette entries take 4 bytes, and rows of 640 need no padding to a multiple of 4, so the
    // size must match exactly.
    ASSERT_EQ(d.size(), 54u + 4 * colours + 640u * 480u);
    // The top rows are sky: pure black, so snow falls through them.
    const size_t pixels = 54 + 4 * colours;
    for (int x = 0; x < 640; x += 16) {
        const uint8_t v = d[pixels + 479 * 640 + x];  // top row, stored last
        // Only three bytes of the palette entry are colour; the fourth is reserved.
        EXPECT_EQ(Le(d, 54 + 4 * v, 3), 0u) << "top row, column " << x << " is not black";
    }
}

TEST(ShippedData, TheArchiveHoldsTheSnowflakeAndTheSky) {
    const std::string command = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna-dar list '" + kShare +
                                "LANTERNA.DAR' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) listing += buffer;
    // pclose returns a wait status, from which the exit code has to be extracted.
    ASSERT_EQ(WEXITSTATUS(pclose(pipe)), 0) << listing;
    SCOPED_TRACE(listing);

    std::vector<uint8_t> d = ReadFile(kShare + "LANTERNA.DAR");
    ASSERT_GE(d.size(), 1036u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 5), "DAR:8");
    EXPECT_EQ(d[5], 1);
    EXPECT_EQ(Le(d, 6, 2), 2u);
    // Record 0: 16-byte header (L = 14), a 5 x 5 flake, transparent 0, hot spot (0, 0).
    EXPECT_EQ(Le(d, 1036, 2), 14u);
    EXPECT_EQ(Le(d, 1038, 2), 5u);
    EXPECT_EQ(Le(d, 1040, 2), 5u);
    EXPECT_EQ(Le(d, 1044, 2), 0u);
    EXPECT_EQ(Le(d, 1046, 2), 0u);
    EXPECT_EQ(Le(d, 1048, 2), 0u);
    // Header, then height times bytes per row, both read from record 0.
    const size_t second = 1036 + 16 + Le(d, 1040, 2) * Le(d, 1042, 2);
    // Record 1: the 640 x 480 sky, no transparency, single-run rows of 644 bytes.
    ASSERT_GE(d.size(), second + 16);
    EXPECT_EQ(Le(d, second + 2, 2), 640u);
    EXPECT_EQ(Le(d, second + 4, 2), 480u);
    EXPECT_EQ(Le(d, second + 6, 2), 644u);
    EXPECT_EQ(Le(d, second + 8, 2), 0xFFFFu);
    EXPECT_EQ(d.size(), second + 16 + 480u * 644u);
    // The sky and the flake are drawn in archive colours 10-31 only.
    for (size_t row = 0; row < 480; row += 3)
        for (size_t x = 0; x < 640; x += 7) {
            // Skips the record's header and the 4 bytes before each row's 640 pixels (644 - 640).
            const uint8_t v = d[second + 16 + row * 644 + 4 + x];
            ASSERT_GE(v, 10);
            ASSERT_LE(v, 31);
        }
}

}  // namespace

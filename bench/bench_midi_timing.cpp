// bench_midi_timing [SECONDS [RECORD]]: how late our own sequencer's
// messages go out. Without RECORD it plays the shipped tune (LANTERNA.MID)
// for SECONDS (default 10) through the player that sequences it itself
// (kbgm_midi_port.h), on this machine's clock, into the recording port; with
// RECORD, it reads what the recording port wrote instead (the Windows build
// under wine: scripts/measure-midi-timing). Each message is held to its
// planned time: the sequence's millisecond in its pass, pass after pass,
// counted from the first message (so its own lateness is not seen). Prints how many messages went out and
// how many of them differ from the plan, and the lateness's median, 99th
// percentile and maximum.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kbgm/kbgm_midi_port.h"
#include "platform/kbgm/kbgm_midi_record.h"
#include "platform/kbgm/kbgm_sequence.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Played(const std::string& tune, double seconds) {
    KBGMSetPlayer(&KBGMPlayerMidiPort);
    KBGMSetMidiPort(&KBGMMidiPortRecording);
    int32_t handle = 0;
    if (KBGMOpen(10, -1) != 0 || KBGMLoadFile(&handle, tune.c_str()) != 0 || KBGMInit(handle) != 0 ||
        KBGMPlay(handle, 1) != 0) {
        std::fprintf(stderr, "bench_midi_timing: %s does not play\n", tune.c_str());
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    KBGMStop();
    KBGMFree(handle);
    KBGMClose();
    return KBGMMidiRecorded();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::string tune = std::string(LANTERNA_SHARE) + "/LANTERNA.MID";
    const std::string text = argc > 2 ? ReadAll(argv[2]) : Played(tune, seconds);

    const std::string file = ReadAll(tune);
    KBGMSequence sequence;
    std::string problem;
    if (!KBGMSequenceFromMidi((const uint8_t*)file.data(), file.size(), &sequence, &problem)) {
        std::fprintf(stderr, "bench_midi_timing: %s: %s\n", tune.c_str(), problem.c_str());
        return 1;
    }
    std::vector<std::pair<double, std::string>> heard;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        heard.emplace_back(std::atof(line.c_str()), line.substr(line.find(' ') + 1));
    // The tune's messages: the record less the 16 channels' notes off, the
    // reset and the close at its end.
    const size_t tail = 2 * 16 + 2;
    if (heard.size() <= tail || sequence.events.empty()) {
        std::fprintf(stderr, "bench_midi_timing: no message was recorded\n");
        return 1;
    }
    const size_t count = heard.size() - tail, perPass = sequence.events.size();
    // The pass began its first message's planned time before it went out.
    const double origin = heard[0].first - (double)sequence.events[0].at / 1000;
    std::vector<double> late;
    size_t differ = 0;
    for (size_t i = 0; i < count; ++i) {
        const KBGMSequenceEvent& e = sequence.events[i % perPass];
        const std::string want = e.message ? KBGMMidiShortText(e.message)
                                           : KBGMMidiText(sequence.sysex.data() + e.sysexAt, e.sysexSize);
        differ += heard[i].second != want;
        const double planned = origin + ((double)(i / perPass) * (double)sequence.length + (double)e.at) / 1000;
        late.push_back(heard[i].first - planned);
    }
    std::sort(late.begin(), late.end());
    std::printf(
        "%zu messages (%zu passes begun), %zu not as planned; late by: median %.1f ms, 99th percentile %.1f ms, "
        "max %.1f ms (min %.1f)\n",
        count, (count + perPass - 1) / perPass, differ, late[late.size() / 2],
        late[std::min(late.size() - 1, late.size() * 99 / 100)], late.back(), late.front());
    return differ == 0 ? 0 : 1;
}

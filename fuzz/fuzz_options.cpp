// libFuzzer harness for the lanterna command line: the input is split at
// zero bytes into words, as argv would hand them over, and parsed; every
// word sequence gives either options that hold together or one line of error.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/program_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size && words.size() < 64; i++) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    ProgramOptions options;
    std::string error;
    if (!ProgramParseOptions(words, &options, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();  // a refusal is always one line
        return 0;
    }
    // What the desktop and the recorder are handed holds together.
    const ProgramPlacement& place = options.placement;
    if (place.window + place.root + (place.windowId != 0) > 1) std::abort();
    const RecordOptions& record = options.record;
    if (options.action == ProgramAction::Record &&
        (record.path.empty() || record.frames < 1 || record.frames > kRecordMostFrames || record.png == record.path))
        std::abort();
    return 0;
}

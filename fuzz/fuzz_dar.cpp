// libFuzzer harness for the DAR reader: any bytes as an archive. What the
// reader registers is then decoded through the renderer, which trusts every
// run, so a record the reader lets through with unsound runs shows up here
// as a read outside the archive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "tests/support/reset_all.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LANTERNA_HOST", "headless", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy: one byte past it is past the archive.
    std::vector<uint8_t> archive(data, data + size);
    ResetAll();
    int n = PatEntryDARMemorySized(0, PATTERN_SLOTS, ArchiveResource, archive.data(), archive.size());
    for (int k = 0; k < n; k++) {
        const Pattern& p = patternTable.slots[k];
        if (static_cast<int64_t>(p.width) * p.height <= (1 << 20)) PatMakeRaw(k);
    }
    ResetAll();
    return 0;
}

// libFuzzer harness for the puts: the input registers an archive, then puts
// every pattern it holds with the flags, zooms, position, wave, stipple mask
// and raster operation the input picks, into a canvas whose clip rectangle
// lies inside guard bytes, and then into the patterns themselves. A put may change only pixels inside the clip
// rectangle; any other byte changed is a finding, as is any read outside the
// archive or the tables (AddressSanitizer).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "render/render.h"
#include "tests/support/reset_all.h"

namespace {
constexpr int kWidth = 96, kHeight = 72, kGuard = 24;  // guard columns and rows around the canvas
constexpr int kPitch = kWidth + 2 * kGuard;
constexpr uint8_t kGuardByte = 0xA5;
constexpr int kMostPatterns = 8;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LANTERNA_HOST", "headless", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<uint8_t> archive = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 1 << 16));
    static std::vector<uint8_t> blend(65536), translate(256);
    for (size_t i = 0; i < blend.size(); i++) blend[i] = (uint8_t)(i * 31 >> 3);
    for (size_t i = 0; i < translate.size(); i++) translate[i] = (uint8_t)(255 - i);

    ResetAll();
    int n = PatEntryDARMemorySized(0, kMostPatterns, ArchiveResource, archive.data(), archive.size());
    std::vector<uint8_t> memory((size_t)kPitch * (kHeight + 2 * kGuard), kGuardByte);
    PatternCanvas canvas = {};
    canvas.width = kWidth;
    canvas.height = kHeight;
    canvas.bits = memory.data();
    canvas.origin = kGuard * kPitch + kGuard;
    canvas.pitch = kPitch;
    for (int k = 0; k < n; k++) {
        const Pattern& p = patternTable.slots[k];
        if ((int64_t)p.width * p.height > (1 << 18)) continue;
        for (int put = 0; put < 4 && in.remaining_bytes() > 0; put++) {
            canvas.clipLeft = in.ConsumeIntegralInRange<int>(0, kWidth);
            canvas.clipTop = in.ConsumeIntegralInRange<int>(0, kHeight);
            canvas.clipRight = in.ConsumeIntegralInRange<int>(canvas.clipLeft, kWidth);
            canvas.clipBottom = in.ConsumeIntegralInRange<int>(canvas.clipTop, kHeight);
            PatPutParams params = {};
            params.pattern = k;
            params.flags = in.ConsumeIntegral<uint32_t>() & 0x7FF;
            params.x = in.ConsumeIntegralInRange<int>(-300, 300);
            params.y = in.ConsumeIntegralInRange<int>(-300, 300);
            params.zoomX = in.ConsumeIntegralInRange<int>(-16, 4096);
            params.zoomY = in.ConsumeIntegralInRange<int>(-16, 4096);
            params.period = in.ConsumeIntegralInRange<int>(-300, 300);
            params.amplitude = in.ConsumeIntegralInRange<int>(-1000, 1000);
            params.phase = in.ConsumeIntegral<int32_t>();
            params.mask = in.ConsumeIntegral<uint32_t>();
            int kind = (params.flags & PUT_ROP_MASK) >> 2;  // copy, blend, translate, stipple
            params.value = kind == 1   ? reinterpret_cast<intptr_t>(blend.data())
                           : kind == 2 ? reinterpret_cast<intptr_t>(translate.data())
                                       : in.ConsumeIntegral<uint8_t>();
            std::vector<uint8_t> before = memory;
            PatPutCanvas(&canvas, &params);
            for (size_t i = 0; i < memory.size(); i++) {
                if (memory[i] == before[i]) continue;
                int row = (int)(i / kPitch) - kGuard, column = (int)(i % kPitch) - kGuard;
                if (row < canvas.clipTop || row >= canvas.clipBottom || column < canvas.clipLeft ||
                    column >= canvas.clipRight)
                    std::abort();  // a byte outside the clip rectangle changed
            }
        }
    }
    // Patterns put into patterns, onto themselves too: the target's canvas
    // may lie on the very image the runs are read from.
    for (int k = 0; k < n && in.remaining_bytes() > 0; k++) {
        const Pattern& p = patternTable.slots[k];
        if ((int64_t)p.width * p.height > (1 << 16)) continue;
        PatPutParams params = {};
        params.pattern = in.ConsumeBool() ? k : in.ConsumeIntegralInRange<int>(0, n - 1);
        params.flags = in.ConsumeIntegral<uint32_t>() & 0x7FF;
        params.x = in.ConsumeIntegralInRange<int>(-64, 64);
        params.y = in.ConsumeIntegralInRange<int>(-64, 64);
        params.zoomX = in.ConsumeIntegralInRange<int>(1, 1024);
        params.zoomY = in.ConsumeIntegralInRange<int>(1, 1024);
        params.mask = in.ConsumeIntegral<uint32_t>();
        int kind = (params.flags & PUT_ROP_MASK) >> 2;
        params.value = kind == 1   ? reinterpret_cast<intptr_t>(blend.data())
                       : kind == 2 ? reinterpret_cast<intptr_t>(translate.data())
                                   : 0;
        PatPutPattern(k, &params);
    }
    ResetAll();
    return 0;
}

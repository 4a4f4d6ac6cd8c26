// libFuzzer harness for the screen-saver command line: any text is parsed
// without reading past its end.
#include <cstdint>
#include <string>

#include "platform/win32/win32_scrnsave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first 0, as argv does
    ScreenSaverParseCommandLine(text.c_str());
    return 0;
}

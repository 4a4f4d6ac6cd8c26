// A host's own small files (the state its tests read back) written whole
// through the kernel's one replace. Hosts sit below the file layer and may
// not include it, so they reach it here, as they reach the signal
// installer; the kernel part of the layer holds it (kernel_host_files.cpp).
#pragma once

#include <string>

// Puts `text` at `path` in one step; false, with the file as it was, when
// that fails.
bool PlatformWriteWholeFile(const char* path, const std::string& text);

// The kernel's part of PlatformReset: memory, modules and system knobs back
// to their start. PlatformReset calls it; nothing else should.
#pragma once

void KernelReset(void);

// The kernel's part of PlatformReset: memory, modules and system knobs back
// to their start. PlatformReset calls it; nothing else should.
#pragma once

void KernelReset(void);

// A frame said to be coming is taken as shown, so nothing waits on it.
void KernelFirstFrameReset(void);

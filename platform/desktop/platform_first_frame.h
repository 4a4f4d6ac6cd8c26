// The start's first frame on the screen. A host that shows the saver on a
// display says when a frame is coming (its window is made) and when one is
// there; work that can come later, the music's SoundFont, waits for it, so
// that loading 6 MB of samples does not take the machine from the start.
// Kept by the kernel part of the layer (kernel_first_frame.cpp).
#pragma once

void PlatformFirstFrameComing(void);
// Also said by a host that closes before it showed any.
void PlatformFirstFrameShown(void);
// Waits until a frame that is coming has been shown, at most `milliseconds`;
// at once when none is coming or one has been. Any thread may wait, also
// one left running at the process's exit.
void PlatformWaitForFirstFrame(int milliseconds);

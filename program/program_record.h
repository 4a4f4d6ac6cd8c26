// `lanterna --record FILE.gif [--frames N]`: the saver runs as with "s" on the
// headless host, and what the screen showed after each drawn frame becomes
// one frame of an animated GIF.
#pragma once
#include <string>

#include "program/program_gif_file.h"
#include "program/program_options.h"

// Runs the saver and writes the GIF; the process's exit status: 0 when all
// frames were written, 1 when the start-up failed or the recording could not
// be written, 128 + the signal when SIGINT, SIGTERM, SIGHUP or SIGXFSZ
// stopped it (in these cases no file is left at the path, nor a temporary
// one). While standard error is a terminal, a line there shows the progress.
int RecordRun(const RecordOptions& options);

// The PNG's output, checked and opened as the GIF's is (a FIFO or a device
// is written straight into; a read-only file is refused).
bool PngBegin(PlatformReplacement* png, const std::string& path, std::string* error);
// The picture after the frames added so far, as a PNG written into `png`,
// which is then closed, ready to be placed with the GIF. False with `error`
// set; then the temporary is gone.
bool GifWriteLastAsPng(const GifRecording& recording, PlatformReplacement* png, std::string* error);

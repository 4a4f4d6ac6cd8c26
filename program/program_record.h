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

// The picture after the frames added so far, as a PNG at `path` (through a
// temporary file beside it). False with `error` set; then nothing is left.
bool GifWriteLastAsPng(const GifRecording& recording, const std::string& path, std::string* error);

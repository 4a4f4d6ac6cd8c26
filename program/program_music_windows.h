// What the tests of the Windows build's music under wine (which has no MIDI
// device) can ask of the program, through the environment:
//
//   LANTERNA_KBGM_LOG     a file that lists, one a line as they are made,
//                         the KBGM calls the saver makes with their
//                         arguments and results; the build's own player
//                         answers them (the first line names it and its port)
//   LANTERNA_MIDI_RECORD  the recording MIDI port in winmm's place
//                         (kbgm_midi_record.h), which writes what reached it
//                         to this file when it closes
//
// Both files are written whole through the layer, so a reader never sees
// one half written.
#pragma once

// Sets up what the environment asks for; nothing when it asks for nothing.
void ProgramMusicHooks(void);

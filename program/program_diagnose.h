// What to tell the user when the saver could not start. The saver's message
// boxes keep the system's own Japanese texts; after a failed start-up the
// program looks at the files itself and adds one English line that names the
// file, the real problem and the fix. Each function returns that line
// (without the program's name), or "" when it finds nothing wrong.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

// A background picture on disk, checked as the saver checks it: an
// uncompressed 8-bit, 640 x 480, bottom-up BMP whose pixels are all there.
std::string DiagnosePicture(const std::string& path);

// A pattern archive's bytes, checked as the pattern store reads them; `name`
// is the file's path for the message. The saver needs two records. When the
// bytes are the first part of a longer file, *cutShort (when not null) says
// whether a record runs past them, so that more must be read to tell.
std::string DiagnoseArchiveBytes(const std::string& name, const std::vector<uint8_t>& bytes,
                                 bool* cutShort = nullptr);
// The archive on disk, read only as far as its first two records reach.
std::string DiagnoseArchive(const std::string& path);

// Settings the saver starts with, as far as they can stop it.
std::string DiagnoseSettings(const SaverSettings& settings, const std::string& settingsFile);

// A settings file on disk that the saver would pass over (short, or of
// another format version), so that it runs with the defaults; "" for a
// missing file or one it takes.
std::string DiagnoseSettingsFile(const std::string& path);

// A settings file on disk whose drawing wait is beyond the dialog's 100 ms:
// the saver runs with 100 (ClampDrawWait), and this line says so; "" when
// the file is missing, passed over, or its wait is in range.
std::string DiagnoseDrawWait(const std::string& path);

// After a failed start-up: the first problem found in the order the saver
// meets them (its settings, the picture, the archive it rewrites, the archive
// it registers), from the settings it ran with (saverState.settings).
std::string DiagnoseStartUp(void);

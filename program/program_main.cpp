// The saver program: the screen-saver letters (`lanterna s|p N|l N|c|a N|<none>`)
// go to the screen-saver library as its command line; `lanterna --record
// FILE.gif [--frames N]` runs the saver on the headless host and writes what
// it showed as a GIF; settings such as --snow N apply to one run. The command
// line is read once, by program_options.cpp, and its record handed on; where
// the desktop is shown (--window, -window-id, -root) is program_desktop.cpp's. Exit status: 0 done, 1 the
// saver could not run, 2 a usage error.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/host.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kbgm/kbgm_fluidsynth.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_scrnsave.h"
#include "program/program_diagnose.h"
#include "program/program_diagnosis_window.h"
#include "program/program_desktop.h"
#include "program/program_firstrun.h"
#include "program/program_music_owner.h"
#include "program/program_options.h"
#include "program/program_picture.h"
#include "program/program_record.h"
#include "saver/saver_proc.h"
#include "saver/saver_state.h"

namespace {

std::string Canonical(const std::string& path) {
    char* full = realpath(path.c_str(), nullptr);
    std::string result = full ? full : path;
    std::free(full);
    return result;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// One of the saver's paths (CP932) as the user finds it on disk.
std::string Located(const char* systemPath) {
    std::string onDisk;
    DWORD error = 0;
    if (PlatformPathOnDisk(systemPath, false, &onDisk, &error)) return onDisk;
    return TextCp932ToUtf8Shown(systemPath) + " (not there)";
}

std::string ShippedDataDirectory(void) {
    for (const std::string& dir : SaverDataDirectories())
        if (Exists(dir + "/LANTERNA.DAR")) return Canonical(dir);
    return "none found (looked in " + Canonical(SaverDataDirectories().front()) + " and " +
           SaverDataDirectories().back() + ")";
}

// The folders and files the saver will use, with the settings as a run would
// have them: the settings file's, then what the command line gave.
void PrintFiles(const ProgramOptions& options) {
    const std::string windows = PlatformWindowsDirectoryOnDisk();
    const std::string settingsFile = windows + "/Lanterna.ini";
    SetDefaultSettings();
    ReadSettings(nullptr);
    ApplySettingsOverride(&options.settings, &saverState.settings);
    const SaverSettings& s = saverState.settings;
    std::string refused = DiagnoseSettingsFile(settingsFile);
    std::printf("\nWhere things are:\n");
    std::printf("  Windows directory  %s\n", windows.c_str());
    std::printf("%21s($LANTERNA_WINDIR, else $XDG_DATA_HOME/lanterna, else ~/.local/share/lanterna)\n", "");
    std::printf("  settings file      %s%s\n", settingsFile.c_str(),
                !Exists(settingsFile) ? " (none yet: the defaults; lanterna c saves one)"
                : refused.empty()     ? ""
                                      : " (passed over: the defaults)");
    std::printf("  picture            %s\n",
                options.picture.empty() ? Located(s.picturePath).c_str() : options.picture.c_str());
    std::printf("  tune               %s%s\n", Located(s.midiPath).c_str(), s.playMusic == 1 ? "" : " (music off)");
    std::printf("  shipped data       %s\n", ShippedDataDirectory().c_str());
    std::printf("                     (copied into the Windows directory at the first run, when missing there)\n");
    std::printf("  converted pictures %s\n", ProgramCacheDirectory().c_str());
}

void PrintHelp(const ProgramOptions& options) {
    std::fputs(
        "usage: lanterna [s | p ID | l ID | c | a ID] [options]\n"
        "       lanterna --record FILE.gif [--frames N] [--png FILE.png] [settings]\n"
        "\n"
        "Screen-saver modes (also written -s, /s, /c:ID, as Windows passes them):\n"
        "  s                        run the saver full screen, a window on every monitor\n"
        "  p ID, l ID               the preview inside window ID (decimal or 0x hex): the window\n"
        "                           class's black background, as the system's preview shows\n"
        "  c, or nothing            the settings dialog (saved to the settings file)\n"
        "  a ID                     change the screen-saver password (there is none on Linux)\n"
        "\n"
        "Options (one dash or two; an argument after a space or '='):\n",
        stdout);
    ProgramPrintOptions(stdout);
    std::fputs(
        "\n"
        "--snow, --speed, --accumulation, --wait, --fps, --no-fps, --music, --no-music and\n"
        "--picture apply to this run only, over the settings file; they are never saved.\n"
        "Without a mode they run the saver as with s.\n",
        stdout);
    PrintFiles(options);
    std::fputs("\nExit status: 0 done, 1 the saver could not run, 2 a usage error.\n", stdout);
}

// The first run's problems do not stop the saver: it names what it cannot find
// itself. What was copied is told once, the time it happens.
void FirstRun(void) {
    std::vector<std::string> problems, copied;
    const std::string windows = SaverWindowsDirectory();
    SaverFirstRun(windows, SaverDataDirectories(), &problems, &copied);
    for (const std::string& problem : problems) std::fprintf(stderr, "lanterna: %s\n", problem.c_str());
    if (copied.empty()) return;
    std::string list;
    for (size_t i = 0; i < copied.size(); i++) {
        const std::string& item = copied[i];
        size_t from = item.find(" from ");
        list += (i == 0 ? "" : i + 1 == copied.size() ? " and " : ", ") + item.substr(0, from);
    }
    std::string source = copied.front().substr(copied.front().find(" from ") + 6);
    std::fprintf(stderr,
                 "lanterna: first run: copied %s from %s into %s (the saver's Windows directory; "
                 "its settings file Lanterna.ini goes there too)\n",
                 list.c_str(), Canonical(source).c_str(), windows.c_str());
}

// --picture: the BMP the saver will show, laid into the settings for the run.
// -1 to go on, else the exit status.
int PreparePicture(ProgramOptions* options) {
    if (options->picture.empty()) return -1;
    std::string bmp, note, error, cp932;
    if (!ProgramPreparePicture(options->picture, &bmp, &note, &error)) {
        // Inside a window the saver does not own (xscreensaver's) nobody reads
        // standard error: the reason is drawn there too, until the run is ended.
        std::string place;
        if (options->action == ProgramAction::Saver && options->mode == 's' &&
            ProgramPlaceDesktop(*options, &place) < 0 && HostCurrent()->outsideWindow &&
            HostCurrent()->outsideWindow()) {
            std::fprintf(stderr, "lanterna: %s\n", error.c_str());
            ProgramShowDiagnosis(error);
            return kExitCannotRun;
        }
        // A name that leads nowhere is a slip on the command line; a file
        // that is there but is no picture cannot be shown.
        struct stat there;
        if (stat(options->picture.c_str(), &there) == 0) {
            std::fprintf(stderr, "lanterna: %s\n", error.c_str());
            return kExitCannotRun;
        }
        std::fprintf(stderr, "lanterna: %s (see lanterna --help)\n", error.c_str());
        return kExitUsage;
    }
    if (!note.empty()) std::fprintf(stderr, "lanterna: %s\n", note.c_str());
    if (!TextUtf8ToCp932(bmp, &cp932) || cp932.size() > 255) {
        std::fprintf(stderr,
                     "lanterna: --picture %s: its converted copy %s has a path the saver cannot take; "
                     "set XDG_CACHE_HOME to a shorter, plainer folder\n",
                     options->picture.c_str(), bmp.c_str());
        return kExitUsage;
    }
    std::memset(options->settings.values.picturePath, 0, sizeof options->settings.values.picturePath);
    std::memcpy(options->settings.values.picturePath, cp932.data(), cp932.size());
    options->settings.fields |= kOverridePicturePath;
    return -1;
}

// A settings file the saver will pass over, or whose drawing wait it brings
// down, is worth a word before the run.
void WarnAboutSettingsFile(const ProgramOptions& options) {
    const std::string file = PlatformWindowsDirectoryOnDisk() + "/Lanterna.ini";
    std::string line = DiagnoseSettingsFile(file);
    if (line.empty() && !(options.settings.fields & kOverrideDrawWait)) line = DiagnoseDrawWait(file);
    if (!line.empty()) std::fprintf(stderr, "lanterna: %s\n", line.c_str());
}

// After a run: a failed start-up has shown its message box; one English line
// says what is really wrong.
int Finish(int status) {
    if (!SaverStartUpFailed()) return status;
    std::string line = DiagnoseStartUp();
    if (line.empty()) line = "the saver could not start; the message above says why";
    std::fprintf(stderr, "lanterna: %s\n", line.c_str());
    ProgramShowDiagnosis(line);  // inside a window it does not own: shown there until the saver is ended
    return kExitCannotRun;
}

// Whether the saver's start will open the music: the settings file's word,
// then the command line's (the saver reads them again itself).
bool MusicWillPlay(const SettingsOverride& settings) {
    SetDefaultSettings();
    ReadSettings(nullptr);
    ApplySettingsOverride(&settings, &saverState.settings);
    return saverState.settings.playMusic == 1;
}

int RunSaver(const ProgramOptions& options) {
    // Where the saver is shown (full screen, a window, another program's
    // window, a preview's parent) is settled before the library starts.
    if (options.mode != 'a') {
        std::string error;
        int status = ProgramPlaceDesktop(options, &error);
        if (status >= 0) {
            std::fprintf(stderr, "lanterna: %s%s\n", error.c_str(),
                         status == kExitUsage ? " (see lanterna --help)" : "");
            return status;
        }
        SettingsOverride settings = options.settings;
        if (options.mode == 's' && !ProgramClaimMusic(&settings))
            SaverSetSettingsOverride(&settings);  // another saver on this display plays it
        else if (options.mode == 's' && MusicWillPlay(settings))
            KBGMLoadPlayerAhead();  // linked while the display opens, not after
        // A display the saver cannot be shown on (its pixels, its windows) has said why in one line.
        if (!DesktopStart()) return kExitCannotRun;
    }
    SaverProgramStart();
    return Finish(ScreenSaverMain(options.commandLine.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    std::string error;
    if (!ProgramParseOptions({argv + 1, argv + argc}, &options, &error)) {
        std::fprintf(stderr, "lanterna: %s (see lanterna --help)\n", error.c_str());
        return kExitUsage;
    }
    if (options.action == ProgramAction::Help) {
        PrintHelp(options);
        return kExitDone;
    }
    if (options.action == ProgramAction::Version) {
        std::printf("lanterna %s\n", LANTERNA_VERSION);
        return kExitDone;
    }
    std::string hosts;
    if (!HostEnvironmentNamesAHost(&hosts)) {
        std::fprintf(stderr, "lanterna: LANTERNA_HOST=%s is not a host of this program; its hosts are %s\n",
                     std::getenv("LANTERNA_HOST"), hosts.c_str());
        return kExitUsage;
    }
    for (const std::string& note : options.notes) std::fprintf(stderr, "lanterna: %s\n", note.c_str());
    FirstRun();
    if (int status = PreparePicture(&options); status >= 0) return status;
    if (options.settings.fields) SaverSetSettingsOverride(&options.settings);
    if (options.mode == 's' || options.action == ProgramAction::Record) WarnAboutSettingsFile(options);
    if (options.action == ProgramAction::Record) return Finish(RecordRun(options.record));
    return RunSaver(options);
}

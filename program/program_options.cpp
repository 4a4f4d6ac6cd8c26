// The command line, one table of options. A long option is written with one
// dash or two (xscreensaver turns -root into --root) and takes its argument as
// the next word or after '='. A word that is one of the screen-saver letters
// s, p, l, c, a (after any '-' or '/', "c:HWND" too) is the library's, with
// the handle that follows p, l and a; the library's own parser then judges
// it, so those letters keep meaning exactly what they always did.
#include "program/program_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/kbgm/kbgm_midi_file.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_number.h"
#include "platform/kernel/kernel_text.h"
#include "platform/win32/win32_scrnsave.h"

namespace {

// What a setting on the command line is held to: the dialog's slider range.
struct SliderSetting {
    uint32_t field;
    const char* what;  // for the message: "an amount of snow"
};

bool Slider(const std::string& name, const std::string& text, const SliderSetting& setting, ProgramOptions* options,
            std::string* error) {
    int64_t value = 0;
    if (NumberParseWhole(text, kSettingsSliderMin, kSettingsSliderMax, &value) != NumberProblem::None) {
        *error = "--" + name + " " + text + ": give " + setting.what + " from " + std::to_string(kSettingsSliderMin) +
                 " to " + std::to_string(kSettingsSliderMax) + ", as the settings dialog's slider does";
        return false;
    }
    SaverSettings& v = options->settings.values;
    int32_t n = static_cast<int32_t>(value);
    switch (setting.field) {
    case kOverrideSnowAmount:
        v.snowAmount = n;
        break;
    case kOverrideFallSpeed:
        v.fallSpeed = n;
        break;
    case kOverrideAccumulation:
        v.accumulation = n;
        break;
    case kOverrideDrawWait:
        v.drawWait = static_cast<uint32_t>(n);
        break;
    }
    options->settings.fields |= setting.field;
    return true;
}

// A file named on the command line: it must be there and readable, and its
// full path must fit the settings record's 256 bytes as the saver's code page
// writes it, or the saver would look for another file.
bool FileArgument(const std::string& name, const std::string& path, std::string* onDisk, std::string* cp932,
                  std::string* error) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        *error = "--" + name + " " + path + ": " + (path.empty() ? "an empty file name" : std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode) || access(path.c_str(), R_OK) != 0) {
        *error = "--" + name + " " + path + ": " + (S_ISREG(info.st_mode) ? "cannot be read" : "is not a file");
        return false;
    }
    char* full = realpath(path.c_str(), nullptr);
    *onDisk = full ? full : path;
    std::free(full);
    if (!TextUtf8ToCp932(*onDisk, cp932)) {
        *error = "--" + name + " " + path +
                 ": the saver's code page (CP932) cannot write this path; "
                 "rename the file or copy it to a plainer path";
        return false;
    }
    if (cp932->size() > 255) {
        *error = "--" + name + " " + path + ": its full path is " + std::to_string(cp932->size()) +
                 " bytes, the saver takes at most 255; move the file to a shorter path";
        return false;
    }
    return true;
}

void SetPath(char (&field)[256], const std::string& cp932) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, cp932.data(), cp932.size());
}

bool Music(const std::string& name, const std::string& path, ProgramOptions* options, std::string* error) {
    std::string onDisk, cp932;
    struct stat info;
    if (!path.empty() && stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        // A tune moved or deleted since the line was written (xscreensaver's
        // settings keep it): the saver runs without music and says so.
        options->notes.push_back("--" + name + " " + path + ": " + std::strerror(ENOENT) + "; no music this run");
        options->settings.values.playMusic = 0;
        options->settings.fields |= kOverridePlayMusic;
        return true;
    }
    if (!FileArgument(name, path, &onDisk, &cp932, error)) return false;
    // The saver plays nothing, and says nothing, for a file that is no tune.
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!KBGMReadMidiFile(onDisk, &bytes, &problem) || !KBGMCheckMidi(bytes.data(), bytes.size(), &problem)) {
        *error = "--" + name + " " + path + ": not a MIDI file the saver can play (" + problem + ")";
        return false;
    }
    SetPath(options->settings.values.midiPath, cp932);
    options->settings.values.playMusic = 1;
    options->settings.fields |= kOverrideMidiPath | kOverridePlayMusic;
    return true;
}

bool Picture(const std::string& name, const std::string& path, ProgramOptions* options, std::string* error) {
    std::string onDisk, cp932;
    struct stat info;
    if (!path.empty() && stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        // Told when the picture is prepared: inside a window the saver does
        // not own (xscreensaver's), it is drawn there instead of a refusal.
        options->picture = path;
        return true;
    }
    if (!FileArgument(name, path, &onDisk, &cp932, error)) return false;
    options->picture = onDisk;  // its BMP is made (or taken as it is) before the run
    return true;
}

bool Flag(ProgramOptions* options, uint32_t field, uint8_t value) {
    if (field == kOverrideShowFrameRate) options->settings.values.showFrameRate = value;
    if (field == kOverridePlayMusic) options->settings.values.playMusic = value;
    options->settings.fields |= field;
    return true;
}

// An X window id: decimal, or hexadecimal after 0x as xwininfo prints it;
// no sign, no blanks, never 0, at most 32 bits.
bool WindowId(const std::string& name, const std::string& text, ProgramOptions* options, std::string* error) {
    int64_t value = 0;
    if (!ProgramReadWindowId(text, &value)) {
        *error = "--" + name + " " + text +
                 ": give an X window id (decimal or 0x hexadecimal), as xwininfo prints it";
        return false;
    }
    options->placement.windowId = static_cast<uint32_t>(value);
    return true;
}

bool Frames(const std::string& text, ProgramOptions* options, std::string* error) {
    int64_t value = 0;
    if (NumberParseWhole(text, 1, kRecordMostFrames, &value) != NumberProblem::None)
        return *error = "--frames " + text + ": give a number of frames from 1 to " +
                        std::to_string(kRecordMostFrames),
               false;
    options->record.frames = static_cast<int>(value);
    return true;
}

bool Png(const std::string& text, ProgramOptions* options, std::string* error) {
    if (text.empty()) return *error = "--png needs the PNG file to write", false;
    options->record.png = text;
    return true;
}

enum OptionKind {
    Help,
    Version,
    Record,
    FramesCount,
    PngFile,
    Window,
    WindowIdOption,
    Root,
    Setting,
    Fps,
    NoFps,
    MusicFile,
    NoMusic,
    PictureFile
};

struct Option {
    const char* name;
    const char* alias;     // another name, or null
    const char* argument;  // the argument's name in --help, or null for none
    OptionKind kind;
    SliderSetting slider;  // for Setting
    const char* help;
};

const Option kOptions[] = {
    {"help", "h", nullptr, Help, {}, "this text, with the folders and files in use"},
    {"version", nullptr, nullptr, Version, {}, "the program's version"},
    {"record", nullptr, "FILE.gif", Record, {}, "run without a display and write what the saver shows as a GIF"},
    {"frames", nullptr, "N", FramesCount, {}, "with --record: the drawn frames to write (1-1000000, default 600)"},
    {"png", nullptr, "FILE.png", PngFile, {}, "with --record: also write the last frame as a PNG"},
    {"window", nullptr, nullptr, Window, {}, "run in an ordinary window (for trying things out)"},
    {"window-id", nullptr, "ID", WindowIdOption, {}, "draw into the X window ID (xscreensaver)"},
    {"root", nullptr, nullptr, Root, {}, "draw into the root window or $XSCREENSAVER_WINDOW (xscreensaver)"},
    {"snow", nullptr, "N", Setting, {kOverrideSnowAmount, "an amount of snow"}, "amount of snow, 0-100"},
    {"speed", nullptr, "N", Setting, {kOverrideFallSpeed, "a falling speed"}, "falling speed, 0-100"},
    {"accumulation",
     nullptr,
     "N",
     Setting,
     {kOverrideAccumulation, "an accumulation"},
     "how readily snow settles, 0-100"},
    {"wait",
     nullptr,
     "MS",
     Setting,
     {kOverrideDrawWait, "a drawing wait in milliseconds"},
     "drawing wait between frames, 0-100 milliseconds"},
    {"fps", nullptr, nullptr, Fps, {}, "show the frame rate"},
    {"no-fps", nullptr, nullptr, NoFps, {}, "do not show the frame rate"},
    {"music", nullptr, "FILE", MusicFile, {}, "play this MIDI file"},
    {"no-music", nullptr, nullptr, NoMusic, {}, "play no music"},
    {"picture",
     nullptr,
     "FILE",
     PictureFile,
     {},
     "show this picture (any format lanterna-picture reads; converted as it does)"},
};

// How a missing argument is named in the message.
std::string Needed(const char* argument) {
    const std::string a = argument;
    if (a == "FILE.gif") return "the GIF file to write";
    if (a == "FILE.png") return "the PNG file to write";
    if (a.rfind("FILE", 0) == 0) return "a file";
    if (a == "ID") return "an X window id";
    if (a == "MS") return "a number of milliseconds";
    return "a number";
}

const Option* FindOption(const std::string& name) {
    for (const Option& option : kOptions)
        if (name == option.name || (option.alias && name == option.alias)) return &option;
    return nullptr;
}

// The screen-saver letter of a word ("s", "-S", "/p", "/c:1234", "/p1234"), or 0.
char LetterOf(const std::string& word) {
    size_t i = 0;
    while (i < word.size() && (word[i] == '-' || word[i] == '/')) i++;
    if (i == word.size()) return 0;
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    if (!std::strchr("spcla", letter)) return 0;
    size_t k = i + 1;
    if (k < word.size() && word[k] == ':') k++;
    for (; k < word.size(); k++)
        if (!std::isdigit(static_cast<unsigned char>(word[k]))) return 0;
    return letter;
}

// One option with its argument (empty for none).
bool Apply(const Option& option, const std::string& value, ProgramOptions* options, bool* help, bool* version,
           std::string* error) {
    const std::string name = option.name;
    switch (option.kind) {
    case Help:
        *help = true;
        return true;
    case Version:
        *version = true;
        return true;
    case Record:
        if (options->action == ProgramAction::Record) {
            *error = "one --record FILE only";
            return false;
        }
        options->record.path = value;
        options->action = ProgramAction::Record;
        return true;
    case FramesCount:  // judged with the whole line (RecorderWords)
    case PngFile:
        return true;
    case Window:
        options->placement.window = true;
        return true;
    case WindowIdOption:
        return WindowId(name, value, options, error);
    case Root:
        options->placement.root = true;
        return true;
    case Setting:
        return Slider(name, value, option.slider, options, error);
    case Fps:
        return Flag(options, kOverrideShowFrameRate, 1);
    case NoFps:
        return Flag(options, kOverrideShowFrameRate, 0);
    case MusicFile:
        return Music(name, value, options, error);
    case NoMusic:
        return Flag(options, kOverridePlayMusic, 0);
    case PictureFile:
        return Picture(name, value, options, error);
    }
    return false;
}

// The combinations that make no sense, once every word is read.
// --record's own options, in the order given (the last of each wins).
struct RecorderWord {
    OptionKind kind;
    std::string value;
};

// They are judged once the line is known to be a recording, so a line that
// is wrong as a whole is told that first.
bool RecorderWords(const std::vector<RecorderWord>& words, ProgramOptions* options, std::string* error) {
    for (const RecorderWord& word : words)
        if (!(word.kind == FramesCount ? Frames(word.value, options, error) : Png(word.value, options, error)))
            return false;
    RecordOptions& record = options->record;
    if (record.path.empty()) return *error = "--record needs the GIF file to write", false;
    if (!record.png.empty() && PlatformSameFile(record.png, record.path))
        return *error = "--png " + record.png + " is the GIF itself", false;
    return true;
}

// Whether anything follows the mode letter but blanks and a ':'.
bool HandleGiven(const std::string& commandLine) {
    size_t at = commandLine.find_first_not_of(" \t-/");
    if (at == std::string::npos) return false;
    return commandLine.find_first_not_of(" \t:", at + 1) != std::string::npos;
}

bool CheckTogether(ProgramOptions* options, const std::vector<RecorderWord>& recorderWords, std::string* error) {
    const bool record = options->action == ProgramAction::Record;
    const ProgramPlacement& placement = options->placement;
    const bool host = placement.window || placement.root || placement.windowId != 0;
    const bool settings = options->settings.fields != 0 || !options->picture.empty();
    if (!recorderWords.empty() && !record)
        return *error = "--" + std::string(recorderWords.front().kind == FramesCount ? "frames" : "png") +
                        " goes with --record FILE.gif",
               false;
    if (record && options->mode)
        return *error = "--record runs the saver itself: leave out '" + options->commandLine + "'", false;
    if (record && host)
        return *error = "--record runs without a display: leave out --window, --window-id and --root", false;
    // --root beside --window-id is xscreensaver's preview pane: the id wins.
    if (placement.window && (placement.root || placement.windowId != 0))
        return *error = "--window is an ordinary window of its own: leave out --window-id and --root", false;
    if (host && options->mode && options->mode != 's')
        return *error = "--window, --window-id and --root run the saver: they go with s or alone, not with '" +
                        options->commandLine + "'",
               false;
    if (settings && (options->mode == 'c' || options->mode == 'a'))
        return *error = "settings on the command line are for a run, not for '" + options->commandLine +
                        "': the settings dialog saves its own",
               false;
    if (!options->mode && !record && (host || settings)) {
        // Alone, a window option or a setting means a run, not the dialog.
        options->mode = 's';
        options->commandLine = "s";
    }
    // A preview's window that is missing or no window is told by the desktop
    // (exit 1), like one that does not exist.
    const bool preview = options->mode == 'p' || options->mode == 'l';
    if (preview && !HandleGiven(options->commandLine))
        return *error = "'" + options->commandLine +
                        "': the preview needs the id of its parent window, as in "
                        "\"p 1234\" (decimal, or hexadecimal after 0x)",
               false;
    if (options->action == ProgramAction::Saver) {
        ScreenSaverCommand command = ScreenSaverParseCommandLine(options->commandLine.c_str());
        if (preview && command.mode == ScreenSaverModePreview)
            options->placement.previewParent = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(command.window));
        else if (preview)
            options->placement.previewProblem = command.error ? command.error
                                                              : "the preview needs the id of its parent window";
        else if (command.mode == ScreenSaverModeInvalid)
            return *error = "'" + options->commandLine + "': " + (command.error ? command.error : "not understood"),
                   false;
    }
    return !record || RecorderWords(recorderWords, options, error);
}

// A refusal is one line even when a word holds a line break or another
// control character: those are shown escaped.
std::string OneLine(const std::string& text) {
    std::string line;
    for (unsigned char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\t')
            line += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            line += escaped;
        } else
            line += static_cast<char>(c);
    }
    return line;
}

bool Parse(const std::vector<std::string>& arguments, ProgramOptions* options, std::string* error);

}  // namespace

bool ProgramReadWindowId(const std::string& text, int64_t* id) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // A sign is no part of an id.
    if (!hex && (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))) return false;
    return NumberParseWhole(std::string_view(text).substr(hex ? 2 : 0), 1, UINT32_MAX, id, hex ? 16 : 10) ==
           NumberProblem::None;
}

bool ProgramParseOptions(const std::vector<std::string>& arguments, ProgramOptions* options, std::string* error) {
    if (Parse(arguments, options, error)) return true;
    *error = OneLine(*error);
    return false;
}

namespace {

bool Parse(const std::vector<std::string>& arguments, ProgramOptions* options, std::string* error) {
    *options = ProgramOptions{};
    bool help = false, version = false;
    std::vector<RecorderWord> recorderWords;
    for (size_t i = 0; i < arguments.size() && !help && !version; i++) {
        const std::string& word = arguments[i];
        if (char letter = LetterOf(word)) {
            if (options->mode)
                return *error = "one screen-saver mode only ('" + options->commandLine + "' and '" + word + "')",
                       false;
            options->mode = letter;
            options->commandLine = word;
            // The handle of p, l and a is the next word unless that is an
            // option; whether it names a window is for the desktop to say.
            const bool handleGiven = std::isdigit(static_cast<unsigned char>(word.back())) != 0;
            if (!handleGiven && std::strchr("pla", letter) && i + 1 < arguments.size() && !arguments[i + 1].empty() &&
                arguments[i + 1][0] != '-' && arguments[i + 1][0] != '/')
                options->commandLine += " " + arguments[++i];
            continue;
        }
        size_t dashes = word.rfind("--", 0) == 0 ? 2 : word.rfind("-", 0) == 0 ? 1 : 0;
        std::string name = word.substr(dashes), value;
        size_t equals = name.find('=');
        bool inlineValue = dashes > 0 && equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const Option* option = dashes > 0 ? FindOption(name) : nullptr;
        if (!option) {
            if (dashes > 0 || (!word.empty() && word[0] == '/')) return *error = "unknown option " + word, false;
            return *error = "unexpected argument '" + word + "'", false;
        }
        if (option->argument && !inlineValue) {
            if (i + 1 >= arguments.size()) return *error = "--" + name + " needs " + Needed(option->argument), false;
            value = arguments[++i];
        } else if (!option->argument && inlineValue) {
            return *error = "--" + name + " takes no value", false;
        }
        if (option->kind == FramesCount || option->kind == PngFile) recorderWords.push_back({option->kind, value});
        if (!Apply(*option, value, options, &help, &version, error)) return false;
    }
    if (help || version) {
        options->action = help ? ProgramAction::Help : ProgramAction::Version;
        return true;
    }
    return CheckTogether(options, recorderWords, error);
}

}  // namespace

void ProgramPrintOptions(FILE* out) {
    for (const Option& option : kOptions) {
        std::string left = std::string("  --") + option.name;
        if (option.argument) left += std::string(" ") + option.argument;
        if (option.alias) left += std::string(", -") + option.alias;
        std::fprintf(out, "%-26s %s\n", left.c_str(), option.help);
    }
}

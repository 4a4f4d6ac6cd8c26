// lanterna-picture IN OUT.bmp [--fit crop|pad] [--no-dither] [--black-below L]
// Turns any picture into a background the saver accepts and shows well.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_number.h"
#include "convert/picture_convert.h"

namespace {

// Parses the command line into two paths and a PictureOptions, passes them to PictureConvert and
// turns the outcome into the exit status. Options and paths may be mixed in any order. Parsing
// stops at the first bad argument, or at a help or version request, before a picture is read. The
// usage text doubles as a printf format whose one %s takes the Windows directory, so a literal
// percent sign in it must be doubled.
const char kUsage[] =
    "usage: lanterna-picture IN OUT.bmp [--fit crop|pad] [--no-dither] [--black-below L]\n"
    "  --fit crop       fill 640 x 480 and cut the overflow, centred (default)\n"
    "  --fit pad        show the whole picture with black bars\n"
    "  --no-dither      no dithering when reducing to 214 colours\n"
    "  --black-below L  pixels darker than luminance L (0-255, default 24) become black; 0 turns it off\n"
    "  --version        the program's version\n"
    "The folder of OUT.bmp is made when missing. The saver shows the picture its\n"
    "settings name (`lanterna --help` names it), by default LANTERNA.BMP in its\n"
    "Windows directory, here %s\n"
    "($LANTERNA_WINDIR, else $XDG_DATA_HOME/lanterna, else ~/.local/share/lanterna).\n"
    "Exit status: 0 done, 1 the picture could not be converted, 2 a usage error.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "lanterna-picture: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "lanterna-picture: %s (see lanterna-picture --help)\n", message.c_str());
    return 2;
}

// Leaves *level untouched on failure; the 0 to 255 bound means the narrowing cast loses nothing.
bool ParseLevel(const std::string& text, int* level) {
    int64_t value = 0;
    if (NumberParseWhole(text, 0, 255, &value) != NumberProblem::None) return false;
    *level = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    PictureOptions options;
    std::string paths[2];
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const size_t eq = arg.find('=');
        // Splits at the first '=' only: "--fit=pad" becomes "--fit" and "pad", while a path such
        // as "a=b.bmp" stays whole.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if ((arg == "--fit" || arg == "--black-below") && i + 1 < argc) {
            // Takes the next argument whatever it looks like, so "--fit --no-dither" is refused as
            // a bad fit. With no argument left, value stays empty.
            value = argv[++i];
        }
        if (arg == "--help" || arg == "-h") {
            std::printf(kUsage, PlatformWindowsDirectoryOnDisk().c_str());
            return 0;
        } else if (arg == "--version") {
            std::printf("lanterna-picture %s\n", LANTERNA_VERSION);
            return 0;
        } else if (arg == "--fit") {
            if (value == "crop")
                options.fit = PictureOptions::Crop;
            else if (value == "pad")
                options.fit = PictureOptions::Pad;
            else
                return UsageError("--fit takes crop or pad, not '" + value + "'");
        } else if (arg == "--no-dither") {
            options.dither = false;
        } else if (arg == "--black-below") {
            if (!ParseLevel(value, &options.blackBelow))
                return UsageError("--black-below takes a luminance from 0 to 255, not '" + value + "'");
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            // A lone "-" is not refused here but counts as a path.
            return UsageError("unknown option '" + arg + "'");
        } else if (pathCount < 2) {
            paths[pathCount++] = arg;
        } else {
            return UsageError("too many arguments: '" + arg + "'");
        }
    }
    if (pathCount < 2) return UsageError("needs an input picture and an output .bmp");
    // Checked before converting, because the finished BMP replaces whatever stands at the output
    // path and would destroy the input.
    if (PlatformSameFile(paths[0], paths[1]))
        return UsageError("the output " + paths[1] + " is the input picture itself: name another .bmp");
    std::string error;
    PictureReport report;
    if (!PictureConvert(paths[0], paths[1], options, &error, &report)) return Fail(error);
    // The report is filled in only by a successful conversion, so this must follow it. The picture
    // is already written, and a warning, for instance for fewer than 48 black rows on average
    // above the first colour, leaves the status at 0.
    const std::string warning = PictureSnowWarning(report, paths[1]);
    if (!warning.empty()) std::fprintf(stderr, "lanterna-picture: warning: %s\n", warning.c_str());
    return 0;
}

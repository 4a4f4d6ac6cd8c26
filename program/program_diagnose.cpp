// The English line after a failed start-up. Each check reads the file as the
// saver or the pattern store reads it and, where they refuse it, says what it
// really is and what to do; the fixes name the tools this program ships.
#include "program/program_diagnose.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pattern/pattern.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_text.h"
#include "saver/saver_file.h"
#include "saver/saver_state.h"

namespace {

// Finds the first thing that keeps the saver from starting and puts it in one sentence; an empty
// string means no check objected. DiagnoseStartUp chains the checks: the settings in saverState,
// then the picture they name, then the archive, each step running only if the one before found
// nothing. File contents arrive through Prefix, which loads a growing head of the file, and the
// checks pick fields out of those bytes by offset, so a length test has to stay ahead of the reads
// it guards. DiagnoseSettingsFile and DiagnoseDrawWait stand outside that chain and judge the
// settings file on disk, not saverState.
constexpr char kMakeOne[] = "make one with lanterna-picture";
constexpr int kWidth = 640, kHeight = 480;

// Builds the value byte by byte, low byte first, so neither host byte order nor alignment matters:
// 80 02 gives 0x0280, 640. There is no bounds check; callers test the length first.
uint32_t Read16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

// A file read only as far as a check needs it, through the layer's reader
// (a FIFO there must not hold the open): the first bytes, then more on asking.
class Prefix {
public:
    // A failed open is not reported here: the errno is kept, and ReadTo turns it into words or
    // missing() classifies it.
    explicit Prefix(const std::string& path) {
        struct stat info;
        fd_ = PlatformOpenRead(path, &info);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        length_ = info.st_size;
    }
    ~Prefix() {
        if (fd_ >= 0) close(fd_);
    }
    // The object owns the descriptor and closes it in the destructor, so a copy would close it
    // twice.
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;

    // The file's bytes up to `wanted` (or its end); false with the problem.
    bool ReadTo(int64_t wanted, std::string* problem) {
        if (fd_ < 0) return *problem = PlatformReadProblem(error_), false;
        // Capped at the file's length, so asking for more than the file holds is no error; callers
        // must look at bytes().size() to see what they got.
        const size_t upTo = static_cast<size_t>(std::min(wanted, length_));
        if (upTo <= bytes_.size() || atEnd_) return true;
        // Only the part not yet held is read, appended after the old bytes; the descriptor's
        // position carries on from the previous call.
        const size_t had = bytes_.size();
        bytes_.resize(upTo);
        long long read = PlatformReadAll(fd_, bytes_.data() + had, upTo - had);
        if (read < 0) return *problem = PlatformReadProblem(errno), false;
        bytes_.resize(had + static_cast<size_t>(read));
        // A file that ends before its length said (it shrank) ends here.
        if (bytes_.size() < upTo) atEnd_ = true, length_ = static_cast<int64_t>(bytes_.size());
        return true;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // True once no further ReadTo can add bytes. DiagnoseArchive relies on this to end its loop.
    bool whole() const { return atEnd_ || static_cast<int64_t>(bytes_.size()) >= length_; }
    int64_t length() const { return length_; }
    // ENOTDIR counts too: a path that runs through a plain file leads to nothing either. Other
    // failures, such as a refused permission, are not "missing".
    bool missing() const { return fd_ < 0 && (error_ == ENOENT || error_ == ENOTDIR); }

private:
    int fd_ = -1, error_ = 0;
    int64_t length_ = 0;
    bool atEnd_ = false;
    std::vector<uint8_t> bytes_;
};

// What a file that is not a BMP is, from its first bytes; null when unknown.
const char* OtherFormat(const std::vector<uint8_t>& b) {
    // The length is passed explicitly because the TIFF marks contain a zero byte, and the size
    // test comes first so a short file is never read past its end.
    auto starts = [&](const char* magic, size_t n, size_t at = 0) {
        return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
    };
    if (starts("\x89PNG", 4)) return "a PNG picture";
    if (starts("\xFF\xD8\xFF", 3)) return "a JPEG picture";
    if (starts("GIF8", 4)) return "a GIF picture";
    // RIFF is a container shared by several formats, so the kind at byte 8, after the four size
    // bytes, has to match as well.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "a WebP picture";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "a TIFF picture";
    if (starts("<svg", 4) || starts("<?xml", 5)) return "an SVG or other XML file";
    if (starts("MThd", 4)) return "a MIDI file";
    if (starts(DAR_MAGIC, 5)) return "a DAR archive";
    return nullptr;
}

const char* Compression(uint32_t code) {
    switch (code) {
    case 1:
        return "RLE8";
    case 2:
        return "RLE4";
    case 3:
        return "BITFIELDS";
    case 4:
        return "JPEG";
    case 5:
        return "PNG";
    default:
        return nullptr;
    }
}

std::string Size(int32_t width, int32_t height, uint32_t bits) {
    return std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(bits) +
           (bits == 1 ? " bit a pixel" : " bits a pixel");
}

// The file on disk for one of the saver's own paths (CP932, '\'), by the
// layer's rules; "" when it leads nowhere.
std::string OnDisk(const char* systemPath) {
    std::string onDisk;
    DWORD error = 0;
    // The empty string doubles as "not found", which lets callers test the result with empty().
    if (!PlatformPathOnDisk(systemPath, false, &onDisk, &error)) return "";
    // Named in full, so the user finds it from any folder.
    char* full = realpath(onDisk.c_str(), nullptr);
    // realpath allocates the result because it was given no buffer, so it must be freed here. On
    // failure it returns null, the unresolved path stays, and free(nullptr) does nothing.
    if (full) onDisk = full;
    std::free(full);
    return onDisk;
}

std::string Shown(const char* systemPath) {
    std::string shown = TextCp932ToUtf8Shown(systemPath);
    // The swap must follow the conversion: in CP932 the byte 0x5C can be the second half of a
    // two-byte character, while in UTF-8 it is only ever a backslash.
    for (char& c : shown)
        if (c == '\\') c = '/';
    return shown;
}

}  // namespace

// The tests run from the coarsest to the finest: file kind, compression, depth, orientation, size,
// colour table, length. Each message can therefore take the earlier points for granted.
std::string DiagnosePicture(const std::string& path) {
    // Only the headers are read: the pixels are checked by the file's length,
    // and a picture given on the command line may be any size.
    Prefix file(path);
    std::string problem;
    if (!file.ReadTo(4096, &problem))
        return path + ": " + problem + "; choose a picture with lanterna c, or give one with --picture FILE";
    const std::vector<uint8_t>& b = file.bytes();
    const int64_t length = file.length();
    // 54 bytes are the 14-byte file header plus a 40-byte info header; past this test the fixed
    // offsets up to byte 53 can be read freely.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        const char* other = OtherFormat(b);
        // A recognised format wins over the length, so a tiny GIF is called a GIF and not a short
        // BMP.
        std::string what = other           ? std::string("is ") + other + ", not a BMP"
                           : b.size() < 54 ? "is " + std::to_string(b.size()) + " bytes long, too short for a BMP"
                                           : std::string("is not a BMP picture");
        return path + " " + what + ": the saver shows 640 x 480 8-bit BMPs; " +
               "convert it with lanterna-picture, or run lanterna --picture " + path;
    }
    const int32_t width = static_cast<int32_t>(Read32(&b[18])), height = static_cast<int32_t>(Read32(&b[22]));
    const uint32_t bits = Read16(&b[28]), compression = Read32(&b[30]);
    // Compression is judged only at 8 bits; a picture of another depth falls through to the depth
    // message, whatever its compression.
    if (bits == 8 && compression != 0) {
        const char* kind = Compression(compression);
        std::string named = kind ? std::string(kind) : "kind " + std::to_string(compression);
        std::string how = compression <= 2 ? "RLE-compressed (" + named + ")" : "compressed (" + named + ")";
        return path + " is " + how + ": the saver reads only uncompressed 8-bit BMPs; " + kMakeOne;
    }
    if (bits != 8)
        return path + " is " + Size(width, height, bits) + ": the saver shows 640 x 480 8-bit pictures; " + kMakeOne;
    // The size is compared by the low 16 bits, the sign by all 32. A height of -480 has the low
    // half 65056, which is not 480, so top-down files would otherwise land in the plain size
    // message below.
    if ((Read16(&b[18]) != kWidth || Read16(&b[22]) != kHeight) && width == kWidth && height == -kHeight)
        return path + " is stored top down (height -480): the saver reads bottom-up BMPs only; " + kMakeOne;
    if (Read16(&b[18]) != kWidth || Read16(&b[22]) != kHeight)
        return path + " is " + Size(width, height, bits) + ": the saver shows 640 x 480 8-bit pictures; " + kMakeOne;
    int count = static_cast<int>(Read16(&b[46]));
    // A count of 0 means the full table in a BMP, and larger counts are held to 256. With 256
    // colours the pixels start at 54 + 4 * 256 = 1078; with 16, at 118.
    if (count == 0 || count > 256) count = 256;
    const uint32_t infoSize = Read32(&b[14]);
    int64_t pixels = 54 + 4 * static_cast<int64_t>(count);
    // With a longer info header the pixel start is taken from the file header instead. At least
    // one 4-byte colour must fit between: for a 108-byte header, a start at 122 leaves none and is
    // refused, while 126 leaves one.
    if (infoSize > 40) {
        pixels = Read32(&b[10]);
        if ((pixels - 14 - static_cast<int64_t>(infoSize)) / 4 < 1)
            return path + " has no room for its colours before its pixels (they start at byte " +
                   std::to_string(pixels) + "): " + kMakeOne;
    }
    // 640 is a multiple of four, so rows carry no padding and the pixels take 307200 bytes. With
    // the start at 1078 the file must hold at least 308278; extra bytes at the end are accepted.
    const int64_t need = pixels + static_cast<int64_t>(kWidth) * kHeight;
    if (need > length)
        return path + " ends at byte " + std::to_string(length) + ", before its last pixel (byte " +
               std::to_string(need) + "): the file is cut short; " + kMakeOne + " again";
    return "";
}

// Works on bytes alone, so `b` may be just the head of a file. `cutShort` (may be null) tells the
// caller that the fault could come from the missing rest, in which case the returned line is
// provisional.
std::string DiagnoseArchiveBytes(const std::string& name, const std::vector<uint8_t>& b, bool* cutShort) {
    if (cutShort) *cutShort = false;
    const std::string fix =
        "delete it and the next start copies the shipped one, or make one with lanterna-dar build";
    // Has the right mark but not the whole 12-byte header. Together with the next test this makes
    // the reads at bytes 5 to 11 valid.
    if (b.size() >= 5 && std::memcmp(b.data(), DAR_MAGIC, 5) == 0 && b.size() < 12)
        return name + " is " + std::to_string(b.size()) + " bytes long, too short for a DAR archive: " + fix;
    if (b.size() < 5 || std::memcmp(b.data(), DAR_MAGIC, 5) != 0) {
        const char* other = OtherFormat(b);
        std::string what = b.size() < 5 ? std::to_string(b.size()) + " bytes long"
                           : other      ? std::string(other)
                                        : "something else";
        return name + " is not a DAR archive (it is " + what + "; an archive starts with \"DAR:8\"): " + fix;
    }
    const int version = b[5];
    const uint32_t count = Read16(&b[6]);
    if (version > 1)
        return name + " is a DAR archive of version " + std::to_string(version) +
               ", and this saver reads versions 0 and 1: " + fix;
    if (count == 0) return name + " holds no records: " + fix;
    if (Read32(&b[8]) != 4)
        return name + " does not have its colours where a DAR archive keeps them (colour offset " +
               std::to_string(Read32(&b[8])) + ", not 4): " + fix;
    size_t offset = DAR_RECORDS_OFFSET;
    const uint32_t needed = 2;
    // Stops after the two records the saver needs; damage in later ones goes unmentioned. Each
    // record's place is known only from the one before, through record.next, so they have to be
    // walked in order.
    for (uint32_t k = 0; k < count && k < needed; k++) {
        DarRecord record;
        DarFault fault = PatReadDARRecord(b.data(), b.size(), version, offset, &record);
        // Only these two faults mean that data lies beyond the end of `b`; for the others more
        // bytes would not change the verdict.
        if (cutShort && (fault == DarHeaderOutside || fault == DarRowsOutside)) *cutShort = true;
        if (fault != DarSound) {
            // A negative faultRow means the fault belongs to no particular row, so none is named.
            std::string where = record.faultRow >= 0 ? " (stored row " + std::to_string(record.faultRow) + ")" : "";
            return name + ": record " + std::to_string(k) + " is damaged: " + PatDARFaultText(fault) + where + ": " +
                   fix;
        }
        if (k == 1 && (record.width != kWidth || record.height != kHeight || record.transparent != -1))
            return name + ": record 1, the sky behind the picture, is " + std::to_string(record.width) + " x " +
                   std::to_string(record.height) + (record.transparent != -1 ? " with a transparent colour" : "") +
                   ": the saver needs 640 x 480 without transparency; " + fix;
        offset = record.next;
    }
    // Tested after the loop, so damage in record 0 is reported ahead of the missing sky. Zero was
    // turned away earlier, which leaves a count of 1 here and makes the singular "record" right.
    if (count < needed)
        return name + " holds " + std::to_string(count) +
               " record: the saver needs two, the snowflake (record 0) and the 640 x 480 sky (record 1); " + fix;
    return "";
}

std::string DiagnoseArchive(const std::string& path) {
    // The two records the saver needs, not the rest: read on while a record
    // runs past what was read and the file goes on.
    Prefix file(path);
    std::string problem, line;
    int64_t wanted = DAR_RECORDS_OFFSET + 64 * 1024;
    // Each round doubles the head and checks it again from the first byte. It ends because ReadTo
    // stops at the file's length: by then whole() is true and the line stands even if cutShort is
    // set.
    for (;; wanted *= 2) {
        if (!file.ReadTo(wanted, &problem)) return path + ": " + problem;
        bool cutShort = false;
        line = DiagnoseArchiveBytes(path, file.bytes(), &cutShort);
        if (!cutShort || file.whole()) return line;
    }
}

std::string DiagnoseSettings(const SaverSettings& s, const std::string& settingsFile) {
    // Values are widened to 64 bits so that a large unsigned 32-bit wait stays large and is shown
    // as it is, instead of turning negative.
    struct Range {
        const char* what;
        int64_t value;
        const char* option;
    } ranges[] = {
        {"snow amount", s.snowAmount, "--snow"},
        {"falling speed", s.fallSpeed, "--speed"},
        {"accumulation", s.accumulation, "--accumulation"},
        {"drawing wait", static_cast<int64_t>(s.drawWait), "--wait"},
    };
    // Both ends of the range are allowed, and the first setting outside it, in table order, is the
    // one reported.
    for (const Range& r : ranges)
        if (r.value < kSettingsSliderMin || r.value > kSettingsSliderMax)
            return settingsFile + " sets the " + r.what + " to " + std::to_string(r.value) +
                   ", outside 0-100: save the settings again with lanterna c (or delete the file), or give " +
                   r.option + " N";
    if (s.picturePath[0] == '\0')
        return settingsFile + " names no picture: choose one with lanterna c, or give --picture FILE";
    return "";
}

namespace {

// The settings file's problem from its first bytes (the saver reads no more);
// "" when the saver takes it.
std::string SettingsFileProblem(const std::string& path, const std::vector<uint8_t>& b) {
    const std::string fix = "; save the settings again with lanterna c";
    // The size test must come first: it guarantees that the version field read below lies inside
    // `b`.
    if (b.size() < static_cast<size_t>(kSettingsFileSize))
        return path + " is " + std::to_string(b.size()) + " bytes, not " + std::to_string(kSettingsFileSize) +
               ": the saver passes it over and runs with the defaults" + fix;
    // The file is the header followed by the SaverSettings structure as laid out in memory, so
    // changing that structure's layout moves the offsets used here and in DiagnoseDrawWait.
    const uint8_t* version = &b[kSettingsHeaderSize + offsetof(SaverSettings, formatVersion)];
    if (std::memcmp(version, kSettingsFormatVersion, sizeof kSettingsFormatVersion) != 0) {
        std::string shown;
        // Bytes outside printable ASCII become '?', keeping the message to one readable line: 30
        // 38 00 31 shows as "08?1".
        for (size_t i = 0; i < 4; i++) shown += (version[i] >= 0x20 && version[i] < 0x7F) ? (char)version[i] : '?';
        return path + " has format version \"" + shown + "\", not \"0801\": the saver passes it over and runs " +
               "with the defaults" + fix;
    }
    return "";
}

}  // namespace

std::string DiagnoseSettingsFile(const std::string& path) {
    Prefix file(path);
    std::string problem;
    // No settings file is no problem. This has to precede ReadTo, which would report the failed
    // open as an error.
    if (file.missing()) return "";
    if (!file.ReadTo(kSettingsFileSize, &problem))
        return path + ": " + problem + "; the saver runs with the default settings";
    return SettingsFileProblem(path, file.bytes());
}

std::string DiagnoseDrawWait(const std::string& path) {
    Prefix file(path);
    std::string problem;
    // Says nothing when the file cannot be read or is passed over, since its wait is not used
    // then; DiagnoseSettingsFile has the words for those cases.
    if (!file.ReadTo(kSettingsFileSize, &problem) || !SettingsFileProblem(path, file.bytes()).empty()) return "";
    const std::vector<uint8_t>& b = file.bytes();
    uint32_t wait = Read32(&b[kSettingsHeaderSize + offsetof(SaverSettings, drawWait)]);
    // The comparison is unsigned, so a stored -1 reads as 4294967295 and is caught by the upper
    // limit alone.
    if (wait <= static_cast<uint32_t>(kSettingsSliderMax)) return "";
    return path + " sets the drawing wait to " + std::to_string(wait) + " ms, outside 0-100: this run waits " +
           std::to_string(kSettingsSliderMax) + " ms; save the settings again with lanterna c, or give --wait N";
}

std::string DiagnoseStartUp(void) {
    // Reads the shared settings as they stand, so they must be loaded, with any command-line
    // changes applied, before this is called.
    const SaverSettings& s = saverState.settings;
    std::string settingsFile = PlatformWindowsDirectoryOnDisk() + "/Lanterna.ini";
    std::string line = DiagnoseSettings(s, settingsFile);
    if (!line.empty()) return line;

    std::string picture = OnDisk(s.picturePath);
    if (picture.empty())
        return Shown(s.picturePath) +
               ": no such file (the picture the settings name); choose one with lanterna c, "
               "or give --picture FILE";
    line = DiagnosePicture(picture);
    if (!line.empty()) return line;

    // The saver rewrites the colours of the archive in the current folder or
    // else the Windows directory, then registers the one the layer finds by
    // its bare name (which may also be the program's folder's).
    std::string windows = PlatformWindowsDirectoryOnDisk();
    char windowsCp932[256];
    // The ".\" prefix ties the lookup to the current folder; the bare name further down lets the
    // layer search wider.
    std::string rewritten = OnDisk(".\\Lanterna.dar");
    // OnDisk takes CP932 system paths, so the directory is fetched again in that form; `windows`
    // is the on-disk spelling and serves the message only.
    if (rewritten.empty() && SaverWindowsDirectory(windowsCp932, sizeof windowsCp932))
        rewritten = OnDisk((std::string(windowsCp932) + "\\Lanterna.dar").c_str());
    if (rewritten.empty())
        return "LANTERNA.DAR is neither in the current folder nor in the Windows directory (" + windows +
               "): the first run copies the shipped one there; reinstall lanterna, or copy LANTERNA.DAR into " +
               windows;
    std::string registered = OnDisk("LANTERNA.DAR");
    // The archive found by bare name is the one checked, even if it is not the one rewritten; the
    // latter steps in only when that lookup finds nothing.
    return DiagnoseArchive(registered.empty() ? rewritten : registered);
}

// lanterna-dar: look into DAR archives, take pictures out of them and make
// new ones from 8-bit BMP pictures.
//
//   lanterna-dar list FILE
//   lanterna-dar extract FILE N OUT.bmp
//   lanterna-dar build OUT.dar IN.bmp[:t=INDEX][:hot=X,Y] ...
//
// The archive is read by the pattern store's own reader and written with its
// own encoder, so what this tool accepts and makes is what the saver draws.
// A BMP input is a palette picture: 8 bits per pixel (uncompressed or RLE8)
// or 4 or 1, bottom-up or top-down, with an info header of 40 bytes or more
// (the colour table follows the header, the pixels start where the file
// header says). Extracted pictures are always uncompressed 8-bit. Every failure is one line on
// standard error and exit status 1; an output file is written beside its
// final name and renamed into place only when it is complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "pattern/pattern.h"
#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_number.h"
#include "platform/kernel/kernel_replace.h"

namespace {

struct Failure {
    std::string text;
};

// A raw image block: bitmap header, colour table, then the pixels.
constexpr size_t kRawPixels = 40 + 1024;
size_t Stride(int width) { return static_cast<size_t>(width + 3) & ~size_t{3}; }

[[noreturn]] void Fail(const std::string& text) { throw Failure{text}; }

int ReadU16(const uint8_t* p) { return p[0] | p[1] << 8; }
int32_t ReadS32(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
uint32_t ReadU32(const uint8_t* p) { return static_cast<uint32_t>(ReadS32(p)); }
void PutU16(std::vector<uint8_t>& out, int v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8 & 0xFF);
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// More than any archive or picture this tool makes sense of; a reader that
// takes whatever comes (a device, a FIFO) must stop somewhere.
constexpr int64_t kLargestInput = int64_t{1} << 30;

// A whole plain file. Anything else is refused before it is read: a FIFO
// would block the open, a device would never end.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    int error = 0;
    if (PlatformReadFile(path, &bytes, &error, static_cast<size_t>(kLargestInput))) return bytes;
    if (error == EFBIG)
        Fail(path + ": more than the " + std::to_string(kLargestInput) +
             " bytes of any archive or picture this tool reads");
    Fail(path + ": " + PlatformReadProblem(error));
}

// Replaces `path` in one step, so it is either the old file or the whole new one.
void WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    int error = 0;
    PlatformReplaceResult result = PlatformReplaceFile(path, bytes.data(), bytes.size(), &error);
    if (result != PlatformReplaced) Fail(PlatformReplaceText(path, result, error));
}

int ParseInt(const std::string& text, long low, long high, const std::string& what) {
    int64_t value = 0;
    if (NumberParseWhole(text, low, high, &value) != NumberProblem::None)
        Fail(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not '" + text + "'");
    return static_cast<int>(value);
}

// ---- archives ----

struct Archive {
    std::string path;
    std::vector<uint8_t> bytes;
    int version = 0;
    int count = 0;
    std::vector<DarRecord> records;  // the sound records, in order
    std::string fault;               // why the walk stopped before `count`, if it did
};

// Reads an archive through the store's reader; refuses what it would refuse.
Archive ReadArchive(const std::string& path) {
    Archive a;
    a.path = path;
    a.bytes = ReadFile(path);
    const uint8_t* p = a.bytes.data();
    if (a.bytes.size() < 8 || std::memcmp(p, DAR_MAGIC, 5) != 0) Fail(path + ": not a DAR archive (no \"DAR:8\")");
    a.version = p[5];
    a.count = ReadU16(p + 6);
    if (a.version > 1) Fail(path + ": DAR version " + std::to_string(a.version) + " is unknown (0 and 1 are known)");
    if (a.count > 0 && a.bytes.size() < DAR_RECORDS_OFFSET)
        Fail(path + ": the palette runs past the end of the archive");
    if (a.count > 0 && ReadU32(p + 8) != 4)
        Fail(path + ": the palette is said to lie " + std::to_string(ReadU32(p + 8)) + " bytes on (4 expected)");
    size_t offset = DAR_RECORDS_OFFSET;
    for (int k = 0; k < a.count; k++) {
        DarRecord record;
        DarFault fault = PatReadDARRecord(p, a.bytes.size(), a.version, offset, &record);
        if (fault != DarSound) {
            a.fault = "record " + std::to_string(k) + " at offset " + std::to_string(offset) + ": " +
                      PatDARFaultText(fault);
            if (record.faultRow >= 0) a.fault += " (stored row " + std::to_string(record.faultRow) + ")";
            break;
        }
        a.records.push_back(record);
        offset = record.next;
    }
    return a;
}

int List(const std::string& path) {
    Archive a = ReadArchive(path);
    std::printf("version %d\nrecords %d\n", a.version, a.count);
    for (size_t k = 0; k < a.records.size(); k++) {
        const DarRecord& r = a.records[k];
        std::printf("record %zu: width %d, height %d, pitch %d, transparent %d, hot spot (%d, %d), drawn rows %d\n",
                    k, r.width, r.height, r.pitch, r.transparent, r.hotX, r.hotY, r.drawHeight);
    }
    std::fflush(stdout);
    if (!a.fault.empty()) Fail(path + ": " + a.fault);
    return 0;
}

// ---- BMP pictures ----

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> colours;  // 1024 bytes: blue, green, red, 0
    std::vector<uint8_t> rows;     // bottom row first, rows of Stride(width) bytes
};

// Expands 1-, 4- and 8-bit rows of `stride` bytes into one byte per pixel.
void UnpackRow(const uint8_t* from, int bits, int width, uint8_t* to) {
    for (int x = 0; x < width; x++) {
        if (bits == 8)
            to[x] = from[x];
        else if (bits == 4)
            to[x] = x % 2 ? from[x / 2] & 0x0F : from[x / 2] >> 4;
        else
            to[x] = from[x / 8] >> (7 - x % 8) & 1;
    }
}

// BI_RLE8: pairs (count, index), or 0 and an escape: 0 end of row, 1 end of
// picture, 2 a move right and up, 3 or more that many literal indices padded
// to an even length. Pixels the stream never sets stay 0; those it paints
// past the end of a row (encoders pad rows to an even count) are dropped.
void DecodeRle8(const std::string& path, const uint8_t* data, size_t size, Picture& picture) {
    size_t stride = Stride(picture.width), at = 0;
    int x = 0, row = 0;
    auto put = [&](uint8_t index) {
        if (x < picture.width && row < picture.height) picture.rows[row * stride + x] = index;
        x++;
    };
    while (true) {
        if (size - at < 2) Fail(path + ": RLE8 data ends before the end-of-picture mark");
        int count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; i++) put(static_cast<uint8_t>(value));
        } else if (value == 0) {
            x = 0, row++;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (size - at < 2) Fail(path + ": RLE8 data ends inside a move");
            x += data[at], row += data[at + 1];
            at += 2;
        } else {
            if (size - at < static_cast<size_t>(value + (value & 1)))
                Fail(path + ": RLE8 data ends inside literal pixels");
            for (int i = 0; i < value; i++) put(data[at + i]);
            at += value + (value & 1);
        }
    }
}

// 8-bit pictures, uncompressed or BI_RLE8, and the 1- and 4-bit palette
// pictures that image programs write when few colours are used.
Picture ReadBmp(const std::string& path) {
    std::vector<uint8_t> f = ReadFile(path);
    const uint8_t* p = f.data();
    if (f.size() < 14 + 40 || p[0] != 'B' || p[1] != 'M') Fail(path + ": not a BMP picture");
    uint32_t pixelsAt = ReadU32(p + 10);
    uint32_t infoSize = ReadU32(p + 14);
    if (infoSize < 40) Fail(path + ": BMP info header of " + std::to_string(infoSize) + " bytes (40 or more needed)");
    if (infoSize > f.size() - 14) Fail(path + ": BMP info header runs past the end of the file");
    int32_t width = ReadS32(p + 18), height = ReadS32(p + 22);
    int bits = ReadU16(p + 28);
    uint32_t compression = ReadU32(p + 30), used = ReadU32(p + 46);
    if (bits != 8 && bits != 4 && bits != 1)
        Fail(path + ": " + std::to_string(bits) + " bits per pixel (a palette picture of 8 bits, or 4 or 1, needed)");
    bool rle = compression == 1 && bits == 8;
    if (compression != 0 && !rle)
        Fail(path + ": compression " + std::to_string(compression) + " (uncompressed or RLE8 needed)");
    if (width <= 0 || width > INT16_MAX) Fail(path + ": width " + std::to_string(width) + " (1 to 32767 allowed)");
    if (height == 0 || height < -INT16_MAX || height > INT16_MAX)
        Fail(path + ": height " + std::to_string(height) + " (1 to 32767 rows allowed)");
    if (rle && height < 0) Fail(path + ": a top-down RLE8 picture is not a valid BMP");
    uint32_t most = 1u << bits;
    if (used > most)
        Fail(path + ": " + std::to_string(used) + " colours used (at most " + std::to_string(most) + ")");
    uint32_t colours = used ? used : most;
    if (14 + infoSize + colours * 4 > f.size()) Fail(path + ": colour table runs past the end of the file");
    if (pixelsAt > f.size()) Fail(path + ": pixels start past the end of the file");
    bool topDown = height < 0;
    Picture picture;
    picture.width = width;
    picture.height = topDown ? -height : height;
    picture.colours.assign(1024, 0);
    for (uint32_t i = 0; i < colours; i++) std::memcpy(&picture.colours[i * 4], p + 14 + infoSize + i * 4, 3);
    size_t stride = Stride(width);
    picture.rows.assign(stride * picture.height, 0);
    if (rle) {
        DecodeRle8(path, p + pixelsAt, f.size() - pixelsAt, picture);
        return picture;
    }
    size_t fileStride = (static_cast<size_t>(bits) * width + 31) / 32 * 4;
    if (f.size() - pixelsAt < fileStride * picture.height) Fail(path + ": pixels run past the end of the file");
    for (int row = 0; row < picture.height; row++) {
        int from = topDown ? picture.height - 1 - row : row;
        UnpackRow(p + pixelsAt + from * fileStride, bits, width, &picture.rows[row * stride]);
    }
    return picture;
}

std::vector<uint8_t> BmpBytes(const Picture& picture) {
    size_t stride = Stride(picture.width);
    uint32_t pixelsAt = 14 + 40 + 1024;
    uint32_t imageSize = static_cast<uint32_t>(stride * picture.height);
    std::vector<uint8_t> out;
    out.reserve(pixelsAt + imageSize);
    PutU16(out, 'B' | 'M' << 8);
    PutU32(out, pixelsAt + imageSize);
    PutU32(out, 0);
    PutU32(out, pixelsAt);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(picture.width));
    PutU32(out, static_cast<uint32_t>(picture.height));
    PutU16(out, 1);
    PutU16(out, 8);
    PutU32(out, 0);  // uncompressed
    PutU32(out, imageSize);
    PutU32(out, 2835);  // 72 dots per inch
    PutU32(out, 2835);
    PutU32(out, 256);
    PutU32(out, 0);
    out.insert(out.end(), picture.colours.begin(), picture.colours.end());
    out.insert(out.end(), picture.rows.begin(), picture.rows.end());
    return out;
}

int Extract(const std::string& path, const std::string& number, const std::string& out) {
    if (PlatformSameFile(path, out)) Fail(out + " is the archive itself: name another BMP to extract into");
    Archive a = ReadArchive(path);
    int n = ParseInt(number, 0, 65535, "the record number");
    if (n >= static_cast<int>(a.records.size())) {
        if (n < a.count) Fail(path + ": " + a.fault);
        Fail(path + ": no record " + std::to_string(n) + " (the archive holds " + std::to_string(a.count) + ")");
    }
    // Decode through the store: register the archive, let it make the raw image.
    PatResetStore();
    if (PatEntryDARMemorySized(0, n + 1, ArchiveResource, a.bytes.data(), a.bytes.size()) != n + 1)
        Fail(path + ": the pattern store refused the archive");
    Pattern* slot = &patternTable.slots[n];
    slot->drawHeight = slot->height;  // every stored row, drawn or not
    if (!PatMakeRaw(n)) Fail(path + ": out of memory decoding record " + std::to_string(n));
    Picture picture;
    picture.width = slot->width;
    picture.height = slot->height;
    picture.colours.assign(a.bytes.begin() + DAR_PALETTE_OFFSET, a.bytes.begin() + DAR_RECORDS_OFFSET);
    picture.rows.assign(slot->raw, slot->raw + static_cast<size_t>(Stride(slot->width)) * slot->height);
    PatResetStore();
    WriteFileWhole(out, BmpBytes(picture));
    return 0;
}

// ---- building ----

struct Input {
    std::string path;
    int transparent = -1;
    int hotX = 0, hotY = 0;
};

// IN.bmp[:t=INDEX][:hot=X,Y], the options in either order.
Input ParseInput(const std::string& argument) {
    Input input;
    std::string rest = argument;
    bool seenT = false, seenHot = false;
    for (;;) {
        size_t colon = rest.rfind(':');
        if (colon == std::string::npos) break;
        std::string option = rest.substr(colon + 1);
        if (option.rfind("t=", 0) == 0 && !seenT) {
            input.transparent = ParseInt(option.substr(2), 0, 255, argument + ": the transparent index");
            seenT = true;
        } else if (option.rfind("hot=", 0) == 0 && !seenHot) {
            size_t comma = option.find(',');
            if (comma == std::string::npos) Fail(argument + ": the hot spot is written hot=X,Y");
            input.hotX = ParseInt(option.substr(4, comma - 4), INT16_MIN, INT16_MAX,
                                  argument + ": the hot spot column");
            input.hotY = ParseInt(option.substr(comma + 1), INT16_MIN, INT16_MAX, argument + ": the hot spot row");
            seenHot = true;
        } else {
            break;
        }
        rest.resize(colon);
    }
    if (rest.empty()) Fail(argument + ": no picture named");
    input.path = rest;
    return input;
}

// One version 1 record (L = 14), its rows encoded by the store's PatBuildDAR.
void AppendRecord(std::vector<uint8_t>& out, const Input& input, const Picture& picture) {
    std::vector<uint8_t> raw(kRawPixels + picture.rows.size(), 0);
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = picture.width;
    header.biHeight = picture.height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    std::memcpy(raw.data(), &header, sizeof header);
    std::memcpy(raw.data() + 40, picture.colours.data(), 1024);
    std::memcpy(raw.data() + kRawPixels, picture.rows.data(), picture.rows.size());
    Pattern slot = {};
    slot.header = raw.data();
    slot.raw = raw.data() + kRawPixels;
    slot.width = static_cast<int16_t>(picture.width);
    slot.height = slot.drawHeight = static_cast<int16_t>(picture.height);
    slot.transparent = input.transparent;
    if (!PatBuildDAR(&slot)) Fail(input.path + ": out of memory encoding the picture");
    std::vector<uint8_t> rows(slot.image, slot.image + static_cast<size_t>(slot.pitch) * picture.height);
    PatFreeFile(slot.image);
    if (slot.pitch > 0xFFFF)
        Fail(input.path + ": its rows need " + std::to_string(slot.pitch) +
             " bytes, more than a DAR pitch holds (65535)");
    PutU16(out, 14);
    PutU16(out, picture.width);
    PutU16(out, picture.height);
    PutU16(out, slot.pitch);
    PutU16(out, input.transparent & 0xFFFF);
    PutU16(out, input.hotX & 0xFFFF);
    PutU16(out, input.hotY & 0xFFFF);
    PutU16(out, picture.height);
    out.insert(out.end(), rows.begin(), rows.end());
}

int Build(const std::string& out, const std::vector<std::string>& arguments) {
    if (arguments.size() > 0xFFFF) Fail("at most 65535 pictures go into one archive");
    std::vector<Input> inputs;
    for (const std::string& argument : arguments) {
        inputs.push_back(ParseInput(argument));
        if (PlatformSameFile(out, inputs.back().path))
            Fail(out + " is also its input " + inputs.back().path + ": name another archive to build");
    }
    std::vector<uint8_t> archive(DAR_MAGIC, DAR_MAGIC + 5);
    archive.push_back(1);
    PutU16(archive, static_cast<int>(inputs.size()));
    PutU32(archive, 4);
    for (size_t k = 0; k < inputs.size(); k++) {
        Picture picture = ReadBmp(inputs[k].path);
        if (k == 0) archive.insert(archive.end(), picture.colours.begin(), picture.colours.end());
        AppendRecord(archive, inputs[k], picture);
    }
    WriteFileWhole(out, archive);
    return 0;
}

const char kUsage[] =
    "usage: lanterna-dar list FILE | extract FILE N OUT.bmp | build OUT.dar IN.bmp[:t=INDEX][:hot=X,Y] ...";

const char kHelp[] =
    "usage: lanterna-dar list FILE\n"
    "       lanterna-dar extract FILE N OUT.bmp\n"
    "       lanterna-dar build OUT.dar IN.bmp[:t=INDEX][:hot=X,Y] ...\n"
    "  list     the version, the record count and one line per record\n"
    "  extract  record N as an 8-bit BMP with the archive's colours\n"
    "  build    one record per palette BMP (1, 4 or 8 bits); :t=INDEX makes a colour\n"
    "           transparent, :hot=X,Y sets the hot spot; colours from the first picture\n"
    "  --help, -h  this text;  --version  the program's version\n"
    "The saver takes its snowflake from record 0 and the night sky behind the picture\n"
    "from record 1 (640 x 480, no transparent colour) of LANTERNA.DAR in its\n"
    "Windows directory, here %s\n"
    "($LANTERNA_WINDIR, else $XDG_DATA_HOME/lanterna, else ~/.local/share/lanterna).\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf(kHelp, PlatformWindowsDirectoryOnDisk().c_str());
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("lanterna-dar %s\n", LANTERNA_VERSION);
        return 0;
    }
    try {
        if (args.size() == 2 && args[0] == "list") return List(args[1]);
        if (args.size() == 4 && args[0] == "extract") return Extract(args[1], args[2], args[3]);
        if (args.size() >= 3 && args[0] == "build")
            return Build(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        std::fprintf(stderr, "lanterna-dar: %s (see lanterna-dar --help)\n", kUsage);
        return 2;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "lanterna-dar: %s\n", failure.text.c_str());
        return 1;
    }
}

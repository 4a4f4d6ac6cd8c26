// lanterna-dar as people run it: build, list and extract give back every
// picture, and bad input is one line on standard error, status 1, and no
// output file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "support/saver_fixture.h"

namespace {

// Drives the built lanterna-dar through the shell in a temporary folder and judges it by exit
// status, captured output and the files it leaves. Fixture pictures start as BmpFields, become
// bytes in WriteBmp, pass through build and extract, and return through ReadExtracted for
// comparison with the pixels they began as. The failure tests instead compare a Listing of the
// folder taken before a run with one taken after it. Runs share nothing but the folder's files, so
// RunTool must remove its own capture files before it returns, or the two listings would differ.
struct Result {
    // The exit code, or -1 if the shell did not exit normally. A run that timeout ends arrives as
    // 124, which matches none of the statuses the tests expect.
    int status;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFixtureFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The arguments go into the command unquoted, so the shell splits them and may even see operators:
// BuildIsTheSameWhateverTheHeapHeld passes two commands joined by &&. The redirections then bind
// to the last command alone, and timeout to the first. Running inside the folder lets the cases
// use bare file names, which is also how the tool's messages repeat them.
Result RunTool(const TemporaryFolder& folder, const std::string& arguments) {
    // Bounded in time: a read that blocks (a FIFO) fails the case instead of the suite.
    std::string command = "cd '" + folder.path() + "' && timeout 20 '" LANTERNA_BINARY_DIR "/bin/lanterna-dar' " +
                          arguments + " >.stdout 2>.stderr";
    int status = std::system(command.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(folder.file(".stdout")),
             Slurp(folder.file(".stderr"))};
    // Listing counts dot files too, so these must be gone before a test takes its next listing.
    std::filesystem::remove(folder.file(".stdout"));
    std::filesystem::remove(folder.file(".stderr"));
    return r;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The files in a folder, to show that nothing half-written stayed behind.
// Each entry of the folder as its name, type and mode, and its bytes' digest.
std::vector<std::string> Listing(const TemporaryFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        // lstat describes a symbolic link itself, so a link replaced by a plain file shows up as a
        // changed mode.
        struct stat info;
        lstat(entry.path().c_str(), &info);
        // Each byte is mixed in by xor and multiply, so order matters as well as content. Anything
        // but a regular file keeps this starting value: opening the FIFO to read it would block.
        uint64_t digest = 1469598103934665603ull;
        if (S_ISREG(info.st_mode))
            for (uint8_t b : ReadFixtureFile(entry.path().string())) digest = (digest ^ b) * 1099511628211ull;
        names.push_back(entry.path().filename().string() + " " + std::to_string(info.st_mode) + " " +
                        std::to_string(digest));
    }
    // Directory order is unspecified; sorting makes two listings comparable with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Little-endian, low byte first. Put32 builds on it, so a height of -5 is stored as FB FF FF FF.
void Put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8 & 0xFF;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// An 8-bit BMP: info header of `infoSize` bytes, `colours` entries
// (0x00RRGGBB), pixels[y * width + x] with y = 0 the top row.
struct BmpFields {
    int width, height;
    // Colour table indices, one byte each, without the row padding that WriteBmp adds.
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> colours;
    // Stored as a negative height, with the top row first in the file.
    bool topDown = false;
    // WriteBmp puts the colour table right after this many header bytes, so it moves the table and
    // the pixels as well as filling the size field.
    uint32_t infoSize = 40;
    int bits = 8;
    int compression = 0;
    // Only the header field: the table written is as long as `colours`, so the two can be made to
    // disagree.
    uint32_t coloursUsed = 0;
    int gap = 0;  // bytes between the colour table and the pixels
};

std::vector<uint8_t> WriteBmp(const BmpFields& s) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 takes 8, a width of 13 takes 16.
    size_t stride = (s.width + 3) & ~3;
    // 14 bytes of file header come first. For v5.bmp this is 14 + 124 + 4 * 16 + 12 = 214.
    size_t pixelsAt = 14 + s.infoSize + 4 * s.colours.size() + s.gap;
    std::vector<uint8_t> b(pixelsAt + stride * s.height, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, static_cast<uint32_t>(pixelsAt));
    Put32(b, 14, s.infoSize);
    Put32(b, 18, s.width);
    Put32(b, 22, s.topDown ? -s.height : s.height);
    Put16(b, 26, 1);
    Put16(b, 28, s.bits);
    Put32(b, 30, s.compression);
    Put32(b, 46, s.coloursUsed);
    // Written after the header fields on purpose of order: with an infoSize of 12 the table starts
    // at byte 26 and overwrites the fields from there on, bit depth included. A reader has to
    // judge such a file by its header size before it looks at those.
    for (size_t i = 0; i < s.colours.size(); i++) Put32(b, 14 + s.infoSize + 4 * i, s.colours[i]);
    for (int y = 0; y < s.height; y++) {
        // A bottom-up file stores the last row first: with 3 rows, y = 0 goes to stored row 2.
        size_t row = s.topDown ? y : s.height - 1 - y;
        for (int x = 0; x < s.width; x++) b[pixelsAt + row * stride + x] = s.pixels[y * s.width + x];
    }
    return b;
}

// What an extracted BMP holds: its size, colour table and top-first pixels.
struct Extracted {
    int width = 0, height = 0;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> pixels;
};

// Expects a file with a full table of 256 colours, so at least 54 + 1024 = 1078 bytes. The checks
// here are EXPECTs, which record a failure and carry on to the reads below.
Extracted ReadExtracted(const std::string& path) {
    std::vector<uint8_t> b = ReadFixtureFile(path);
    Extracted e;
    auto u32 = [&](size_t at) {
        // The top byte is made unsigned before the shift; as a promoted int, a value of 128 or
        // more would be shifted into the sign bit.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    };
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(u32(14), 40u) << "a 40-byte info header";
    EXPECT_EQ(b[28], 8) << "8 bits per pixel";
    EXPECT_EQ(u32(30), 0u) << "uncompressed";
    e.width = static_cast<int>(u32(18));
    e.height = static_cast<int>(u32(22));
    for (int i = 0; i < 256; i++) e.colours.push_back(u32(54 + 4 * i));
    size_t stride = (e.width + 3) & ~3, at = u32(10);
    // Pixels must end exactly at the end of the file, with no bytes missing or trailing.
    EXPECT_EQ(b.size(), at + stride * e.height);
    // Rows are read from the last stored to the first, which turns the bottom-up file into the
    // top-first order of BmpFields.
    for (int y = 0; y < e.height; y++)
        for (int x = 0; x < e.width; x++) e.pixels.push_back(b[at + (e.height - 1 - y) * stride + x]);
    return e;
}

// Puts a 0 at one pixel in five and i % 23 + seed elsewhere, which is not 0 for the small positive
// seeds used here. Pattern(5, 3, 1) has its zeros at 2, 7 and 12, the middle column, so with t=0
// each row splits into two runs.
std::vector<uint8_t> Pattern(int width, int height, int seed) {
    std::vector<uint8_t> p;
    for (int i = 0; i < width * height; i++)
        p.push_back(static_cast<uint8_t>((i * 7 + seed) % 5 == 0 ? 0 : i % 23 + seed));
    return p;
}

// The mask drops the carry out of the red byte: entry 255 comes to 0x014100FD and is kept as
// 0x4100FD. Entry 1 is 0x410203, stored as the bytes 03 02 41 00.
std::vector<uint32_t> Colours(int n) {
    std::vector<uint32_t> c;
    for (int i = 0; i < n; i++)
        c.push_back(static_cast<uint32_t>(i * 0x010203 + 0x400000) & 0xFFFFFF);  // blue, green, red, 0
    return c;
}

TEST(DarTool, BuildThenListAndExtractGiveEveryPictureBack) {
    TemporaryFolder folder;
    // The expected pitch is that of the longest encoded row: each run takes 4 bytes plus its
    // pixels rounded up to 4. flake.bmp has two runs of 2 pixels a row, so 8 + 8 = 16; sky.bmp has
    // one run of 13, so 4 + 16 = 20; v5.bmp is transparent throughout and needs just one run
    // header, 4.
    struct Input {
        const char* file;
        const char* options;
        BmpFields bmp;
        const char* listed;
    } inputs[] = {
        {"flake.bmp",
         ":t=0:hot=2,1",
         {5, 3, Pattern(5, 3, 1), Colours(256)},
         "record 0: width 5, height 3, pitch 16, transparent 0, hot spot (2, 1), drawn rows 3"},
        {"sky.bmp",
         "",
         {13, 4, Pattern(13, 4, 2), Colours(20), false, 40, 8, 0, 20},
         "record 1: width 13, height 4, pitch 20, transparent -1, hot spot (0, 0), drawn rows 4"},
        {"topdown.bmp",
         ":hot=-3,7:t=9",
         {6, 5, Pattern(6, 5, 3), Colours(256), true},
         "record 2: width 6, height 5, pitch 16, transparent 9, hot spot (-3, 7), drawn rows 5"},
        {"v5.bmp",
         ":t=255",
         {3, 2, {255, 255, 255, 255, 255, 255}, Colours(16), false, 124, 8, 0, 16, 12},
         "record 3: width 3, height 2, pitch 4, transparent 255, hot spot (0, 0), drawn rows 2"},
    };
    std::string arguments = "build out.dar";
    // Records must be listed in the order the pictures stand on the command line, so both strings
    // grow in the same loop.
    std::string expectList = "version 1\nrecords 4\n";
    for (const Input& in : inputs) {
        WriteFixtureFile(folder.file(in.file), WriteBmp(in.bmp));
        arguments += std::string(" ") + in.file + in.options;
        expectList += std::string(in.listed) + "\n";
    }
    Result built = RunTool(folder, arguments);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");

    Result listed = RunTool(folder, "list out.dar");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, expectList);

    // An archive has one colour table, so every record is expected to come back with this one,
    // whatever table its own picture had. The pixel indices are expected unchanged.
    std::vector<uint32_t> palette = Colours(256);  // the first picture's
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(inputs[k].file);
        std::string out = "record" + std::to_string(k) + ".bmp";
        Result extracted = RunTool(folder, "extract out.dar " + std::to_string(k) + " " + out);
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        Extracted e = ReadExtracted(folder.file(out));
        EXPECT_EQ(e.width, inputs[k].bmp.width);
        EXPECT_EQ(e.height, inputs[k].bmp.height);
        EXPECT_EQ(e.colours, palette) << "the archive's colour table";
        const std::vector<uint8_t>& want = inputs[k].bmp.pixels;
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(e.pixels[i], want[i]) << "pixel (" << i % e.width << ", " << i / e.width << ")";
    }
}

// Both programs are needed: convert makes the pictures, compare checks them. The test is skipped,
// not failed, without them.
bool HaveImageMagick() {
    return std::system("command -v convert >/dev/null 2>&1 && command -v compare >/dev/null 2>&1") == 0;
}

TEST(DarTool, PicturesWrittenByImageMagickAreValidInput) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TemporaryFolder folder;
    // Two colours come out at 1 bit, a gradient of 20 as RLE8, -compress none as plain 8-bit.
    struct Case {
        const char* name;
        const char* make;
        const char* options;
    } cases[] = {
        {"two", "convert -size 7x5 xc:red -fill blue -draw 'point 1,1' -type Palette BMP3:two.bmp", ":hot=1,1"},
        {"rle", "convert -size 7x20 gradient:red-blue -type Palette BMP3:rle.bmp", ":t=3"},
        {"plain", "convert -size 9x30 gradient:white-black -type Palette -compress none BMP3:plain.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(("cd '" + folder.path() + "' && " + c.make).c_str()), 0) << c.make;
        std::string name = c.name;
        // One archive for each picture, so that the archive's colour table is the picture's own
        // and compare can expect equal colours. With t=3 the pixels of index 3 also have to come
        // back, or they would count as differing.
        Result built = RunTool(folder, "build " + name + ".dar " + name + ".bmp" + c.options);
        ASSERT_EQ(built.status, 0) << built.err;
        Result extracted = RunTool(folder, "extract " + name + ".dar 0 " + name + "-back.bmp");
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        // compare counts the pixels whose colours differ.
        std::string command = "cd '" + folder.path() + "' && compare -metric AE " + name + ".bmp " + name +
                              "-back.bmp null: 2>&1";
        // compare reports its count on standard error, hence the 2>&1 in the command; null: throws
        // away the difference picture it would otherwise write.
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[128] = {};
        ASSERT_NE(fgets(buffer, sizeof buffer, pipe), nullptr);
        pclose(pipe);
        EXPECT_STREQ(buffer, "0") << "differing pixels";
    }
    // The three pictures differ in size, stored form and colours, and still have to build into one
    // archive.
    Result all = RunTool(folder, "build all.dar two.bmp rle.bmp plain.bmp");
    EXPECT_EQ(all.status, 0) << all.err;
}

TEST(DarTool, BadInputIsOneLineStatusOneAndNoFile) {
    TemporaryFolder folder;
    // Bits, compression and header size are the defaults here, so each change below leaves one
    // reason for refusal.
    BmpFields good{4, 2, Pattern(4, 2, 1), Colours(256)};
    WriteFixtureFile(folder.file("good.bmp"), WriteBmp(good));
    // Each refused picture is the good one with one field the tool does not take.
    struct Unfit {
        const char* file;
        void (*change)(BmpFields*);
    } unfit[] = {
        {"deep.bmp", [](BmpFields* s) { s->bits = 24; }},
        {"rle4.bmp", [](BmpFields* s) { s->compression = 2; }},
        {"core.bmp", [](BmpFields* s) { s->infoSize = 12; }},
        {"many.bmp", [](BmpFields* s) { s->coloursUsed = 300; }},
    };
    for (const Unfit& u : unfit) {
        BmpFields fields = good;
        u.change(&fields);
        WriteFixtureFile(folder.file(u.file), WriteBmp(fields));
    }
    std::vector<uint8_t> cut = WriteBmp(good);
    // The header still declares the full size: 1078 + 2 * 4 = 1086 bytes, of which 1085 remain.
    cut.resize(cut.size() - 1);
    WriteFixtureFile(folder.file("cut.bmp"), cut);
    WriteFixtureFile(folder.file("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
    // The picture is given twice to get two records, so that damage at the end of the archive
    // leaves record 0 whole.
    ASSERT_EQ(RunTool(folder, "build good.dar good.bmp good.bmp").status, 0);
    std::vector<uint8_t> archive = ReadFixtureFile(folder.file("good.dar"));
    // And each refused archive is the good one cut short or with one byte changed.
    struct Damaged {
        const char* file;
        void (*change)(std::vector<uint8_t>*);
    } damaged[] = {
        {"lying.dar", [](std::vector<uint8_t>* a) { a->erase(a->end() - 3, a->end()); }},
        {"future.dar", [](std::vector<uint8_t>* a) { (*a)[5] = 2; }},  // the version
        {"far.dar", [](std::vector<uint8_t>* a) { (*a)[9] = 1; }},     // the distance to the palette
    };
    for (const Damaged& d : damaged) {
        std::vector<uint8_t> bytes = archive;
        d.change(&bytes);
        WriteFixtureFile(folder.file(d.file), bytes);
    }
    WriteFixtureFile(folder.file("keep.dar"), {'o', 'l', 'd'});
    WriteFixtureFile(folder.file("readonly.dar"), {'o', 'l', 'd'});
    // Renaming a new file over this one would need write access to the folder alone, so the case
    // also catches a build that replaces the file without looking at its mode.
    chmod(folder.file("readonly.dar").c_str(), 0444);
    mkfifo(folder.file("fifo").c_str(), 0644);
    // The target is relative to the link's own folder. The link leads to the FIFO, so build must
    // look at what it points to, and the listing shows that the link itself stays.
    symlink("fifo", folder.file("tofifo.dar").c_str());

    struct Case {
        std::string arguments;
        std::string says;  // in the one line
        // Left empty when the output already exists, or when the case names none that could appear
        // in the folder.
        std::string mustNotExist;
        int status = 1;  // 2 for a usage error
    } cases[] = {
        {"build new.dar missing.bmp", "missing.bmp", "new.dar"},
        {"build new.dar deep.bmp", "24 bits per pixel", "new.dar"},
        {"build new.dar rle4.bmp", "compression 2", "new.dar"},
        {"build new.dar core.bmp", "info header of 12 bytes", "new.dar"},
        {"build new.dar many.bmp", "300 colours used", "new.dar"},
        {"build new.dar cut.bmp", "pixels run past the end", "new.dar"},
        {"build new.dar text.bmp", "not a BMP picture", "new.dar"},
        {"build new.dar good.bmp:t=256", "transparent index", "new.dar"},
        {"build new.dar good.bmp:hot=1", "hot=X,Y", "new.dar"},
        {"build new.dar good.bmp:hot=1,99999", "hot spot row", "new.dar"},
        {"build new.dar good.bmp deep.bmp", "deep.bmp", "new.dar"},
        {"build keep.dar good.bmp deep.bmp", "deep.bmp", ""},
        {"build", "usage", "", 2},
        {"shrink good.dar", "usage", "", 2},
        {"list", "(see lanterna-dar --help)", "", 2},
        {"--bogus", "(see lanterna-dar --help)", "", 2},
        {"list missing.dar", "missing.dar", ""},
        {"list /dev/zero", "/dev/zero: not a plain file", ""},
        {"list fifo", "fifo: not a plain file", ""},
        {"build new.dar fifo", "fifo: not a plain file", "new.dar"},
        {"build readonly.dar good.bmp", "readonly.dar is read-only", ""},
        {"build tofifo.dar good.bmp", "tofifo.dar is not a plain file", ""},
        {"list good.bmp", "not a DAR archive", ""},
        {"list future.dar", "version 2", ""},
        {"list far.dar", "260 bytes on (4 expected)", ""},
        {"list lying.dar", "record 1 at offset 1068: rows run past the end of the archive", ""},
        {"extract good.dar 2 new.bmp", "no record 2 (the archive holds 2)", "new.bmp"},
        {"extract good.dar -1 new.bmp", "record number", "new.bmp"},
        {"extract good.dar x new.bmp", "record number", "new.bmp"},
        {"extract lying.dar 1 new.bmp", "rows run past the end", "new.bmp"},
        {"extract good.dar 0 nowhere/new.bmp", "nowhere/new.bmp", ""},
        // An output that is one of the inputs, by any name.
        {"build good.bmp good.bmp", "good.bmp is also its input good.bmp", ""},
        {"build good.bmp deep.bmp ./good.bmp:t=3", "good.bmp is also its input ./good.bmp", ""},
        {"extract good.dar 0 ./good.dar", "./good.dar is the archive itself", ""},
    };
    // Taken once, after the last fixture is in place. Each case is held to this same state, so a
    // file left by one case also fails those after it.
    std::vector<std::string> before = Listing(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Result r = RunTool(folder, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << "said: " << r.err;
        // Counting newlines also demands that the line is ended, not just that there is no second
        // one.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.err.rfind("lanterna-dar: ", 0), 0u) << r.err;
        if (!c.mustNotExist.empty()) {
            EXPECT_FALSE(Exists(folder.file(c.mustNotExist)));
        }
        EXPECT_EQ(Listing(folder), before) << "no file made, none left half-written";
    }
    EXPECT_EQ(ReadFixtureFile(folder.file("keep.dar")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFixtureFile(folder.file("readonly.dar")), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // A lying archive still lists its whole records before the line.
    Result listed = RunTool(folder, "list lying.dar");
    // Each of the three pieces is 10 characters long, so 30 ends just before the details of record
    // 0.
    EXPECT_EQ(listed.out.substr(0, 30), "version 1\nrecords 2\nrecord 0: ");
}

// The same input gives the same archive, whatever the heap held before:
// the bytes of a row the encoder does not fill (after its last run, up to
// the pitch) are zero. glibc's MALLOC_PERTURB_ fills fresh blocks with a
// different byte in each run.
TEST(DarTool, BuildIsTheSameWhateverTheHeapHeld) {
    TemporaryFolder folder;
    // Rows of different lengths: transparent runs make most rows shorter than the pitch.
    BmpFields spotted{9, 5, Pattern(9, 5, 2), Colours(256)};
    // Row 4 lies wholly past index 30 and is transparent throughout: skip 9, copy 0 covers it in 4
    // bytes and leaves the rest of the pitch to be zero. Row 0 has its transparent pixels at 0, 4
    // and 8, so it has two copied runs of 3 and a skip at the end.
    for (int i = 0; i < 9 * 5; i++) spotted.pixels[i] = (i % 4 == 0 || i > 30) ? 0 : 3 + i % 7;
    WriteFixtureFile(folder.file("spotted.bmp"), WriteBmp(spotted));
    ASSERT_EQ(RunTool(folder, "build a.dar spotted.bmp:t=0").status, 0);
    std::vector<uint8_t> first = ReadFixtureFile(folder.file("a.dar"));
    // 165 and 90 are each other's bitwise complement, so a byte taken from an unfilled block
    // cannot match in both runs.
    for (const char* perturb : {"165", "90"}) {
        // The variable stands before the second command, so it reaches that run only. That run
        // replaces the b.dar of the first, and it is the one compared.
        Result r = RunTool(folder, std::string("build b.dar spotted.bmp:t=0 && MALLOC_PERTURB_=") + perturb +
                                       " '" LANTERNA_BINARY_DIR "/bin/lanterna-dar' build b.dar spotted.bmp:t=0");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ReadFixtureFile(folder.file("b.dar")) == first) << "MALLOC_PERTURB_=" << perturb;
    }
    // Walk the rows: after the runs that cover the width, only zeros up to the pitch.
    ASSERT_GT(first.size(), 1036u + 16);
    const uint8_t* record = first.data() + 1036;
    int width = record[2] | record[3] << 8, height = record[4] | record[5] << 8, pitch = record[6] | record[7] << 8;
    const uint8_t* rows = record + 16;
    ASSERT_EQ(width, 9);
    for (int r = 0; r < height; r++) {
        const uint8_t* row = rows + r * pitch;
        int covered = 0, at = 0;
        while (covered < width) {
            // A run is two little-endian 16-bit numbers, pixels to skip and pixels to copy,
            // followed by the copied pixels padded to a multiple of 4.
            int skip = row[at] | row[at + 1] << 8, copy = row[at + 2] | row[at + 3] << 8;
            covered += skip + copy;
            at += 4 + ((copy + 3) & ~3);
            // `at` is already past the run, so the index steps back by the run's whole length. For
            // copy = 3 the run is 8 bytes and f = 7 is its one padding byte.
            for (int f = 4 + copy; f < ((copy + 3) & ~3) + 4; f++)
                EXPECT_EQ(row[at - (((copy + 3) & ~3) + 4) + f], 0);
        }
        for (int i = at; i < pitch; i++) EXPECT_EQ(row[i], 0) << "row " << r << ", byte " << i;
    }
}

// A disk that fills while the archive is written (the file size limit
// stands in for it, SIGXFSZ ignored as a full disk sends none): one line,
// status 1, the old archive as it was and no temporary left.
TEST(DarTool, AFullDiskKeepsTheOldArchive) {
    TemporaryFolder folder;
    BmpFields big{64, 64, Pattern(64, 64, 3), Colours(256)};
    WriteFixtureFile(folder.file("big.bmp"), WriteBmp(big));
    WriteFixtureFile(folder.file("old.dar"), {'o', 'l', 'd'});
    std::vector<std::string> before = Listing(folder);
    // Shows that this picture and command work, so the failure below can come only from the limit.
    Result r = RunTool(folder, "build old.dar big.bmp");  // whole without the limit
    ASSERT_EQ(r.status, 0) << r.err;
    // The build above replaced the file; this restores the content that `before` recorded.
    WriteFixtureFile(folder.file("old.dar"), {'o', 'l', 'd'});
    // An ignored signal stays ignored across exec, so the tool gets a failed write instead of
    // being killed. ulimit -f counts blocks of 512 or 1024 bytes depending on the shell; the
    // archive needs 1036 + 16 + 64 * 68 = 5404 bytes and is over the limit either way.
    std::string command = "cd '" + folder.path() +
                          "' && trap '' XFSZ && ulimit -f 2 && '" LANTERNA_BINARY_DIR
                          "/bin/lanterna-dar' build old.dar big.bmp 2>.stderr";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::string err = Slurp(folder.file(".stderr"));
    // Standard output was not redirected here, so this is the one capture file to clear before the
    // listing.
    std::filesystem::remove(folder.file(".stderr"));
    EXPECT_NE(err.find("lanterna-dar: cannot write old.dar: File too large"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadFixtureFile(folder.file("old.dar")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Listing(folder), before);
}

}  // namespace

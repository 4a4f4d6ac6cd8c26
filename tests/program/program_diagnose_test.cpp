// The English line after a failed start-up: each kind of picture, archive
// and settings the saver refuses gets its own plain sentence that names the
// file, what it is and what to do. Fixtures are small files built here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "program/program_diagnose.h"
#include "saver/saver_state.h"
#include "support/program_run.h"
#include "support/saver_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as both file formats edited here expect: 800 is 0x320, so at width 4
// the bytes are 20 03 00 00. The bytes must already exist, since nothing grows the vector, and
// width may be at most 4, because shifting a 32-bit value by 32 or more is undefined.
void Poke(Bytes* bytes, size_t offset, uint32_t value, int width = 4) {
    for (int i = 0; i < width; i++) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bytes GoodPicture() {
    // The size follows from the parts and is what the cut.bmp row counts on: 54 bytes of headers,
    // 2 colours of 4 bytes and 640 x 480 pixels of one byte make 307262.
    return BmpFixture(640, 480, {0x000000, 0xFFFFFF}, 2, [](int, int y) { return static_cast<uint8_t>(y > 300); });
}

// A good picture with `edit` applied.
Bytes Picture(const std::function<void(Bytes*)>& edit) {
    // Built anew for each call, so one row's edit cannot reach another row.
    Bytes b = GoodPicture();
    edit(&b);
    return b;
}

TEST(Diagnose, EachPictureTheSaverRefusesIsNamedForWhatItIs) {
    TemporaryFolder folder;
    // The edits go to fixed places in the BMP header: width at 18, height at 22, bits a pixel at
    // 28 (two bytes wide), compression at 30. An empty says means that no line is expected. For
    // cut.bmp, 307262 less one row of 640 bytes leaves the 306622 in the message. The JPEG and PNG
    // rows hold only a few first bytes, so a file must be known by its signature before its length
    // is held against it.
    struct Case {
        const char* name;
        Bytes bytes;  // empty: no file
        std::string says;
    } cases[] = {
        {"good.bmp", GoodPicture(), ""},
        {"missing.bmp", {}, "missing.bmp: No such file or directory; choose a picture with lanterna c"},
        {"big.bmp", Picture([](Bytes* b) { Poke(b, 18, 800), Poke(b, 22, 600), Poke(b, 28, 24, 2); }),
         "big.bmp is 800 x 600, 24 bits a pixel: the saver shows 640 x 480 8-bit pictures; make one with "
         "lanterna-picture"},
        {"small.bmp", Picture([](Bytes* b) { Poke(b, 18, 320), Poke(b, 22, 200); }),
         "small.bmp is 320 x 200, 8 bits a pixel: the saver shows 640 x 480 8-bit pictures"},
        {"mono.bmp", Picture([](Bytes* b) { Poke(b, 28, 1, 2); }),
         "mono.bmp is 640 x 480, 1 bit a pixel: the saver shows 640 x 480 8-bit pictures; make one with "
         "lanterna-picture"},
        {"rle8.bmp", Picture([](Bytes* b) { Poke(b, 30, 1); }),
         "rle8.bmp is RLE-compressed (RLE8): the saver reads only uncompressed 8-bit BMPs; make one with "
         "lanterna-picture"},
        {"rle4.bmp", Picture([](Bytes* b) { Poke(b, 30, 2); }), "rle4.bmp is RLE-compressed (RLE4)"},
        {"fields.bmp", Picture([](Bytes* b) { Poke(b, 30, 3); }), "fields.bmp is compressed (BITFIELDS)"},
        {"topdown.bmp", Picture([](Bytes* b) { Poke(b, 22, static_cast<uint32_t>(-480)); }),
         "topdown.bmp is stored top down (height -480): the saver reads bottom-up BMPs only"},
        {"cut.bmp", Picture([](Bytes* b) { b->resize(b->size() - 640); }),
         "cut.bmp ends at byte 306622, before its last pixel (byte 307262): the file is cut short"},
        {"header.bmp", Bytes{'B', 'M', 1, 2, 3}, "header.bmp is 5 bytes long, too short for a BMP"},
        {"photo.bmp", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'},
         "photo.bmp is a JPEG picture, not a BMP: the saver shows 640 x 480 8-bit BMPs; convert it with "
         "lanterna-picture, or run lanterna --picture"},
        {"shot.bmp", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "shot.bmp is a PNG picture, not a BMP"},
        {"drawing.bmp", Bytes{'<', '?', 'x', 'm', 'l'}, "drawing.bmp is an SVG or other XML file, not a BMP"},
        {"text.bmp", Bytes(100, 'a'), "text.bmp is not a BMP picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        // The missing.bmp row writes nothing, so its path names a file that does not exist.
        if (!c.bytes.empty()) WriteFixtureFile(path, c.bytes);
        std::string line = DiagnosePicture(path);
        if (c.says.empty()) {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_NE(line.find(c.says), std::string::npos) << line;
            // rfind with position 0 can match only at the very start, so this asks for the path as
            // a prefix, not just somewhere in the line.
            EXPECT_EQ(line.rfind(path, 0), 0u) << "the line starts with the file: " << line;
        }
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// Record 0 is the 2 x 2 snowflake and record 1 the 640 x 480 sky, the two that the saver needs, in
// that order. The sky comes last, so cutting bytes off the end damages record 1 first.
Bytes GoodArchive() { return DarFixtureArchive({DarFixtureFilled(2, 2, 20), DarFixtureFilled(640, 480, 3)}); }

Bytes Archive(const std::function<void(Bytes*)>& edit) {
    // A fresh archive for each edit, as with Picture.
    Bytes b = GoodArchive();
    edit(&b);
    return b;
}

TEST(Diagnose, EachArchiveThatDoesNotRegisterSaysWhy) {
    // Here empty bytes are an archive of length 0, not a missing file, because the bytes are
    // handed over directly. The edits reach the version at byte 5, the record count at 6 (two
    // bytes wide) and the colour offset at 8. Cutting 1000 bytes from the end lands in the sky's
    // rows, while keeping only 1040 bytes ends the file within record 0's header.
    struct Case {
        const char* what;
        Bytes bytes;
        std::string says;
    } cases[] = {
        {"good", GoodArchive(), ""},
        {"empty file", Bytes{}, "is not a DAR archive (it is 0 bytes long; an archive starts with \"DAR:8\")"},
        {"too short", Bytes{'D', 'A', 'R', ':', '8', 1}, "is 6 bytes long, too short for a DAR archive"},
        {"a picture", GoodPicture(), "is not a DAR archive (it is something else"},
        {"a MIDI file", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, "is not a DAR archive (it is a MIDI file"},
        {"a later version", Archive([](Bytes* b) { (*b)[5] = 2; }),
         "is a DAR archive of version 2, and this saver reads versions 0 and 1"},
        {"no records", Archive([](Bytes* b) { Poke(b, 6, 0, 2); }), "holds no records"},
        {"colours elsewhere", Archive([](Bytes* b) { Poke(b, 8, 40); }), "(colour offset 40, not 4)"},
        {"cut in its sky", Archive([](Bytes* b) { b->resize(b->size() - 1000); }),
         "record 1 is damaged: rows run past the end of the archive"},
        {"cut in its flake", Archive([](Bytes* b) { b->resize(1040); }),
         "record 0 is damaged: record header runs past the end of the archive"},
        {"one record", DarFixtureArchive({DarFixtureFilled(2, 2, 20)}),
         "holds 1 record: the saver needs two, the snowflake (record 0) and the 640 x 480 sky (record 1)"},
        {"a small sky", DarFixtureArchive({DarFixtureFilled(2, 2, 20), DarFixtureFilled(320, 200, 3)}),
         "record 1, the sky behind the picture, is 320 x 200: the saver needs 640 x 480 without transparency"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path is only text for the message; the bytes come from the row, so no such file has
        // to exist.
        std::string line = DiagnoseArchiveBytes("/x/LANTERNA.DAR", c.bytes);
        if (c.says.empty()) {
            EXPECT_EQ(line, "");
            continue;
        }
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(line.rfind("/x/LANTERNA.DAR", 0), 0u) << line;
        // Whatever is wrong, the line must also name the command that builds a proper archive.
        EXPECT_NE(line.find("lanterna-dar build"), std::string::npos) << line;
    }
}

TEST(Diagnose, SettingsThatStopTheSaverOrThatItPassesOver) {
    // Each edit spoils one field of settings that are otherwise good, so the line can only be
    // about that field. 0x20000000 is the 536870912 of the message. The drawing wait is unsigned,
    // so 0xFFFFFFFF must read as 4294967295, not -1, while the snow amount and accumulation are
    // signed and do show a minus.
    struct Case {
        const char* what;
        std::function<void(SaverSettings*)> edit;
        std::string says;
    } cases[] = {
        {"defaults", [](SaverSettings*) {}, ""},
        {"snow beyond any memory", [](SaverSettings* s) { s->snowAmount = 0x20000000; },
         "/w/Lanterna.ini sets the snow amount to 536870912, outside 0-100: save the settings again with "
         "lanterna c (or delete the file), or give --snow N"},
        {"negative snow", [](SaverSettings* s) { s->snowAmount = -6; }, "snow amount to -6"},
        {"speed", [](SaverSettings* s) { s->fallSpeed = 101; }, "falling speed to 101"},
        {"wait", [](SaverSettings* s) { s->drawWait = 0xFFFFFFFF; }, "drawing wait to 4294967295"},
        {"accumulation", [](SaverSettings* s) { s->accumulation = -1; }, "accumulation to -1"},
        {"no picture", [](SaverSettings* s) { s->picturePath[0] = 0; }, "names no picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed first, so that fields not set here, the drawing wait among them, are 0 and in
        // range.
        SaverSettings s{};
        s.snowAmount = 50, s.fallSpeed = 50, s.accumulation = 75;
        std::strcpy(s.picturePath, "C:\\LANTERNA.BMP");
        c.edit(&s);
        std::string line = DiagnoseSettings(s, "/w/Lanterna.ini");
        if (c.says.empty())
            EXPECT_EQ(line, "");
        else
            EXPECT_NE(line.find(c.says), std::string::npos) << line;
    }

    TemporaryFolder folder;
    Bytes file(kSettingsFileSize, 0);
    // Five bytes: the four digits and the ending zero. The rest of the file stays zero, which this
    // check accepts, as it looks at size and version rather than at the values.
    std::memcpy(&file[kSettingsHeaderSize + offsetof(SaverSettings, formatVersion)], "0801", 5);
    // A missing settings file is no problem here, unlike a missing picture, so it expects an empty
    // line just as the good file does.
    struct FileCase {
        const char* what;
        Bytes bytes;  // empty: no file
        std::string says;
    } files[] = {
        {"no file", {}, ""},
        {"a good file", file, ""},
        {"one byte short", Bytes(file.begin(), file.end() - 1),
         "is 725 bytes, not 726: the saver passes it over and runs with the defaults; save the settings again "
         "with lanterna c"},
        {"another version",
         [&] {
             Bytes b = file;
             std::memcpy(&b[kSettingsHeaderSize + offsetof(SaverSettings, formatVersion)], "0700", 5);
             return b;
         }(),
         "has format version \"0700\", not \"0801\""},
    };
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.what);
        // The row's description doubles as the file name, so each row has a file of its own in the
        // shared folder.
        const std::string path = folder.file(std::string(c.what) + ".ini");
        if (!c.bytes.empty()) WriteFixtureFile(path, c.bytes);
        std::string line = DiagnoseSettingsFile(path);
        if (c.says.empty()) {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_EQ(line.rfind(path, 0), 0u) << line;
            EXPECT_NE(line.find(c.says), std::string::npos) << line;
        }
    }
}

// Each check reads only as far as it needs: a file padded by a hole to a
// terabyte (which no whole read could hold) is told as its head says, and
// an archive cut short past the first part read is told as a whole read
// tells it.
TEST(Diagnose, FilesAreReadOnlyAsFarAsTheirChecksReach) {
    TemporaryFolder folder;
    // The cast comes before the shift, since 1 << 40 would overflow an int.
    const off_t kHole = off_t(1) << 40;
    auto padded = [&](const std::string& name, const Bytes& head) {
        const std::string path = folder.file(name);
        WriteFixtureFile(path, head);
        // Growing a file with truncate writes no data: the added part reads as zeros and, where
        // the file system allows holes, takes no space on disk.
        EXPECT_EQ(truncate(path.c_str(), kHole), 0) << path;
        return path;
    };
    Bytes settings(kSettingsFileSize, 0);
    std::memcpy(&settings[kSettingsHeaderSize + offsetof(SaverSettings, formatVersion)], "0801", 5);
    const std::string good = padded("good.ini", settings);
    // Bytes beyond the expected size are accepted; only a file that is too short is refused, as
    // the 725-byte row above shows.
    EXPECT_EQ(DiagnoseSettingsFile(good), "");
    EXPECT_EQ(DiagnoseDrawWait(good), "");
    // good.ini is already on disk, so changing the buffer now affects only slow.ini.
    Poke(&settings, kSettingsHeaderSize + offsetof(SaverSettings, drawWait), 500);
    const std::string slow = padded("slow.ini", settings);
    EXPECT_NE(DiagnoseDrawWait(slow).find("sets the drawing wait to 500 ms"), std::string::npos);

    // The zeros after the last record must not count as damage.
    EXPECT_EQ(DiagnoseArchive(padded("big.dar", GoodArchive())), "");
    Bytes cut = GoodArchive();
    // The sky alone has 640 x 480 = 307200 pixels, so 200000 bytes cannot hold it, while record 0
    // is still whole.
    cut.resize(200000);  // inside the sky's rows, well past the first part read
    const std::string path = folder.file("cut.dar");
    WriteFixtureFile(path, cut);
    const std::string line = DiagnoseArchive(path);
    // Reading in parts must not change the verdict: the same bytes judged in memory give the very
    // same sentence.
    EXPECT_EQ(line, DiagnoseArchiveBytes(path, cut));
    EXPECT_NE(line.find("record 1 is damaged"), std::string::npos) << line;
}

// The start-up's own order: the settings it ran with, the picture they name,
// then the archive, looked for where the saver looks.
TEST(Diagnose, AfterAFailedStartUpTheFirstProblemInTheSaversOrder) {
    // Two folders, because the archive is looked for in two places: work becomes the current
    // folder and windir plays the Windows directory. Keeping them apart shows which one was
    // searched.
    TemporaryFolder windir, work;
    // With a null buffer getcwd allocates the result itself, so it is copied into a string and
    // then freed.
    char* cwd = getcwd(nullptr, 0);
    const std::string saved = cwd ? cwd : "/";
    std::free(cwd);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    setenv("LANTERNA_WINDIR", windir.path().c_str(), 1);
    WriteFixtureFile(windir.file("LANTERNA.BMP"), GoodPicture());
    // saverState is a global that the lambda below overwrites, so it is kept here and put back at
    // the end.
    SaverState kept = saverState;
    // Starts from an empty state at each call, so only the snow amount and the picture differ
    // between the checks. DiagnoseStartUp takes no arguments and reads the global.
    auto diagnose = [&](int snow, const std::string& picture) {
        saverState = SaverState{};
        saverState.settings.snowAmount = snow;
        std::strncpy(saverState.settings.picturePath, picture.c_str(), 255);
        return DiagnoseStartUp();
    };
    // Three things are wrong at this point: the snow amount, the picture and the absent archive.
    // Each check that follows puts one more right, so the line must move on to the next problem in
    // order.
    EXPECT_EQ(diagnose(500, windir.file("gone.bmp")),
              windir.file("Lanterna.ini") +
                  " sets the snow amount to 500, outside 0-100: save the settings again "
                  "with lanterna c (or delete the file), or give --snow N");
    // The snow amount is now in range, so the missing picture is told, although there is still no
    // archive either.
    EXPECT_EQ(diagnose(50, windir.file("gone.bmp")).rfind(windir.file("gone.bmp") + ": no such file", 0), 0u);
    EXPECT_EQ(diagnose(50, windir.file("LANTERNA.BMP")),
              "LANTERNA.DAR is neither in the current folder nor in the Windows directory (" + windir.path() +
                  "): the first run copies the shipped one there; reinstall lanterna, or copy LANTERNA.DAR into " +
                  windir.path());
    // In the current folder, under any case, it is the one looked at.
    WriteFixtureFile(work.file("lanterna.dar"), Archive([](Bytes* b) { (*b)[5] = 3; }));
    // The path is expected in the lower case it has on disk, not as the upper-case name that is
    // looked for.
    const std::string later = work.file("lanterna.dar") + " is a DAR archive of version 3";
    EXPECT_EQ(diagnose(50, windir.file("LANTERNA.BMP")).rfind(later, 0), 0u);
    // Overwrites the version 3 archive under the same name; with nothing left to complain of, the
    // result is empty.
    WriteFixtureFile(work.file("lanterna.dar"), GoodArchive());
    EXPECT_EQ(diagnose(50, windir.file("LANTERNA.BMP")), "");
    // The checks since the folder change are EXPECTs, which carry on after a failure, so these
    // restoring lines are still reached. State, environment and current folder are all shared with
    // the other tests in the process.
    saverState = kept;
    unsetenv("LANTERNA_WINDIR");
    ASSERT_EQ(chdir(saved.c_str()), 0);
}

// A settings file with the defaults and this picture.
Bytes SettingsNaming(const std::string& picture) {
    SaverSettings s{};
    s.snowAmount = 50, s.fallSpeed = 50, s.accumulation = 75;
    std::memcpy(s.formatVersion, kSettingsFormatVersion, sizeof s.formatVersion);
    // One byte less than the field is copied; as s was zeroed, the path always ends in a zero,
    // even if it had to be cut.
    std::strncpy(s.picturePath, picture.c_str(), sizeof s.picturePath - 1);
    // Filled with blanks, so the header part before the settings holds spaces; the struct is then
    // laid over the rest at its own offset.
    Bytes file(kSettingsFileSize, ' ');
    std::memcpy(&file[kSettingsHeaderSize], &s, sizeof s);
    return file;
}

// The three files the first run would copy, so that it copies none.
void WriteShippedFiles(const TemporaryFolder& windir) {
    // Good versions of all three, so a test can spoil a single file afterwards and be sure that
    // the others are not the cause.
    WriteFixtureFile(windir.file("LANTERNA.DAR"), GoodArchive());
    WriteFixtureFile(windir.file("LANTERNA.BMP"), GoodPicture());
    WriteFixtureFile(windir.file("LANTERNA.MID"), {'M', 'T', 'h', 'd'});
}

// The whole program: the system's box, then the English line, exit 1.
TEST(Diagnose, AFailedStartUpKeepsTheBoxAndAddsTheLine) {
    // arrange runs after the shipped files are in place and overwrites or adds just one. line
    // begins with a file name, because the test puts the folder in front of it. An empty box means
    // that only the English line is checked.
    struct Case {
        const char* what;
        std::function<void(const TemporaryFolder&)> arrange;
        std::string box, line;
    } cases[] = {
        {"a 24-bit picture",
         [](const TemporaryFolder& w) {
             WriteFixtureFile(w.file("LANTERNA.BMP"),
                              Picture([](Bytes* b) { Poke(b, 18, 800), Poke(b, 22, 600), Poke(b, 28, 24, 2); }));
         },
         "[Lanterna:Error] 256色BMP以外には対応していません\n",
         "LANTERNA.BMP is 800 x 600, 24 bits a pixel: the saver shows 640 x 480 8-bit pictures; make one with "
         "lanterna-picture\n"},
        {"settings that name a picture that is gone",
         [](const TemporaryFolder& w) {
             WriteFixtureFile(w.file("Lanterna.ini"), SettingsNaming(w.file("gone.bmp")));
         },
         "[Lanterna:Error] BMPﾌｧｲﾙがｵｰﾌﾟﾝ出来ません\n",
         "gone.bmp: no such file (the picture the settings name); choose one with lanterna c"},
        {"an archive of version 2",
         [](const TemporaryFolder& w) {
             WriteFixtureFile(w.file("LANTERNA.DAR"), Archive([](Bytes* b) { (*b)[5] = 2; }));
         },
         "[Lumen Error] PatEntryDAR...", "LANTERNA.DAR is a DAR archive of version 2"},
        {"not an archive",
         [](const TemporaryFolder& w) { WriteFixtureFile(w.file("LANTERNA.DAR"), Bytes(2000, 'x')); }, "",
         "LANTERNA.DAR is not a DAR archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder windir, home, work;
        WriteShippedFiles(windir);
        c.arrange(windir);
        // The program runs as a process of its own, in the work folder and with an empty HOME, so
        // neither the user's settings nor files lying about can affect the result. Recording two
        // frames keeps a run short should it start after all.
        ProgramRun run = RunProgram(BuiltProgram("lanterna"), {"--record", "x.gif", "--frames", "2"},
                                    {{"LANTERNA_WINDIR", windir.path()}, {"HOME", home.path()}}, work.path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.box), std::string::npos) << run.err;
        // Searching for an empty text would give 0 as well; either way the comparison below then
        // holds wherever the line stands.
        size_t box = c.box.empty() ? 0 : run.err.find(c.box);
        // file() is given the whole rest of the sentence, not just a name, so the search text is
        // the prefix, the folder and the message in one piece.
        size_t line = run.err.find("lanterna: " + windir.file(c.line));
        EXPECT_NE(line, std::string::npos) << run.err;
        EXPECT_GE(line, box) << "the English line follows the box: " << run.err;
    }
}

// A drawing wait beyond the dialog's range is brought down to 100 ms for the
// run and said in one line before it; --wait takes its place silently. The
// settings file is never written.
TEST(Diagnose, ADrawingWaitOutsideTheDialogsRangeIsSaidOnceAndTheRunGoesOn) {
    // 100 and 101 sit on either side of the limit. The last row has the worst stored value but
    // gives --wait, which must silence the line.
    struct Case {
        const char* what;
        uint32_t wait;
        std::vector<std::string> extra;
        bool said;
    } cases[] = {
        {"0xFFFFFFFF", 0xFFFFFFFF, {}, true},
        {"101", 101, {}, true},
        {"100", 100, {}, false},
        {"0xFFFFFFFF under --wait 5", 0xFFFFFFFF, {"--wait", "5"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder windir, home, work;
        WriteShippedFiles(windir);
        Bytes ini = SettingsNaming(windir.file("LANTERNA.BMP"));
        // Pokes the field at its place in the file, after the header; ini is kept as the reference
        // for the comparison at the end.
        Poke(&ini, kSettingsHeaderSize + offsetof(SaverSettings, drawWait), c.wait);
        WriteFixtureFile(windir.file("Lanterna.ini"), ini);
        // A fixed mode, so that the check after the run does not depend on the umask.
        ASSERT_EQ(chmod(windir.file("Lanterna.ini").c_str(), 0600), 0);
        std::vector<std::string> arguments = {"--record", "x.gif", "--frames", "3", "--no-music"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ProgramRun run = RunProgram(BuiltProgram("lanterna"), arguments,
                                    {{"LANTERNA_WINDIR", windir.path()}, {"HOME", home.path()}}, work.path());
        // Unlike the failures above, a bad drawing wait does not stop the run.
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string line = "lanterna: " + windir.file("Lanterna.ini") + " sets the drawing wait to " +
                                 std::to_string(c.wait) +
                                 " ms, outside 0-100: this run waits 100 ms; save the "
                                 "settings again with lanterna c, or give --wait N\n";
        // Equality, not a search: the line must be the only thing on the error stream, which also
        // proves that it is said once. The silent rows check only that the wait is not mentioned,
        // so other output would not fail them.
        if (c.said)
            EXPECT_EQ(run.err, line);
        else
            EXPECT_EQ(run.err.find("drawing wait"), std::string::npos) << run.err;
        struct stat info;
        ASSERT_EQ(stat(windir.file("Lanterna.ini").c_str(), &info), 0);
        // st_mode holds the file type along with the permissions, hence S_IFREG in the expected
        // value.
        EXPECT_EQ(info.st_mode, S_IFREG | 0600u);
        // Byte for byte, so the 100 ms used for the run must not have found its way back into the
        // file.
        EXPECT_EQ(ReadFixtureFile(windir.file("Lanterna.ini")), ini);
    }
}

}  // namespace

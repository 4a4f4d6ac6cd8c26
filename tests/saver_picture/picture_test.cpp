// The background picture: its colours written into the archive on disk, its
// pixels into pattern 1, its shapes into the snow mask; every refusal with
// its message, and an archive rewrite that never leaves a broken file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pattern/pattern.h"
#include "platform/desktop/platform_knobs.h"
#include "saver/saver_picture.h"
#include "saver/saver_state.h"
#include "support/file_fixture.h"
#include "support/picture_boxes.h"
#include "support/saver_fixture.h"
#include "support/reset_all.h"

namespace {

const std::string& kOpenFailed = kBoxBmpOpenFailed;
const std::string& kNot256 = kBoxBmpNot256;
const std::string& kNotSize = kBoxBmpNotSize;
const std::string& kNoArchive = kBoxNoArchive;
const std::string& kNoWorkMemory = kBoxNoWorkMemory;

constexpr uint8_t kArchiveBackground = 7;  // pattern 1's own pixels

// Picture colour i: black only for i = 0, every other entry distinct.
uint32_t PictureColour(int i) { return i ? (uint32_t)(((i * 7) & 0xFF) << 16 | (255 - i) << 8 | i) : 0; }
std::vector<uint32_t> PictureColours(int count) {
    std::vector<uint32_t> colours;
    for (int i = 0; i < count; i++) colours.push_back(PictureColour(i));
    return colours;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
void Set32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + i] = (uint8_t)(v >> (8 * i));
}
void Set16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = (uint8_t)v;
    (*b)[at + 1] = (uint8_t)(v >> 8);
}

// The same picture with an info header of `infoSize` bytes (V4 108, V5 124),
// the colour table right after it, then `gap` bytes of noise before the
// pixels, which the pixel offset points to.
std::vector<uint8_t> WithInfoHeader(const std::vector<uint8_t>& bmp, uint32_t infoSize, uint32_t gap) {
    uint32_t pixels = Get32(bmp, 10);
    std::vector<uint8_t> out(bmp.begin(), bmp.begin() + 54);
    out.insert(out.end(), infoSize - 40, 0);
    out.insert(out.end(), bmp.begin() + 54, bmp.begin() + pixels);
    out.insert(out.end(), gap, 0xEE);
    out.insert(out.end(), bmp.begin() + pixels, bmp.end());
    Set32(&out, 2, (uint32_t)out.size());
    Set32(&out, 10, pixels + (infoSize - 40) + gap);
    Set32(&out, 14, infoSize);
    return out;
}

class Picture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        setenv("LANTERNA_WINDIR", windows.path().c_str(), 1);
        ASSERT_TRUE(getcwd(savedDirectory, sizeof savedDirectory));
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        saverState.pictureColours = colours.data();
        saverState.snowMask = mask.data();
        for (int i = 0; i < 256; i++) archiveColours.push_back(0x00A0B0C0 ^ (uint32_t)i * 0x010101);
        archive = DarFixtureArchive({DarFixtureFilled(4, 4, 1), DarFixtureFilled(640, 480, kArchiveBackground)},
                                    archiveColours);
    }
    void TearDown() override {
        PatFreeFrom(0);
        EXPECT_EQ(chdir(savedDirectory), 0);
        unsetenv("LANTERNA_WINDIR");
    }

    std::string archivePath() const { return windows.file("LANTERNA.DAR"); }

    void usePicture(const std::vector<uint8_t>& bytes) {
        WriteFixtureFile(windows.file("pic.bmp"), bytes);
        snprintf(saverState.settings.picturePath, sizeof saverState.settings.picturePath, "%s\\pic.bmp",
                 windows.path().c_str());
    }
    static std::vector<uint8_t> picture(const std::function<uint8_t(int x, int y)>& pixel, int colourCount = 256,
                                        uint32_t coloursUsed = 0) {
        return BmpFixture(640, 480, PictureColours(colourCount), coloursUsed, pixel);
    }

    // Start-up's order: colours, archive registration, pixels.
    void load() {
        ASSERT_TRUE(LoadPicturePalette(nullptr)) << messages();
        ASSERT_EQ(PatEntryDARFile(0, 4, "LANTERNA.DAR"), 2) << messages();
        ASSERT_TRUE(LoadPicture(nullptr)) << messages();
        EXPECT_TRUE(PlatformMessageBoxes().empty()) << messages();
    }
    static std::string messages() {
        std::string all;
        for (const std::string& m : PlatformMessageBoxes()) all += m + " | ";
        return all;
    }

    // Pattern 1's pixel at canvas row f (picture file row f, bottom first).
    static uint8_t background(int f, int c) {
        const Pattern& p = patternTable.slots[1];
        return p.image[4 + f * p.pitch + c];
    }

    // What the archive on disk must hold after the picture's colours went in.
    std::vector<uint8_t> archiveWith(const std::vector<uint8_t>& before, int colourCount) const {
        std::vector<uint8_t> expected = before;
        for (int k = 0; k < 224 && 140 + 4 * k < (int)expected.size(); k++) {
            uint32_t c = k < colourCount ? PictureColour(k) : 0;
            for (int i = 0; i < 4 && 140 + 4 * k + i < (int)expected.size(); i++)
                expected[140 + 4 * k + i] = i < 3 ? (uint8_t)(c >> (8 * i)) : 0;
        }
        return expected;
    }

    TemporaryFolder windows, work, other;
    char savedDirectory[PATH_MAX];
    std::vector<RGBQUAD> colours = std::vector<RGBQUAD>(256);
    std::vector<uint8_t> mask = std::vector<uint8_t>(640 * 480);
    std::vector<uint32_t> archiveColours;
    std::vector<uint8_t> archive;
};

// Every value 0 to 255 in every row; value 0 is the only black colour.
uint8_t Ramp(int x, int y) { return (uint8_t)(x + 3 * y); }

TEST_F(Picture, PixelsGoIntoPattern1InStorageOrderAndTheMaskTopDown) {
    WriteFixtureFile(archivePath(), archive);
    usePicture(picture(Ramp));
    load();
    EXPECT_EQ(saverState.colourCount, 256);
    for (int f = 0; f < 480; f++) {
        int y = 479 - f;  // file row f is the picture's row 479 - f from the top
        for (int c = 0; c < 640; c++) {
            uint8_t v = Ramp(c, y);
            uint8_t want = v ? (uint8_t)(v + 32) : kArchiveBackground;
            ASSERT_EQ(background(f, c), want) << "canvas row " << f << ", column " << c << ", picture value " << +v;
            ASSERT_EQ(mask[y * 640 + c], v ? 1 : 0) << "mask row " << y << ", column " << c;
        }
    }
    // The wrap of the colour places: 224 shows archive colour 0, 255 colour 31.
    int f224 = 479 - 0, c224 = 224;  // Ramp(224, 0) = 224
    EXPECT_EQ(background(f224, c224), 0);
    EXPECT_EQ(background(f224, 255), 31);
}

TEST_F(Picture, BlackIsAColourNotAnIndex) {
    WriteFixtureFile(archivePath(), archive);
    std::vector<uint32_t> table = PictureColours(256);
    table[0] = 0xFFFFFF;  // index 0 white
    table[9] = 0;         // index 9 black
    usePicture(BmpFixture(640, 480, table, 0, [](int x, int) { return (uint8_t)(x % 2 ? 9 : 0); }));
    load();
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[1], 0);
    EXPECT_EQ(background(0, 0), 32);
    EXPECT_EQ(background(0, 1), kArchiveBackground);
}

TEST_F(Picture, BlackPictureLeavesEverythingFree) {
    WriteFixtureFile(archivePath(), archive);
    usePicture(BmpFixture(640, 480, std::vector<uint32_t>(256, 0), 0, Ramp));
    memset(mask.data(), 0xAB, mask.size());
    load();
    EXPECT_EQ(mask, std::vector<uint8_t>(640 * 480, 0));
    for (int f = 0; f < 480; f++)
        for (int c = 0; c < 640; c++) ASSERT_EQ(background(f, c), kArchiveBackground) << f << ", " << c;
}

// After a run the archive holds the picture's first 224 colours at 140 to
// 1035, a 0 in every fourth byte; nothing else of it changes.
TEST_F(Picture, ArchiveBytesAfterARun) {
    WriteFixtureFile(archivePath(), archive);
    std::vector<uint8_t> bmp = picture(Ramp);
    for (int i = 0; i < 256; i++) bmp[54 + 4 * i + 3] = 0x77;  // reserved bytes that must not travel
    usePicture(bmp);
    load();
    std::vector<uint8_t> got = ReadFixtureFile(archivePath());
    std::vector<uint8_t> want = archiveWith(archive, 256);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << "archive byte " << i;
    EXPECT_EQ(colours[255].rgbBlue, 255);
    EXPECT_EQ(colours[255].rgbReserved, 0);
}

// The colours-used field: 0 and anything above 256 mean 256; only its low
// 16 bits count. Fewer colours move the pixels up, and values past the table
// are black.
TEST_F(Picture, ColoursUsed) {
    struct Case {
        uint32_t field;
        int entries;  // colour entries in the file
        int count;    // colours taken
    };
    const Case cases[] = {{0, 256, 256}, {16, 16, 16}, {300, 256, 256}, {0x10000, 256, 256}, {0x10010, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colours used " << c.field);
        PatFreeFrom(0);
        WriteFixtureFile(archivePath(), archive);
        // Row 0 from the top holds 15 then 16; every other row value 1.
        usePicture(BmpFixture(640, 480, PictureColours(c.entries), c.field, [](int x, int y) {
            return (uint8_t)(y ? 1 : x < 320 ? 15 : 16);
        }));
        EXPECT_EQ(Get32(ReadFixtureFile(windows.file("pic.bmp")), 10), 54u + 4 * c.entries);
        load();
        EXPECT_EQ(saverState.colourCount, c.count);
        EXPECT_EQ(ReadFixtureFile(archivePath()), archiveWith(archive, c.count));
        EXPECT_EQ(mask[0], 1);
        EXPECT_EQ(mask[320], c.count > 16 ? 1 : 0);
        EXPECT_EQ(background(479, 320), c.count > 16 ? 48 : kArchiveBackground);
        EXPECT_EQ(background(0, 0), 33) << "the bottom row, read from the pixels' own offset";
    }
}

// Pictures that common tools write with a longer info header load the same:
// the colour table right after the header, the pixels where the file says.
// With the 40-byte header the pixel offset is not read.
TEST_F(Picture, LongInfoHeadersLoadTheSame) {
    std::vector<uint8_t> plain = picture(Ramp, 200, 200);
    std::vector<uint8_t> bogusOffset = plain;
    Set32(&bogusOffset, 10, 12345);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"40-byte header, pixel offset ignored", bogusOffset},
        {"V4 header, gap before the pixels", WithInfoHeader(plain, 108, 20)},
        {"V5 header, gap before the pixels", WithInfoHeader(plain, 124, 36)},
        {"V5 header, no gap", WithInfoHeader(plain, 124, 0)},
    };
    WriteFixtureFile(archivePath(), archive);
    usePicture(plain);
    load();
    std::vector<uint8_t> wantMask = mask;
    std::vector<uint8_t> wantArchive = ReadFixtureFile(archivePath());
    std::vector<uint8_t> wantBackground(patternTable.slots[1].image, patternTable.slots[1].image + 480 * 644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatFreeFrom(0);
        WriteFixtureFile(archivePath(), archive);
        memset(mask.data(), 0, mask.size());
        usePicture(c.bytes);
        load();
        EXPECT_EQ(saverState.colourCount, 200);
        EXPECT_TRUE(mask == wantMask) << "the mask differs";
        EXPECT_TRUE(ReadFixtureFile(archivePath()) == wantArchive) << "the archive differs";
        EXPECT_TRUE(std::equal(wantBackground.begin(), wantBackground.end(), patternTable.slots[1].image))
            << "pattern 1 differs";
    }
}

// With a long header the table ends where the pixels begin, whatever the
// colours-used field says: pixels are never taken for colours.
TEST_F(Picture, LongHeaderTableStopsAtThePixels) {
    WriteFixtureFile(archivePath(), archive);
    std::vector<uint8_t> bmp = WithInfoHeader(picture(Ramp, 2, 2), 124, 0);
    Set32(&bmp, 46, 0);  // claims 256 colours; the file has room for 2
    usePicture(bmp);
    load();
    EXPECT_EQ(saverState.colourCount, 2);
    EXPECT_EQ(colours[2].rgbBlue | colours[2].rgbGreen | colours[2].rgbRed, 0);
    EXPECT_EQ(mask[1], 1);  // Ramp(1, 0) = 1, colour 1
    EXPECT_EQ(mask[2], 0);  // value 2 lies past the table: black
}

// Each refusal shows its one message, returns false from both operations,
// and leaves the archive, the mask and pattern 1 untouched.
TEST_F(Picture, RefusedPictures) {
    std::vector<uint8_t> good = picture(Ramp);
    auto with16 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        Set16(&b, at, v);
        return b;
    };
    auto with32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        Set32(&b, at, v);
        return b;
    };
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> stub(good.begin(), good.begin() + 40);
    std::vector<uint8_t> v5NoTable = WithInfoHeader(good, 124, 0);
    Set32(&v5NoTable, 10, 14 + 124);  // pixels where the table should be
    std::vector<uint8_t> v5Cut = WithInfoHeader(good, 124, 0);
    Set32(&v5Cut, 10, (uint32_t)v5Cut.size() - 640 * 480 + 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // empty: no file at all
        std::string message;
    };
    const Case cases[] = {
        {"no such file", {}, kOpenFailed},
        {"4 bits per pixel", with16(28, 4), kNot256},
        {"320 wide", with32(18, 320), kNotSize},
        {"24 bits per pixel", with16(28, 24), kNot256},
        {"run-length compressed", with32(30, BI_RLE8), kNot256},
        {"641 wide", with32(18, 641), kNotSize},
        {"479 high", with32(22, 479), kNotSize},
        {"top-down (height -480)", with32(22, (uint32_t)-480), kNotSize},
        {"one byte short of its pixels", cut, kNot256},
        {"shorter than its headers", stub, kNot256},
        {"V5 header whose pixels leave no room for a colour", v5NoTable, kNot256},
        {"V5 header whose pixels run past the end", v5Cut, kNot256},
    };
    // Order of the checks: bits per pixel before size.
    std::vector<uint8_t> deepAndSmall = with16(28, 24);
    Set32(&deepAndSmall, 18, 320);

    WriteFixtureFile(archivePath(), archive);
    ASSERT_EQ(PatEntryDARFile(0, 4, "LANTERNA.DAR"), 2);
    std::vector<uint8_t> background(patternTable.slots[1].image, patternTable.slots[1].image + 480 * 644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformClearMessageBoxes();
        if (c.bytes.empty()) {
            snprintf(saverState.settings.picturePath, 256, "%s\\missing.bmp", windows.path().c_str());
        } else {
            usePicture(c.bytes);
        }
        memset(mask.data(), 0xAB, mask.size());
        EXPECT_FALSE(LoadPicturePalette(nullptr));
        EXPECT_FALSE(LoadPicture(nullptr));
        EXPECT_EQ(PlatformMessageBoxes(), (std::vector<std::string>{c.message, c.message}));
        EXPECT_TRUE(ReadFixtureFile(archivePath()) == archive) << "the archive changed";
        EXPECT_TRUE(mask == std::vector<uint8_t>(640 * 480, 0xAB)) << "the mask changed";
        EXPECT_TRUE(std::equal(background.begin(), background.end(), patternTable.slots[1].image))
            << "pattern 1 changed";
    }
    PlatformClearMessageBoxes();
    usePicture(deepAndSmall);
    EXPECT_FALSE(LoadPicturePalette(nullptr));
    EXPECT_EQ(PlatformMessageBoxes(), std::vector<std::string>{kNot256});
}

// The archive is sought in the current directory, then in the directory the
// saver started in, then in the Windows directory; names match without case.
TEST_F(Picture, ArchiveSearchOrder) {
    struct Case {
        const char* what;
        bool inWork, inStart, inWindows;
        int rewritten;  // 0 work, 1 start, 2 windows, -1 none
    };
    const Case cases[] = {
        {"all three", true, true, true, 0},
        {"not in the current directory", false, true, true, 1},
        {"only in the Windows directory", false, false, true, 2},
        {"nowhere", false, false, false, -1},
    };
    const std::string paths[3] = {work.file("lanterna.dar"), other.file("Lanterna.DAR"), archivePath()};
    snprintf(saverState.currentDirectory, sizeof saverState.currentDirectory, "%s", other.path().c_str());
    usePicture(picture(Ramp));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformClearMessageBoxes();
        const bool present[3] = {c.inWork, c.inStart, c.inWindows};
        for (int i = 0; i < 3; i++) {
            unlink(paths[i].c_str());
            if (present[i]) WriteFixtureFile(paths[i], archive);
        }
        EXPECT_EQ(LoadPicturePalette(nullptr) != 0, c.rewritten >= 0);
        for (int i = 0; i < 3; i++) {
            if (!present[i]) continue;
            bool changed = ReadFixtureFile(paths[i]) != archive;
            EXPECT_EQ(changed, i == c.rewritten) << paths[i];
        }
        if (c.rewritten < 0)
            EXPECT_EQ(PlatformMessageBoxes(), std::vector<std::string>{kNoArchive});
        else
            EXPECT_TRUE(PlatformMessageBoxes().empty()) << messages();
    }
}

// An archive too short for the whole colour table is rewritten only within
// its length, and keeps it.
TEST_F(Picture, ShortArchivesKeepTheirLength) {
    usePicture(picture(Ramp));
    for (size_t length : {0, 100, 140, 141, 143, 600, 1035, 1036}) {
        SCOPED_TRACE(testing::Message() << length << " bytes");
        std::vector<uint8_t> before(archive.begin(), archive.begin() + length);
        WriteFixtureFile(archivePath(), before);
        EXPECT_TRUE(LoadPicturePalette(nullptr));
        EXPECT_EQ(ReadFixtureFile(archivePath()), archiveWith(before, 256));
    }
    EXPECT_TRUE(PlatformMessageBoxes().empty()) << messages();
}

TEST_F(Picture, RewriteKeepsPermissionsAndFollowsLinksWithinTheFolder) {
    usePicture(picture(Ramp));
    std::string real = windows.file("real.dar");
    WriteFixtureFile(real, archive);
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    ASSERT_EQ(symlink("real.dar", archivePath().c_str()), 0);
    ASSERT_TRUE(LoadPicturePalette(nullptr));
    struct stat info;
    ASSERT_EQ(lstat(archivePath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadFixtureFile(real), archiveWith(archive, 256));
    EXPECT_EQ(FolderEntries(windows.path()), (std::vector<std::string>{"LANTERNA.DAR", "pic.bmp", "real.dar"}));
}

// The parts of a file that hold data (a sparse file's holes left out), as
// the file system reports them, and its length.
struct Shape {
    off_t length = 0;
    std::vector<std::pair<off_t, std::vector<uint8_t>>> extents;
    bool operator==(const Shape&) const = default;
};
Shape ShapeOf(const std::string& path) {
    Shape shape;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return shape;
    shape.length = lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at < shape.length;) {
        off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        off_t hole = std::min(lseek(fd, data, SEEK_HOLE), shape.length);
        std::vector<uint8_t> bytes(static_cast<size_t>(hole - data));
        if (pread(fd, bytes.data(), bytes.size(), data) != static_cast<ssize_t>(bytes.size())) break;
        shape.extents.push_back({data, std::move(bytes)});
        at = hole;
    }
    close(fd);
    return shape;
}

// The rewrite changes the colours and nothing else: a sparse archive (one a
// tool padded, or a copy that kept its holes) stays as long and as sparse as
// it was, instead of being written back dense at every start with new
// colours; bytes after the records stay too.
TEST_F(Picture, TheRewriteKeepsTheArchivesShape) {
    usePicture(picture(Ramp));
    struct Case {
        const char* what;
        off_t hole;                  // bytes of hole after the archive
        std::vector<uint8_t> after;  // then these bytes
    } cases[] = {
        {"a 256 MB hole after the records", 256 << 20, {}},
        {"a hole, then data", 64 << 20, std::vector<uint8_t>(8192, 0x5A)},
        {"bytes after the records", 0, std::vector<uint8_t>(5000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(archivePath().c_str());
        WriteFixtureFile(archivePath(), archive);
        ASSERT_EQ(chmod(archivePath().c_str(), 0640), 0);
        int fd = open(archivePath().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const off_t end = static_cast<off_t>(archive.size()) + c.hole;
        ASSERT_EQ(ftruncate(fd, end), 0);
        ASSERT_EQ(pwrite(fd, c.after.data(), c.after.size(), end), static_cast<ssize_t>(c.after.size()));
        close(fd);
        Shape before = ShapeOf(archivePath());
        struct stat was;
        ASSERT_EQ(stat(archivePath().c_str(), &was), 0);

        ASSERT_TRUE(LoadPicturePalette(nullptr)) << messages();
        Shape after = ShapeOf(archivePath());
        Shape expected = before;
        ASSERT_FALSE(expected.extents.empty());
        ASSERT_EQ(expected.extents[0].first, 0);
        std::vector<uint8_t>& head = expected.extents[0].second;
        std::vector<uint8_t> patched = archiveWith(std::vector<uint8_t>(head.begin(), head.begin() + 1036), 256);
        std::copy(patched.begin(), patched.end(), head.begin());
        EXPECT_EQ(after.length, expected.length);
        EXPECT_EQ(after.extents.size(), expected.extents.size()) << "the holes were filled";
        EXPECT_TRUE(after == expected) << "the archive's bytes or holes changed";
        struct stat is;
        ASSERT_EQ(stat(archivePath().c_str(), &is), 0);
        EXPECT_TRUE(S_ISREG(is.st_mode));
        EXPECT_EQ(is.st_mode & 07777, 0640u);
        EXPECT_LE(is.st_blocks, was.st_blocks + 8) << "the copy takes more of the disk";
        EXPECT_EQ(FolderEntries(windows.path()), (std::vector<std::string>{"LANTERNA.DAR", "pic.bmp"}));
    }
    EXPECT_TRUE(PlatformMessageBoxes().empty()) << messages();
}

// A writable archive in a folder the user may not write: no temporary can be
// made beside it, so only the colours are written, where they lie, and the
// file keeps its inode, mode, length and holes.
TEST_F(Picture, InAFolderThatAllowsNoTemporaryOnlyTheColoursAreWrittenInPlace) {
    usePicture(picture(Ramp));
    WriteFixtureFile(archivePath(), archive);
    ASSERT_EQ(chmod(archivePath().c_str(), 0666), 0);
    ASSERT_EQ(truncate(archivePath().c_str(), static_cast<off_t>(archive.size()) + (64 << 20)), 0);
    ASSERT_EQ(chmod(windows.path().c_str(), 0555), 0);
    const Shape before = ShapeOf(archivePath());
    struct stat was, is;
    ASSERT_EQ(stat(archivePath().c_str(), &was), 0);
    int status = ExitOfChild(20, [] {
        // Root may write any folder: the rewrite is made as nobody.
        if (geteuid() == 0 && setuid(65534) != 0) return 2;
        return LoadPicturePalette(nullptr) && PlatformMessageBoxes().empty() ? 0 : 1;
    });
    chmod(windows.path().c_str(), 0700);
    ASSERT_EQ(status, 0) << (status == 1 ? "the rewrite failed, or a message was shown" : "the child failed");
    Shape expected = before;
    std::vector<uint8_t>& head = expected.extents.at(0).second;
    std::vector<uint8_t> patched = archiveWith(std::vector<uint8_t>(head.begin(), head.begin() + 1036), 256);
    std::copy(patched.begin(), patched.end(), head.begin());
    EXPECT_TRUE(ShapeOf(archivePath()) == expected) << "the archive's bytes or holes are not the patched ones";
    ASSERT_EQ(stat(archivePath().c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(is.st_mode, was.st_mode);
    EXPECT_EQ(FolderEntries(windows.path()), (std::vector<std::string>{"LANTERNA.DAR", "pic.bmp"}));
}

// A second start with the same picture finds its colours already in the
// archive and leaves the file alone: the same file, not a rewritten copy.
TEST_F(Picture, ColoursAlreadyInTheArchiveAreNotWrittenAgain) {
    usePicture(picture(Ramp));
    WriteFixtureFile(archivePath(), archive);
    ASSERT_TRUE(LoadPicturePalette(nullptr));
    struct stat first, second;
    ASSERT_EQ(stat(archivePath().c_str(), &first), 0);
    ASSERT_TRUE(LoadPicturePalette(nullptr));
    ASSERT_EQ(stat(archivePath().c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino) << "the archive was replaced although nothing in it changed";
    EXPECT_EQ(ReadFixtureFile(archivePath()), archiveWith(archive, 256));
}

// Only the saver's own archive is rewritten: a file found under its name
// that is no DAR archive, is marked read-only, or is a link out of its
// folder or to another owner's file stays as it is, and the saver goes on
// as after a failed rewrite. What is no plain file is not opened at all
// (a FIFO would block the start), so the search goes on past it.
TEST_F(Picture, RewriteLeavesFilesThatAreNotTheSaversArchiveAlone) {
    std::vector<uint8_t> notDar(1200);
    for (size_t i = 0; i < notDar.size(); i++) notDar[i] = (uint8_t)(i * 13);
    struct Case {
        const char* what;
        bool asRoot;                         // needs root (chown)
        std::function<std::string()> plant;  // makes the file; gives the path that must not change
        bool windowsRewritten;               // the search went on to the Windows directory's archive
    };
    const std::string inWork = work.file("lanterna.dar");
    const Case cases[] = {
        {"not a DAR archive", false,
         [&] {
             WriteFixtureFile(inWork, notDar);
             return inWork;
         },
         false},
        {"a link out of its folder", false,
         [&] {
             WriteFixtureFile(other.file("real.dar"), archive);
             symlink(other.file("real.dar").c_str(), inWork.c_str());
             return other.file("real.dar");
         },
         false},
        {"a link to another owner's file", true,
         [&] {
             WriteFixtureFile(work.file("theirs.dar"), archive);
             EXPECT_EQ(chown(work.file("theirs.dar").c_str(), 4242, 4242), 0);
             symlink("theirs.dar", inWork.c_str());
             return work.file("theirs.dar");
         },
         false},
        {"marked read-only", false,
         [&] {
             WriteFixtureFile(inWork, archive);
             chmod(inWork.c_str(), 0444);
             return inWork;
         },
         false},
        {"a folder", false,
         [&] {
             mkdir(inWork.c_str(), 0755);
             return inWork;
         },
         true},
        {"a FIFO", false,
         [&] {
             mkfifo(inWork.c_str(), 0644);
             return inWork;
         },
         true},
    };
    usePicture(picture(Ramp));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && geteuid() != 0) continue;
        for (const char* name : {"lanterna.dar", "theirs.dar"}) {
            unlink(work.file(name).c_str());
            rmdir(work.file(name).c_str());
        }
        unlink(other.file("real.dar").c_str());
        WriteFixtureFile(archivePath(), archive);
        PlatformClearMessageBoxes();
        std::string kept = c.plant();
        struct stat before, after;
        ASSERT_EQ(lstat(kept.c_str(), &before), 0);
        std::vector<uint8_t> bytes = S_ISREG(before.st_mode) ? ReadFixtureFile(kept) : std::vector<uint8_t>{};
        // In a child: a start that blocks on the FIFO fails here instead of hanging.
        int status = ExitOfChild(20, [] {
            return LoadPicturePalette(nullptr) && PlatformMessageBoxes().empty() ? 0 : 1;
        });
        ASSERT_EQ(status, 0) << (status < 0 ? "the start hung" : "the start failed or said something");
        ASSERT_EQ(lstat(kept.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by another file";
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_TRUE(ReadFixtureFile(kept) == bytes) << "changed";
        }
        EXPECT_EQ(ReadFixtureFile(archivePath()) != archive, c.windowsRewritten);
        for (const TemporaryFolder* folder : {&work, &other, &windows})
            for (const std::string& name : FolderEntries(folder->path()))
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "temporary file left: " << name;
    }
}

// The picture itself at a FIFO fails as a picture that does not open.
TEST_F(Picture, PictureThatIsAFifoDoesNotBlockTheStart) {
    WriteFixtureFile(archivePath(), archive);
    ASSERT_EQ(mkfifo(windows.file("pic.bmp").c_str(), 0644), 0);
    snprintf(saverState.settings.picturePath, sizeof saverState.settings.picturePath, "%s\\pic.bmp",
             windows.path().c_str());
    int status = ExitOfChild(20, [] {
        return !LoadPicturePalette(nullptr) && PlatformMessageBoxes() == std::vector<std::string>{kOpenFailed} ? 0
                                                                                                               : 1;
    });
    EXPECT_EQ(status, 0) << (status < 0 ? "the start hung" : "not refused with the open message");
    EXPECT_TRUE(ReadFixtureFile(archivePath()) == archive);
}

// A run killed while it rewrote the archive: a catchable signal removes the
// temporary file on the way out; one left by a kill that cannot be caught
// is removed by the next run, once the process that made it is gone.
TEST_F(Picture, InterruptedRewritesLeaveNoTemporaries) {
    WriteFixtureFile(archivePath(), archive);
    usePicture(picture(Ramp));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int status = ExitOfChild(20, [signal] {
            PlatformRaiseBeforeCommit(signal);
            LoadPicturePalette(nullptr);
            return 0;
        });
        EXPECT_EQ(status, 128 + signal) << "the signal did not end the run";
        EXPECT_EQ(FolderEntries(windows.path()), (std::vector<std::string>{"LANTERNA.DAR", "pic.bmp"}));
        EXPECT_TRUE(ReadFixtureFile(archivePath()) == archive);
    }
    const std::string stale = ".LANTERNA.DAR.tmp-" + std::to_string(EndedProcess()) + "-Ab3dEf";
    // A writer that lives holds a lock on its temporary, whatever its number.
    const std::string live = ".LANTERNA.DAR.tmp-" + std::to_string(EndedProcess()) + "-Xy4zW5";
    const std::string users = ".LANTERNA.DAR.tmp-mine";
    for (const std::string& name : {stale, live, users}) WriteFixtureFile(windows.file(name), {1, 2, 3});
    int holder = open(windows.file(live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(LoadPicturePalette(nullptr));
    close(holder);
    std::vector<std::string> left = {live, users, "LANTERNA.DAR", "pic.bmp"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(FolderEntries(windows.path()), left);
    EXPECT_EQ(ReadFixtureFile(archivePath()), archiveWith(archive, 256));
}

// A rewrite that cannot be written (a full disk) leaves the old archive
// whole; the saver goes on with the colours stored there, and says nothing.
TEST_F(Picture, FailedRewriteKeepsTheOldArchive) {
    WriteFixtureFile(archivePath(), archive);
    usePicture(picture(Ramp));
    BOOL result = FALSE;
    WithFileSizeLimit(archive.size() / 2, [&] { result = LoadPicturePalette(nullptr); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(PlatformMessageBoxes().empty()) << messages();
    EXPECT_TRUE(ReadFixtureFile(archivePath()) == archive) << "the archive changed";
    EXPECT_EQ(FolderEntries(windows.path()), (std::vector<std::string>{"LANTERNA.DAR", "pic.bmp"}))
        << "a temporary file was left";
    EXPECT_EQ(saverState.colourCount, 256);
}

TEST_F(Picture, NoWorkMemoryForTheArchive) {
    WriteFixtureFile(archivePath(), archive);
    usePicture(picture(Ramp));
    PlatformFailAllocation(1);
    EXPECT_FALSE(LoadPicturePalette(nullptr));
    EXPECT_EQ(PlatformMessageBoxes(), std::vector<std::string>{kNoWorkMemory});
    EXPECT_TRUE(ReadFixtureFile(archivePath()) == archive);
    EXPECT_EQ(PlatformLiveGlobalBlocks(), 0);
}

// An archive without pattern 1: the mask is still built, nothing painted.
TEST_F(Picture, NoPattern1StillBuildsTheMask) {
    WriteFixtureFile(archivePath(), DarFixtureArchive({DarFixtureFilled(4, 4, 1)}, archiveColours));
    usePicture(picture(Ramp));
    ASSERT_TRUE(LoadPicturePalette(nullptr));
    ASSERT_EQ(PatEntryDARFile(0, 4, "LANTERNA.DAR"), 1);
    EXPECT_TRUE(LoadPicture(nullptr));
    EXPECT_EQ(mask[0], 0);  // Ramp(0, 0) = 0: black
    EXPECT_EQ(mask[1], 1);
    EXPECT_EQ(mask[479 * 640 + 5], 1);
}

}  // namespace

// lanterna-picture, run as users run it, on pictures made here.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/saver_fixture.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string stderrText;
};

// `bounded`: with at most 1 GB of address space (not under the sanitizers,
// whose shadow memory needs far more), and ended after 60 seconds.
ToolRun RunTool(const std::vector<std::string>& args, const fs::path& dir, bool bounded = false) {
    std::string command = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna-picture";
#if !defined(__SANITIZE_ADDRESS__)
    if (bounded) command = "ulimit -v 1048576; exec timeout 60 " + command;
#else
    if (bounded) command = "exec timeout 60 " + command;
#endif
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>'" + (dir / "stderr.txt").string() + "'";
    const int raw = std::system(command.c_str());
    std::ifstream err(dir / "stderr.txt");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

// What the saver reads of a background: 8 bits, 640 x 480, bottom-up,
// uncompressed, the colour table after the 40-byte header.
struct Bmp {
    uint32_t headerSize = 0, compression = 0, coloursUsed = 0, offBits = 0;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    std::vector<uint8_t> colours;  // blue, green, red, 0
    std::vector<uint8_t> rows;     // as stored, bottom row first
    uint8_t Blue(int i) const { return colours[4 * i]; }
    bool Black(int index) const {
        return colours[4 * index] == 0 && colours[4 * index + 1] == 0 && colours[4 * index + 2] == 0;
    }
    // Pixel (x, y) with y = 0 at the top.
    int At(int x, int y) const { return rows[static_cast<size_t>(479 - y) * 640 + x]; }
};

uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + i];
    return v;
}

Bmp ReadBmp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bmp b;
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return b;
    b.offBits = Le(d, 10, 4);
    b.headerSize = Le(d, 14, 4);
    b.width = static_cast<int32_t>(Le(d, 18, 4));
    b.height = static_cast<int32_t>(Le(d, 22, 4));
    b.bits = static_cast<uint16_t>(Le(d, 28, 2));
    b.compression = Le(d, 30, 4);
    b.coloursUsed = Le(d, 46, 4);
    if (b.coloursUsed > 256 || 54 + 4 * b.coloursUsed > d.size()) return b;
    b.colours.assign(d.begin() + 54, d.begin() + 54 + 4 * b.coloursUsed);
    if (b.offBits + 640u * 480u <= d.size()) b.rows.assign(d.begin() + b.offBits, d.begin() + b.offBits + 640 * 480);
    return b;
}

// Pictures are drawn pixel by pixel and saved with gdk-pixbuf's own writers.
void MakePicture(const fs::path& path, const char* type, int w, int h, bool alpha,
                 const std::function<void(int, int, uint8_t*)>& paint) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    const int n = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
    uint8_t* px = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t c[4] = {0, 0, 0, 255};
            paint(x, y, c);
            std::memcpy(px + y * stride + x * n, c, n);
        }
    GError* error = nullptr;
    ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), type, &error, nullptr)) << (error ? error->message : "");
    g_object_unref(p);
}

class PictureTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("lanterna-picture-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool and checks what every output must be.
    Bmp Convert(const fs::path& in, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {in.string(), (dir / "out.bmp").string()};
        args.insert(args.end(), options.begin(), options.end());
        ToolRun run = RunTool(args, dir);
        EXPECT_EQ(run.status, 0) << run.stderrText;
        Bmp b = ReadBmp(dir / "out.bmp");
        EXPECT_EQ(b.headerSize, 40u);
        EXPECT_EQ(b.width, 640);
        EXPECT_EQ(b.height, 480) << "bottom-up, 480 rows";
        EXPECT_EQ(b.bits, 8);
        EXPECT_EQ(b.compression, 0u);
        EXPECT_GE(b.coloursUsed, 1u);
        EXPECT_LE(b.coloursUsed, 214u);
        EXPECT_EQ(b.offBits, 54 + 4 * b.coloursUsed) << "pixels right after the colour table";
        EXPECT_EQ(b.rows.size(), 640u * 480u);
        if (b.rows.size() == 640u * 480u) {
            std::set<int> used(b.rows.begin(), b.rows.end());
            EXPECT_LT(*used.rbegin(), static_cast<int>(b.coloursUsed)) << "a pixel beyond the colour table";
        }
        return b;
    }

    fs::path dir;
};

TEST_F(PictureTool, EveryCommonFormatBecomesABackground) {
    const auto gradient = [](int x, int y, uint8_t* c) {
        c[0] = static_cast<uint8_t>(40 + x % 200);
        c[1] = static_cast<uint8_t>(40 + y % 200);
        c[2] = 128;
    };
    struct Case {
        const char* file;
        const char* type;
        int w, h;
    } cases[] = {
        {"large.png", "png", 800, 600}, {"small.jpg", "jpeg", 320, 240}, {"odd.bmp", "bmp", 333, 251},
        {"pic.tiff", "tiff", 640, 480}, {"pic.webp", "webp", 700, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MakePicture(dir / c.file, c.type, c.w, c.h, false, gradient);
        Bmp b = Convert(dir / c.file);
        EXPECT_GT(b.coloursUsed, 16u) << "a colourful gradient keeps many colours";
    }
}

TEST_F(PictureTool, SvgWithAnXmlDeclarationRendersAtFullSize) {
    std::ofstream(dir / "pic.svg") << "<?xml version=\"1.0\"?>\n<!-- a comment first -->\n"
                                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
                                      "<rect width=\"64\" height=\"48\" fill=\"#000\"/>"
                                      "<rect x=\"32\" y=\"24\" width=\"32\" height=\"24\" fill=\"#fff\"/></svg>";
    Bmp b = Convert(dir / "pic.svg");
    EXPECT_TRUE(b.Black(b.At(100, 100))) << "top-left quarter is black";
    EXPECT_FALSE(b.Black(b.At(500, 400))) << "bottom-right quarter is white";
    EXPECT_GT(b.colours[4 * b.At(500, 400)], 240);
}

TEST_F(PictureTool, DarkNoiseTurnsToExactBlackAndStaysWhenSwitchedOff) {
    // Left half: a dark, noisy night sky (luminance 5..20). Right half: bright.
    MakePicture(dir / "night.png", "png", 640, 480, false, [](int x, int y, uint8_t* c) {
        const uint8_t v = static_cast<uint8_t>(5 + (x * 7 + y * 13) % 16);
        if (x < 320)
            c[0] = c[1] = c[2] = v;
        else
            c[0] = 200, c[1] = 180, c[2] = 90;
    });
    Bmp crushed = Convert(dir / "night.png");
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 320; x += 5)
            ASSERT_TRUE(crushed.Black(crushed.At(x, y))) << "pixel (" << x << ", " << y << ") not exact black";
    EXPECT_FALSE(crushed.Black(crushed.At(500, 200)));

    Bmp kept = Convert(dir / "night.png", {"--black-below", "0"});
    int nonBlack = 0;
    for (int x = 0; x < 320; ++x) nonBlack += !kept.Black(kept.At(x, 240));
    EXPECT_GT(nonBlack, 200) << "with the threshold off the dark sky keeps its colours";
}

TEST_F(PictureTool, AlphaIsCompositedOverBlack) {
    MakePicture(dir / "alpha.png", "png", 640, 480, true, [](int x, int, uint8_t* c) {
        c[0] = c[1] = c[2] = 255;
        c[3] = x < 320 ? 0 : 255;  // left half transparent
    });
    Bmp b = Convert(dir / "alpha.png");
    EXPECT_TRUE(b.Black(b.At(10, 10)));
    EXPECT_FALSE(b.Black(b.At(600, 10)));
}

TEST_F(PictureTool, WidePicturesAreCroppedOrPadded) {
    // 1000 x 300, white everywhere: crop fills the frame, pad leaves bars.
    MakePicture(dir / "wide.png", "png", 1000, 300, false, [](int, int, uint8_t* c) { c[0] = c[1] = c[2] = 255; });
    Bmp crop = Convert(dir / "wide.png");
    EXPECT_FALSE(crop.Black(crop.At(320, 0)));
    EXPECT_FALSE(crop.Black(crop.At(320, 479)));

    Bmp pad = Convert(dir / "wide.png", {"--fit", "pad", "--no-dither"});
    // 1000 x 300 scaled to 640 x 192: bars of 144 rows above and below.
    EXPECT_TRUE(pad.Black(pad.At(320, 100)));
    EXPECT_TRUE(pad.Black(pad.At(320, 400)));
    EXPECT_FALSE(pad.Black(pad.At(320, 240)));
    EXPECT_FALSE(pad.Black(pad.At(0, 240)));
}

TEST_F(PictureTool, BadInputFailsWithOneLineAndLeavesTheOutputAlone) {
    std::ofstream(dir / "garbage.png") << "this is not a picture";
    MakePicture(dir / "ok.png", "png", 8, 8, false, [](int, int, uint8_t* c) { c[0] = 255; });
    std::ofstream(dir / "out.bmp") << "the user's old file";
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0644), 0);
    struct stat okBefore;
    ASSERT_EQ(lstat((dir / "ok.png").c_str(), &okBefore), 0);
    const std::vector<uint8_t> okBytes = ReadFixtureFile((dir / "ok.png").string());
    // Exit 1: the picture could not be made; 2: the command line is wrong.
    struct Case {
        std::vector<std::string> args;
        const char* says;
        int status;
    } cases[] = {
        {{(dir / "missing.png").string(), (dir / "out.bmp").string()}, "missing.png", 1},
        {{(dir / "garbage.png").string(), (dir / "out.bmp").string()}, "garbage.png", 1},
        // Read through the layer's reader: told at once, never waited on.
        {{(dir / "in.fifo").string(), (dir / "out.bmp").string()}, "in.fifo is not a plain file", 1},
        {{dir.string(), (dir / "out.bmp").string()}, "is a folder, not a file", 1},
        // Its own input by another name would be lost to its conversion.
        {{(dir / "ok.png").string(), (dir / "." / "ok.png").string()}, "is the input picture itself", 2},
        {{(dir / "ok.png").string(), (dir / "out.bmp").string(), "--sparkle"}, "--sparkle", 2},
        {{(dir / "ok.png").string(), (dir / "out.bmp").string(), "--fit", "stretch"}, "stretch", 2},
        {{(dir / "ok.png").string(), (dir / "out.bmp").string(), "--black-below", "300"}, "300", 2},
        {{(dir / "ok.png").string()}, "output", 2},
        {{(dir / "ok.png").string(), (dir / "out.bmp").string(), "extra.bmp"}, "extra.bmp", 2},
        // The folder cannot be made where a file already has its name.
        {{(dir / "ok.png").string(), (dir / "out.bmp" / "in-a-file.bmp").string()}, "out.bmp", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ToolRun run = RunTool(c.args, dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
        EXPECT_NE(run.stderrText.find(c.says), std::string::npos) << run.stderrText;
        if (c.status == 2) {
            EXPECT_NE(run.stderrText.find("--help"), std::string::npos) << run.stderrText;
        }
        std::ifstream old(dir / "out.bmp");
        std::string content((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "the user's old file");
        struct stat okAfter;
        ASSERT_EQ(lstat((dir / "ok.png").c_str(), &okAfter), 0);
        EXPECT_EQ(okAfter.st_ino, okBefore.st_ino) << "the input was replaced";
        EXPECT_EQ(okAfter.st_mode, okBefore.st_mode);
        EXPECT_TRUE(ReadFixtureFile((dir / "ok.png").string()) == okBytes) << "the input changed";
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
}

// The output goes through a temporary file made exclusively under a name no
// one can guess: a link planted at the name the tool once used (OUT.tmp-PID)
// redirects nothing. An output the system would not write (read-only, a
// FIFO) is refused and left as it was.
TEST_F(PictureTool, OutputCannotBeRedirectedAndOnlyWritableFilesAreReplaced) {
    MakePicture(dir / "ok.png", "png", 8, 8, false, [](int, int, uint8_t* c) { c[0] = 255; });
    std::ofstream(dir / "victim") << "someone else's file";
    const std::string tool = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna-picture";
    const std::string in = (dir / "ok.png").string(), out = (dir / "out.bmp").string();
    pid_t child = fork();
    if (child == 0) {
        // The pid survives exec: the link waits at the name the tool would take.
        std::string planted = out + ".tmp-" + std::to_string(getpid());
        if (symlink((dir / "victim").c_str(), planted.c_str()) != 0) _exit(99);
        execl(tool.c_str(), tool.c_str(), in.c_str(), out.c_str(), (char*)nullptr);
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream victim(dir / "victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>()),
              "someone else's file");
    EXPECT_EQ(ReadBmp(dir / "out.bmp").width, 640);
    fs::remove(dir / ("out.bmp.tmp-" + std::to_string(child)));

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* says;
    } cases[] = {
        {"read-only",
         [](const fs::path& p) {
             std::ofstream(p) << "old";
             chmod(p.c_str(), 0444);
         },
         "read-only"},
        {"a FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, "not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path target = dir / "special.bmp";
        fs::remove(target);
        c.plant(target);
        struct stat before, after;
        ASSERT_EQ(lstat(target.c_str(), &before), 0);
        ToolRun run = RunTool({in, target.string()}, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.stderrText.find(c.says), std::string::npos) << run.stderrText;
        ASSERT_EQ(lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
}

TEST_F(PictureTool, MakesTheMissingFolderOfTheOutput) {
    MakePicture(dir / "ok.png", "png", 8, 8, false, [](int x, int, uint8_t* c) { c[0] = x < 4 ? 0 : 255; });
    const fs::path out = dir / "new" / "deeper" / "out.bmp";
    ToolRun run = RunTool({(dir / "ok.png").string(), out.string()}, dir);
    EXPECT_EQ(run.status, 0) << run.stderrText;
    EXPECT_TRUE(fs::is_regular_file(out));
}

// Snow falls through black only: a picture with little black above its
// shapes gets a warning (and is still written), one with open sky does not.
TEST_F(PictureTool, WarnsWhenThePictureLeavesTheSnowNoRoomToFall) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool warned;
        std::function<void(int x, int y, uint8_t* c)> paint;  // on a 64 x 48 picture
    } cases[] = {
        {"all-grey", {}, true, [](int, int, uint8_t* c) { c[0] = c[1] = c[2] = 128; }},
        // Black except a grey band at the top: the sky is below the band, out of reach.
        {"band-on-top", {}, true, [](int, int y, uint8_t* c) { c[0] = c[1] = c[2] = y < 3 ? 128 : 0; }},
        {"night-sky", {}, false, [](int, int y, uint8_t* c) { c[0] = c[1] = c[2] = y > 30 ? 128 : 0; }},
        // A dark blue sky (luminance 42): black once --black-below takes it.
        {"dark-sky",
         {"--black-below", "60"},
         false,
         [](int, int y, uint8_t* c) {
             c[0] = c[1] = y > 30 ? 200 : 40;
             c[2] = y > 30 ? 200 : 60;
         }},
        {"dark-sky-kept",
         {},
         true,
         [](int, int y, uint8_t* c) {
             c[0] = c[1] = y > 30 ? 200 : 40;
             c[2] = y > 30 ? 200 : 60;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / (std::string(c.name) + ".png"), out = dir / (std::string(c.name) + ".bmp");
        MakePicture(in, "png", 64, 48, false, c.paint);
        std::vector<std::string> args = {in.string(), out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun run = RunTool(args, dir);
        EXPECT_EQ(run.status, 0) << run.stderrText;
        EXPECT_TRUE(fs::is_regular_file(out));
        if (c.warned) {
            EXPECT_NE(run.stderrText.find("warning"), std::string::npos) << run.stderrText;
            EXPECT_NE(run.stderrText.find("--black-below"), std::string::npos) << run.stderrText;
            EXPECT_NE(run.stderrText.find("--fit pad"), std::string::npos) << run.stderrText;
        } else {
            EXPECT_EQ(run.stderrText, "");
        }
    }
}

// A night sky fading from black at the top to luminance 50 above bright hills:
// the default threshold (24) cuts it along one row, and the warning names the
// threshold that keeps all of it black; with that threshold, or a sky that
// ends in a shape's outline, nothing is said.
TEST_F(PictureTool, WarnsWhenTheThresholdCutsAGradedSkyIntoAHardEdge) {
    auto graded = [](int, int y, uint8_t* c) { c[0] = c[1] = c[2] = y >= 36 ? 200 : (uint8_t)(y * 50 / 36); };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::function<void(int x, int y, uint8_t* c)> paint;  // on a 64 x 48 picture
        const char* warning;                                  // "" for none
    } cases[] = {
        {"graded", {}, graded, "--black-below 24 cuts the sky fading to black into a hard edge along row"},
        {"graded-black", {"--black-below", "52"}, graded, ""},
        // Black sky over a dark slope: the first colour is a shape's outline, no cut gradient.
        {"outline", {}, [](int x, int y, uint8_t* c) { c[0] = c[1] = c[2] = y * 2 > 48 + x / 4 ? 40 : 0; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / (std::string(c.name) + ".png");
        MakePicture(in, "png", 64, 48, false, c.paint);
        std::vector<std::string> args = {in.string(), (dir / "out.bmp").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun run = RunTool(args, dir);
        EXPECT_EQ(run.status, 0) << run.stderrText;
        if (*c.warning) {
            EXPECT_NE(run.stderrText.find(c.warning), std::string::npos) << run.stderrText;
            int keeps = -1;
            size_t at = run.stderrText.find("; --black-below ");
            if (at != std::string::npos) keeps = std::atoi(run.stderrText.c_str() + at + 16);
            EXPECT_GE(keeps, 50) << run.stderrText;
            EXPECT_LE(keeps, 60) << run.stderrText;
        } else {
            EXPECT_EQ(run.stderrText.find("hard edge"), std::string::npos) << run.stderrText;
        }
    }
}

// Pictures that cost far more to decode than to store, written byte by byte.
void PutBe32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}
void PngChunk(std::string* out, const char* type, const std::string& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    *out += body;
    PutBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}
// A black RGB PNG of w x h: its rows of zeros deflate about a thousandfold.
void WritePngBomb(const fs::path& path, uint32_t w, uint32_t h) {
    std::string png = "\x89PNG\r\n\x1a\n", header;
    PutBe32(&header, w);
    PutBe32(&header, h);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    PngChunk(&png, "IHDR", header);
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const std::vector<uint8_t> row(1 + 3 * static_cast<size_t>(w), 0);  // filter byte 0, then the pixels
    std::string idat;
    std::vector<uint8_t> buffer(1 << 20);
    for (uint32_t y = 0; y <= h; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            idat.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    PngChunk(&png, "IDAT", idat);
    PngChunk(&png, "IEND", "");
    std::ofstream(path, std::ios::binary) << png;
}
// A GIF whose logical screen is w x h around one pixel.
void WriteGifBomb(const fs::path& path, uint16_t w, uint16_t h) {
    const uint8_t gif[] = {'G',
                           'I',
                           'F',
                           '8',
                           '9',
                           'a',
                           static_cast<uint8_t>(w),
                           static_cast<uint8_t>(w >> 8),
                           static_cast<uint8_t>(h),
                           static_cast<uint8_t>(h >> 8),
                           0x80,
                           0,
                           0,  // two colours
                           0,
                           0,
                           0,
                           255,
                           255,
                           255,
                           0x21,
                           0xF9,
                           4,
                           0,
                           0,
                           0,
                           0,
                           0,  // graphic control
                           0x2C,
                           0,
                           0,
                           0,
                           0,
                           1,
                           0,
                           1,
                           0,
                           0,  // one 1 x 1 image at (0, 0)
                           2,
                           2,
                           0x44,
                           0x01,
                           0,  // clear, 0, end
                           0x3B};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
}

// Pictures made to exhaust the converter: each is refused in one line that
// says what it is, exit 1, the output left as it was, and never by running
// out of memory (an address-space limit of 1 GB holds the run to it) or
// waiting on a file that never ends. A large photo still converts.
TEST_F(PictureTool, PictureBombsAreRefusedInOneLine) {
    WritePngBomb(dir / "bomb.png", 20000, 20000);
    ASSERT_LT(fs::file_size(dir / "bomb.png"), 2u << 20) << "the bomb is small";
    WriteGifBomb(dir / "bomb.gif", 20000, 20000);
    {
        int fd = open((dir / "huge.svg").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 3ll << 30), 0) << "a sparse 3 GB file";
        close(fd);
    }
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0644), 0);
    // A vector picture says it is 100000 x 100000: it is drawn smaller, not refused.
    std::ofstream(dir / "vast.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" "
                                       "height=\"100000\"><rect width=\"100000\" height=\"100000\"/>"
                                       "<rect y=\"60000\" width=\"100000\" height=\"40000\" fill=\"#fff\"/></svg>";
    MakePicture(dir / "photo.jpg", "jpeg", 4000, 3000, false, [](int x, int y, uint8_t* c) {
        if (y < 1200) return;  // a night sky over the shapes, so the snow has room
        c[0] = static_cast<uint8_t>(x * 255 / 4000), c[1] = static_cast<uint8_t>(y * 255 / 3000), c[2] = 90;
    });
    struct Case {
        const char* file;
        int status;
        const char* says;
        bool viaSaver = true;  // also given to lanterna --picture (whose command line refuses what is no file)
    } cases[] = {
        {"bomb.png", 1, "is 20000 x 20000 (400 megapixels): lanterna-picture takes pictures of up to 120 megapixels"},
        {"bomb.gif", 1, "is 20000 x 20000 (400 megapixels): lanterna-picture takes pictures of up to 120 megapixels"},
        {"huge.svg", 1, "is 3072 MB: lanterna-picture reads pictures of up to 256 MB (SVG 64 MB)"},
        {"pipe.png", 1, "is not a plain file", false},
        {"photo.jpg", 0, ""},
        {"vast.svg", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream(dir / "out.bmp") << "the user's old file";
        fs::permissions(dir / "out.bmp", fs::perms(0640));
        ToolRun run = RunTool({(dir / c.file).string(), (dir / "out.bmp").string()}, dir, true);
        EXPECT_EQ(run.status, c.status) << run.stderrText;
        struct stat info;
        ASSERT_EQ(lstat((dir / "out.bmp").c_str(), &info), 0);
        if (c.status != 0) {
            EXPECT_EQ(run.stderrText, "lanterna-picture: " + (dir / c.file).string() + " " + c.says + "\n");
            std::ifstream old(dir / "out.bmp");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the user's old file");
            EXPECT_EQ(info.st_mode, S_IFREG | 0640u);
        } else {
            EXPECT_EQ(run.stderrText, "");
            Bmp b = ReadBmp(dir / "out.bmp");
            EXPECT_EQ(b.width, 640);
            EXPECT_EQ(b.height, 480);
            EXPECT_EQ(info.st_mode, S_IFREG | 0640u) << "the replaced file keeps its mode";
        }
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();

        // The saver's --picture goes the same way: one line, exit 1, nothing recorded or cached.
        if (!c.viaSaver) continue;
        fs::remove_all(dir / "home");
        fs::create_directories(dir / "home/w");
        for (const char* name : {"LANTERNA.DAR", "LANTERNA.BMP", "LANTERNA.MID"})
            fs::copy_file(fs::path(LANTERNA_BINARY_DIR) / "share/lanterna" / name, dir / "home/w" / name);
        std::string command = "cd '" + dir.string() + "' && env -i PATH=/usr/bin:/bin LANTERNA_HOST=headless HOME='" +
                              (dir / "home").string() + "' LANTERNA_WINDIR='" + (dir / "home/w").string() + "' ";
#if !defined(__SANITIZE_ADDRESS__)
        command = "ulimit -v 1048576; " + command;
#endif
        command += "timeout 60 " + std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna --picture '" +
                   (dir / c.file).string() + "' --record x.gif --frames 2 2>'" + (dir / "stderr.txt").string() + "'";
        const int raw = std::system(command.c_str());
        std::ifstream err(dir / "stderr.txt");
        const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << said;
        if (c.status != 0) {
            EXPECT_EQ(said, "lanterna: --picture " + (dir / c.file).string() + ": " + (dir / c.file).string() + " " +
                                c.says + "\n");
            EXPECT_FALSE(fs::exists(dir / "x.gif"));
            EXPECT_TRUE(!fs::exists(dir / "home/.cache/lanterna") || fs::is_empty(dir / "home/.cache/lanterna"));
        } else {
            EXPECT_TRUE(fs::is_regular_file(dir / "x.gif")) << said;
        }
        fs::remove(dir / "x.gif");
    }
}

}  // namespace

// The recorder: the GIF writer read back frame by frame, and the program
// `lanterna --record` run as a user runs it, on a Windows directory of our own.
#include <dirent.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <map>
#include <string>
#include <vector>

#include "program_record/gif_lzw_reference.h"
#include "program_record/gif_reader.h"
#include "program/program_record.h"
#include "support/program_run.h"
#include "support/saver_fixture.h"

extern char** environ;

namespace {

// Hidden names are listed too, which is how the tests see a temporary file left behind. readdir
// gives no fixed order, so the names are sorted and can be compared with a literal list. A folder
// that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- The GIF writer --------------------------------------------------------

struct Picture {
    std::vector<uint8_t> pixels;        // 32 x 8
    std::vector<PALETTEENTRY> palette;  // 256
};
constexpr int kW = 32, kH = 8;

// Red is the index itself, so the 256 entries are all different and a wrong index shows as a wrong
// colour. The salt shifts blue alone: entry 1 is (1, 254, 7) with salt 0 and (1, 254, 106) with
// salt 99.
std::vector<PALETTEENTRY> Palette(int salt) {
    std::vector<PALETTEENTRY> palette(256);
    for (int i = 0; i < 256; i++)
        palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>((i * 7 + salt) & 255), 0};
    return palette;
}

// The screen only points into the picture's vectors, so the picture has to live through the call.
// The rows are packed, which makes the pitch equal to the width.
bool AddPicture(GifRecording* gif, const Picture& picture, DWORD tick, std::string* error) {
    RecordScreen screen;
    screen.width = kW;
    screen.height = kH;
    screen.pitch = kW;
    screen.pixels = picture.pixels.data();
    screen.palette = picture.palette.data();
    return GifAddFrame(gif, screen, tick, error);
}

// Turns indices into three bytes a pixel, the layout of ReadFrame::rgb. Frames are then compared
// by the colours shown, whatever indices or colour table the writer picked.
std::vector<uint8_t> Rgb(const Picture& picture) {
    std::vector<uint8_t> rgb;
    for (uint8_t index : picture.pixels) {
        const PALETTEENTRY& c = picture.palette[index];
        rgb.insert(rgb.end(), {c.peRed, c.peGreen, c.peBlue});
    }
    return rgb;
}

// Six pictures go in with set ticks, each chosen to force one decision of the writer: full frame,
// unchanged frame, small rectangle, no spare index, changed palette and palette changed back. The
// file is then read back and each frame is checked for its pixels, delay, rectangle, transparency
// and colour table.
TEST(GifWriter, EveryFrameReadsBackAsItWasShown) {
    TemporaryFolder folder;
    std::string path = folder.file("run.gif");
    Picture first{std::vector<uint8_t>(kW * kH, 7), Palette(0)};
    for (int i = 0; i < kW * kH; i++) first.pixels[i] = static_cast<uint8_t>(i % 5);
    Picture onePixel = first;
    // Row 3, column 9 held index 0 (105 % 5), so this is a real change. It is the only one, hence
    // the expected rectangle (9, 3)-(10, 4).
    onePixel.pixels[3 * kW + 9] = 200;
    Picture everyIndex = first;  // all 256 indices change: none is left to mark unchanged pixels
    // There are exactly 256 pixels, so i + 128 wrapped to a byte uses each index once: pixel 0
    // gets 128, pixel 127 gets 255 and pixel 128 gets 0.
    for (int i = 0; i < kW * kH; i++) everyIndex.pixels[i] = static_cast<uint8_t>(i + 128);  // and every pixel
    Picture newColours = everyIndex;
    // The indices stay the same and only the colours move. A writer that compared indices alone
    // would miss this change.
    newColours.palette = Palette(99);
    Picture oldColours = newColours;
    // Going back to the first palette is expected to need no local colour table, though the frame
    // before had one.
    oldColours.palette = Palette(0);
    oldColours.pixels[0] = 1;
    struct Step {
        const Picture* picture;
        // Milliseconds. A delay is the time since the first frame, in hundredths, less the delays
        // already given, so rounding does not pile up. At tick 1250 the elapsed time is 250 ms and
        // the first four delays add up to 2 + 2 + 2 + 19 = 25.
        DWORD tick;
        int delay;         // the delay it gets: the clock's, in hundredths, at least 2
        // Right and bottom lie just outside the rectangle, so {0, 0, 1, 1} is one pixel. That is
        // what a frame with no change still covers, since a frame is written for it all the same.
        RECT written;      // the rectangle the frame covers
        bool transparent;  // unchanged pixels marked transparent
        bool localColours;
    } steps[] = {
        {&first, 1000, 2, {0, 0, kW, kH}, false, false},        // 17 ms later: 2
        {&first, 1017, 2, {0, 0, 1, 1}, false, false},          // nothing changed; 33 ms: 3 - 2 = 1, at least 2
        {&onePixel, 1033, 2, {9, 3, 10, 4}, true, false},       // 50 ms: 5 - 4 = 1 -> 2
        {&everyIndex, 1050, 19, {0, 0, kW, kH}, false, false},  // 250 ms: 25 - 6
        {&newColours, 1250, 2, {0, 0, kW, kH}, false, true},    // 267 ms: 27 - 25
        {&oldColours, 1267, 2, {0, 0, kW, kH}, false, false},   // the last keeps the one before's delay
    };
    GifRecording gif;
    std::string error;
    ASSERT_TRUE(GifBegin(&gif, path, &error)) << error;
    for (const Step& step : steps) ASSERT_TRUE(AddPicture(&gif, *step.picture, step.tick, &error)) << error;
    // The one entry is the temporary file. The next check reads the final path, which must give no
    // bytes until GifFinish has run.
    EXPECT_EQ(Entries(folder.path()).size(), 1u);
    EXPECT_EQ(ReadFixtureFile(path).size(), 0u) << "nothing at the path before the last frame is in";
    ASSERT_TRUE(GifFinish(&gif, &error)) << error;
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"run.gif"}) << "the temporary file became the GIF";

    ReadGif read;
    ASSERT_TRUE(ReadGifFile(path, &read, &error)) << error;
    EXPECT_EQ(read.width, kW);
    EXPECT_EQ(read.height, kH);
    EXPECT_TRUE(read.loops);
    // This has to stop the test on a mismatch, because the loop below indexes read.frames by the
    // number of steps.
    ASSERT_EQ(read.frames.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); i++) {
        const ReadFrame& frame = read.frames[i];
        EXPECT_EQ(frame.rgb, Rgb(*steps[i].picture)) << "frame " << i << " as shown";
        EXPECT_EQ(frame.delay, steps[i].delay) << "frame " << i;
        // The reader gives a corner and a size, which are turned into the exclusive right and
        // bottom that the steps use.
        RECT got = {frame.left, frame.top, frame.left + frame.width, frame.top + frame.height};
        const RECT& want = steps[i].written;
        EXPECT_TRUE(got.left == want.left && got.top == want.top && got.right == want.right &&
                    got.bottom == want.bottom)
            << "frame " << i << ": covers (" << got.left << ", " << got.top << ")-(" << got.right << ", "
            << got.bottom << ")";
        // A negative index means that the frame has no transparent colour.
        EXPECT_EQ(frame.transparent >= 0, steps[i].transparent) << "frame " << i;
        EXPECT_EQ(frame.localColours, steps[i].localColours) << "frame " << i;
    }
}

// Three recordings end without a GIF: one abandoned, one refused for a changed size, one finished
// with no frame. They share one folder, so the single check that it is empty covers all of them. A
// fourth cannot even begin, as its folder does not exist.
TEST(GifWriter, ARecordingThatStopsLeavesNoFile) {
    TemporaryFolder folder;
    Picture picture{std::vector<uint8_t>(kW * kH, 1), Palette(0)};
    std::string error;
    {
        GifRecording gif;
        ASSERT_TRUE(GifBegin(&gif, folder.file("a.gif"), &error));
        ASSERT_TRUE(AddPicture(&gif, picture, 0, &error));
        GifAbandon(&gif);
    }
    {
        GifRecording gif;  // the screen changes its size half-way
        ASSERT_TRUE(GifBegin(&gif, folder.file("b.gif"), &error));
        ASSERT_TRUE(AddPicture(&gif, picture, 0, &error));
        // Twice the width of the first frame, with the same height and palette, so the size alone
        // is the reason for the refusal. The pixels are filled in below, once their buffer exists.
        RecordScreen wider{kW * 2, kH, kW * 2, nullptr, picture.palette.data()};
        std::vector<uint8_t> pixels(kW * 2 * kH);
        wider.pixels = pixels.data();
        EXPECT_FALSE(GifAddFrame(&gif, wider, 20, &error));
        EXPECT_NE(error.find("size"), std::string::npos) << error;
        GifAbandon(&gif);
    }
    {
        GifRecording gif;  // no frame at all
        ASSERT_TRUE(GifBegin(&gif, folder.file("c.gif"), &error));
        // GifAbandon is not called here. The failed GifFinish and the end of the recording's scope
        // have to leave the folder empty by themselves.
        EXPECT_FALSE(GifFinish(&gif, &error));
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list. The other tests that print the first entry left behind rely on the same thing.
    EXPECT_TRUE(Entries(folder.path()).empty()) << Entries(folder.path()).front();
    GifRecording gif;
    EXPECT_FALSE(GifBegin(&gif, folder.file("missing/d.gif"), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// ---- The program -----------------------------------------------------------

struct Ran {
    // Stays -1 when the program could not be started, which matches no status a test expects.
    int status = -1;
    std::string out, err;
};

// Runs build/bin/lanterna with `arguments` and only the environment given.
Ran RunLanterna(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                const std::string& scratch) {
    // Output goes into files and not pipes, so the program cannot block on a full pipe while this
    // function sits in waitpid. The files are read after the program has ended and then removed,
    // which leaves the scratch folder clean for the next run.
    std::string program = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna";
    ExecVectors vectors(program, arguments, environment);
    std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Ran ran;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, vectors.argv(), vectors.envp()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A death by signal is reported as a shell would, 128 plus the signal's number. This makes
        // it look the same as an exit with that code; tests that must tell the two apart use
        // WaitFor.
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::vector<uint8_t> out = ReadFixtureFile(outPath), err = ReadFixtureFile(errPath);
    ran.out.assign(out.begin(), out.end());
    ran.err.assign(err.begin(), err.end());
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return ran;
}

// Gives each test three folders. One holds the saver's own files, one takes only the outputs, so
// that its listing can be compared as a whole, and one holds captured output and other scratch
// files.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        // Archive colours: 3 the sky, 20 the flake (entries 0-9 turn into the static colours).
        std::vector<uint32_t> colours(32, 0);
        // These two colours appear nowhere else in the fixture's files, so a test can recognise
        // flakes by colour alone.
        colours[3] = 0x102040;
        colours[20] = 0xC0C0C0;
        WriteFixtureFile(windir.file("LANTERNA.DAR"),
                         DarFixtureArchive({DarFixtureFilled(2, 2, 20), DarFixtureFilled(640, 480, 3)}, colours));
        // Index 1, white, fills columns 200 to 439 and rows 200 to 399. That is a box of 240 x 200
        // pixels, which the first test counts again in the GIF.
        WriteFixtureFile(windir.file("LANTERNA.BMP"), BmpFixture(640, 480, {0x000000, 0xFFFFFF}, 2, [](int x, int y) {
                             return static_cast<uint8_t>(x >= 200 && x < 440 && y >= 200 && y < 400);
                         }));
        // Only the four letters that open a MIDI file. The recordings in these tests succeed with
        // no music behind them.
        WriteFixtureFile(windir.file("LANTERNA.MID"), {'M', 'T', 'h', 'd'});
    }
    // These three variables are all the program gets. With no DISPLAY among them the saver cannot
    // open a window, and with HOME set to the output folder anything written there would show up
    // in the listings.
    std::map<std::string, std::string> Environment(const char* epoch = "77") const {
        return {{"LANTERNA_WINDIR", windir.path()}, {"LANTERNA_EPOCH", epoch}, {"HOME", out.path()}};
    }
    Ran Record(const std::string& gif, const std::vector<std::string>& more = {}, const char* epoch = "77") {
        std::vector<std::string> arguments = {"--record", gif};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return RunLanterna(arguments, Environment(epoch), scratch.path());
    }
    TemporaryFolder windir, out, scratch;
};

// The GIF must depend on the files and the epoch and on nothing else, such as the clock. Two runs
// with epoch 77 are compared byte for byte, then one with 78 must differ, which shows that the
// epoch is really used.
TEST_F(Recorder, TwoRunsWithTheSameFilesAndEpochGiveTheSameGif) {
    Ran a = Record(out.file("a.gif"), {"--frames", "30"});
    ASSERT_EQ(a.status, 0) << a.err;
    Ran b = Record(out.file("b.gif"), {"--frames", "30"});
    ASSERT_EQ(b.status, 0) << b.err;
    std::vector<uint8_t> first = ReadFixtureFile(out.file("a.gif")), second = ReadFixtureFile(out.file("b.gif"));
    ASSERT_FALSE(first.empty());
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two whole GIFs.
    EXPECT_TRUE(first == second) << "two runs gave different GIFs (" << first.size() << " and " << second.size()
                                 << " bytes)";
    Ran c = Record(out.file("c.gif"), {"--frames", "30"}, "78");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_FALSE(ReadFixtureFile(out.file("c.gif")) == first) << "another epoch seeds other snow";
    // Every frame coded exactly as the plain greedy coder codes it.
    EXPECT_EQ(GifAgreesWithThePlainCoder(out.file("a.gif")), "");

    ReadGif read;
    std::string error;
    ASSERT_TRUE(ReadGifFile(out.file("a.gif"), &read, &error)) << error;
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.height, 480);
    ASSERT_EQ(read.frames.size(), 30u) << "one GIF frame per drawn frame";
    // Counts pixels of exactly C0C0C0, the colour SetUp gave to the flakes. The vector holds three
    // bytes a pixel, hence the step of 3.
    auto flakePixels = [](const ReadFrame& frame) {
        int n = 0;
        for (size_t i = 0; i < frame.rgb.size(); i += 3)
            n += frame.rgb[i] == 0xC0 && frame.rgb[i + 1] == 0xC0 && frame.rgb[i + 2] == 0xC0;
        return n;
    };
    auto whitePixels = [](const ReadFrame& frame) {
        int n = 0;
        for (size_t i = 0; i < frame.rgb.size(); i += 3)
            n += frame.rgb[i] == 0xFF && frame.rgb[i + 1] == 0xFF && frame.rgb[i + 2] == 0xFF;
        return n;
    };
    EXPECT_EQ(flakePixels(read.frames[0]), 0) << "the first frame only places the flakes";
    // An exact count, 48000: fewer would mean that part of the box is missing or covered, more
    // that something else is white.
    EXPECT_EQ(whitePixels(read.frames[0]), 240 * 200) << "the first frame shows the picture's box";
    // By frame 30 some of the 220 flakes, placed 21 to 500 rows above, have come down.
    EXPECT_GT(flakePixels(read.frames[29]), 0) << "flakes on the last frame";
    for (size_t i = 0; i < read.frames.size(); i++) EXPECT_EQ(read.frames[i].delay, 2) << "frame " << i;
    EXPECT_NE(a.out.find("30 frames"), std::string::npos) << a.out;
}

TEST_F(Recorder, AFailedStartUpShowsItsMessageAndWritesNoGif) {
    // (A missing picture would be given the shipped one by the first run.)
    WriteFixtureFile(windir.file("LANTERNA.BMP"), BmpFixture(320, 240, {0xFFFFFF}, 1, [](int, int) { return 0; }));
    // The picture written above is a valid bitmap of the wrong size, so start-up gets as far as
    // reading it and then has to refuse it.
    Ran ran = Record(out.file("a.gif"), {"--frames", "5"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("[Lanterna:Error] 画像ｻｲｽﾞ640x480以外には対応していません\n"), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("no GIF written"), std::string::npos) << ran.err;
    EXPECT_TRUE(Entries(out.path()).empty()) << "left behind: " << Entries(out.path()).front();
}

TEST_F(Recorder, BadArgumentsAndUnwritablePlacesAreRefusedPlainly) {
    // Status 2 stands for arguments that make no sense and 1 for a run that could not be done. The
    // texts are searched for inside the output, so a case may give only the telling part of its
    // message.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string error;
    } cases[] = {
        {{"--record"}, 2, "lanterna: --record needs the GIF file to write (see lanterna --help)\n"},
        {{"--record", out.file("x.gif"), "--frames", "0"}, 2, "from 1 to 1000000"},
        {{"--record", out.file("none/x.gif")}, 1, "cannot write " + out.file("none/x.gif")},
    };
    for (const Case& c : cases) {
        Ran ran = RunLanterna(c.arguments, Environment(), scratch.path());
        EXPECT_EQ(ran.status, c.status) << c.arguments.back() << ": " << ran.err;
        EXPECT_NE(ran.err.find(c.error), std::string::npos)
            << "expected \"" << c.error << "\", got \"" << ran.err << "\"";
    }
    EXPECT_TRUE(Entries(out.path()).empty());
}

TEST_F(Recorder, WithoutADisplayTheSaverSaysSoInOneLine) {
    // The last entry is an empty list, the program run with no arguments at all. Each run gets
    // Environment(), which names no display.
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{{"s"}, {"c"}, {"p", "5"}, {}}) {
        Ran ran = RunLanterna(arguments, Environment(), scratch.path());
        std::string shown = arguments.empty() ? "(none)" : arguments[0];
        EXPECT_EQ(ran.status, 1) << shown;
        // Counting line ends catches both a missing message and extra lines from a library.
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << shown << ": " << ran.err;
        EXPECT_NE(ran.err.find("no display"), std::string::npos) << shown << ": " << ran.err;
    }
}

// Starts build/bin/lanterna with `arguments` and only the environment given,
// its output into files in `scratch`, with a file size limit when `sizeLimit`
// is not 0, in `folder` when one is given. Its process id.
pid_t StartLanterna(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                    const std::string& scratch, rlim_t sizeLimit = 0, const std::string& folder = "") {
    // The paths and the argument vectors are built before the fork, so that the child makes
    // nothing but system calls until it becomes the program.
    std::string program = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna";
    ExecVectors vectors(program, arguments, environment);
    std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    // A plain fork leaves room to change the folder and set the limit between fork and exec. In
    // the parent this returns at once, with -1 if the fork failed; the caller waits for the
    // process and reads its output from the scratch folder.
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1), dup2(err, 2);
        // The output files are already open here, so the new folder does not affect where they
        // are. Codes 126 and 127 tell a failed chdir and a failed exec from the program's own
        // codes.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        // The limit survives the exec and holds for each file the program writes, its captured
        // stderr included, not just for the GIF.
        if (sizeLimit != 0) {
            rlimit limit = {sizeLimit, sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(program.c_str(), vectors.argv(), vectors.envp());
        _exit(127);
    }
    return pid;
}

// A death by signal gives 1000 plus its number, kept apart from an exit with 128 plus that number.
// For SIGTERM, 15, a program that cleans up and exits gives 143, while one simply killed gives
// 1015.
int WaitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The program has to catch the signal, remove its temporary file, name the signal and exit by
// itself with 128 plus its number, which is 130 for SIGINT. Being killed outright would come back
// from WaitFor as over 1000 and fail.
TEST_F(Recorder, AStopSignalEndsTheRunWithNoFileLeft) {
    struct Case {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGXFSZ, "SIGXFSZ"}};
    for (const Case& c : cases) {
        // SIGXFSZ comes from the kernel when the GIF outgrows the limit.
        rlim_t limit = c.signal == SIGXFSZ ? 60000 : 0;
        // A million frames is the most that --frames takes, so the run is still going when the
        // signal comes.
        pid_t pid = StartLanterna({"--record", out.file("long.gif"), "--frames", "1000000"}, Environment(),
                                  scratch.path(), limit);
        ASSERT_GT(pid, 0);
        if (c.signal != SIGXFSZ) {
            // Once its temporary file is there, some frames in.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The output folder starts empty, so its first entry is the sign that recording has
            // begun. After 10 seconds the signal is sent anyway and the checks below report what
            // happened.
            while (Entries(out.path()).empty() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Lets some frames through, so that the signal arrives in the middle of writing and
            // not just after the file was made.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(pid, c.signal);
        }
        int status = WaitFor(pid);
        std::vector<uint8_t> err = ReadFixtureFile(scratch.file("stderr"));
        std::string said(err.begin(), err.end());
        EXPECT_EQ(status, 128 + c.signal) << c.name << ": " << said;
        EXPECT_NE(said.find(std::string("stopped by ") + c.name), std::string::npos) << c.name << ": " << said;
        EXPECT_TRUE(Entries(out.path()).empty()) << c.name << " left " << Entries(out.path()).front();
    }
}

// A FIFO where the saver's files are sought would block a plain open until
// a writer came: each must end at once with a line naming it. The settings
// file passed over leaves the defaults, which record.
TEST_F(Recorder, AFifoInPlaceOfASaverFileEndsTheRunAtOnce) {
    struct Case {
        const char* name;
        bool inWindowsFolder;  // else in the run's working folder
        int status;
    } cases[] = {{"Lanterna.ini", true, 0}, {"LANTERNA.BMP", true, 1}, {"lanterna.dar", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fifo = c.inWindowsFolder ? windir.file(c.name) : scratch.file(c.name);
        std::string aside = scratch.file("aside");
        // LANTERNA.BMP exists and is put aside for this case. The other two names are not written
        // by SetUp, so for them the rename finds nothing and there is nothing to put back.
        bool kept = rename(fifo.c_str(), aside.c_str()) == 0;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        pid_t pid = StartLanterna({"--record", out.file("f.gif"), "--frames", "5"}, Environment(), scratch.path(), 0,
                                  scratch.path());
        ASSERT_GT(pid, 0);
        int status = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls and does not simply wait, so that a run blocked on the FIFO fails this test after
        // 20 seconds and does not hang the whole suite.
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // If the loop has already collected the process, kill finds no such process and status
        // stays as it was. If the process ended just after the last poll, this waitpid collects
        // it. Only one still running counts as hung.
        bool hung = kill(pid, 0) == 0 && waitpid(pid, &status, WNOHANG) == 0;
        if (hung) {
            // The killed process must still be collected, or it would stay as a zombie. Its status
            // then comes out as 128 + 9, which no case expects.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        std::vector<uint8_t> err = ReadFixtureFile(scratch.file("stderr"));
        std::string said(err.begin(), err.end());
        EXPECT_FALSE(hung) << "still running after 20 s";
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.status) << said;
        EXPECT_NE(said.find(fifo + ": not a plain file"), std::string::npos) << said;
        EXPECT_EQ(Entries(out.path()),
                  c.status == 0 ? std::vector<std::string>{"f.gif"} : std::vector<std::string>{});
        // The next case expects an output folder with nothing in it. Where no GIF was written this
        // does nothing.
        unlink(out.file("f.gif").c_str());
        struct stat info;
        EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "the FIFO is still a FIFO";
        unlink(fifo.c_str());
        // Puts the real picture back, so that the next case fails for its own FIFO and not for a
        // missing file.
        if (kept) rename(aside.c_str(), fifo.c_str());
    }
}

// The layer's one kind of temporary: a run holds a lock on its own while it
// lives, so the next run for the same name removes only those nobody holds.
TEST_F(Recorder, TheNextRunRemovesOnlyTheTemporariesOfDeadRuns) {
    // Only the first name is to go. The second is locked below, the third belongs to another GIF,
    // and the rest do not fit the pattern: an ending of seven letters, no ending at all, and
    // another kind of name.
    for (const char* name : {".a.gif.tmp-7-AAAAAA", ".a.gif.tmp-8-BBBBBB", ".b.gif.tmp-9-CCCCCC",
                             ".a.gif.tmp-7-TOOLONG", ".a.gif.tmp-7", "a.gif.partial-DDDDDD"})
        WriteFixtureFile(out.file(name), {'G', 'I', 'F'});
    // A flock belongs to this one opening of the file. The program opens the file anew and so
    // meets the lock as it would another run's, even though it was started by this very process.
    int live = open(out.file(".a.gif.tmp-8-BBBBBB").c_str(), O_RDONLY);  // a run still writing holds its lock
    ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
    Ran ran = Record(out.file("a.gif"), {"--frames", "3"});
    // Closing drops the lock, so it has to wait until the run is over; earlier, the program could
    // take this file for a dead run's.
    close(live);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(Entries(out.path()),
              (std::vector<std::string>{".a.gif.tmp-7", ".a.gif.tmp-7-TOOLONG", ".a.gif.tmp-8-BBBBBB",
                                        ".b.gif.tmp-9-CCCCCC", "a.gif", "a.gif.partial-DDDDDD"}));
}

// A pseudo-terminal stands in for the user's terminal: the program gets its far end as stderr, and
// the test reads from the master what would appear on the screen. A second run, with stderr in a
// file, must print nothing there.
TEST_F(Recorder, ShowsProgressOnlyWhenStandardErrorIsATerminal) {
    // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    std::string program = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna";
    ExecVectors vectors(program, {"--record", out.file("a.gif"), "--frames", "40"}, Environment());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the program opens this end. When it exits nobody holds the terminal any more, and the
    // read loop below ends.
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, vectors.argv(), vectors.envp()), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string shown;
    char buffer[4096];
    for (;;) {  // until the program's end closes the terminal
        // Reading goes on while the program runs, since a terminal nobody reads fills up and would
        // block its writer. On Linux the last read fails with an error once the other end is
        // closed, so zero and negative results both end the loop.
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(WaitFor(pid), 0) << shown;
    close(master);
    // The line starts with a carriage return and so overwrites the one before. Frame 16 of 40 is
    // 16 * 100 / 40 = 40 %.
    EXPECT_NE(shown.find("\rrecording " + out.file("a.gif") + ": frame 16 of 40 (40 %)"), std::string::npos) << shown;
    // Four characters: the carriage return, then escape, bracket and K, which erase the line from
    // the cursor on.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "the line is cleared at the end";

    Ran piped = Record(out.file("b.gif"), {"--frames", "40"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "") << "no progress into a file or pipe";
}

// What is at a path, as far as a run could change it: its type and mode,
// its inode, a device's number, a link's text and a file's bytes.
struct Shot {
    bool exists = false;
    mode_t mode = 0;
    // Tells a file written in place from one swapped for another by a rename, which would have a
    // different inode even with the same bytes.
    ino_t inode = 0;
    dev_t device = 0;
    std::string link;
    std::vector<uint8_t> bytes;
};
Shot Take(const std::string& path) {
    Shot shot;
    struct stat info;
    // lstat looks at a link itself and not at what it names. A path with nothing there gives a
    // Shot with exists false and the rest empty, which can be compared like any other.
    if (lstat(path.c_str(), &info) != 0) return shot;
    shot.exists = true;
    shot.mode = info.st_mode;
    shot.inode = info.st_ino;
    shot.device = info.st_rdev;
    if (S_ISLNK(info.st_mode)) {
        char text[4096];
        ssize_t n = readlink(path.c_str(), text, sizeof text);
        // readlink adds no closing zero, so the length it returns is what bounds the text. A
        // failure leaves the text empty.
        shot.link.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    // Only plain files are read: opening a FIFO here would block until a writer came.
    if (S_ISREG(info.st_mode)) shot.bytes = ReadFixtureFile(path);
    return shot;
}
// Uses EXPECT throughout, so one failure reports all the ways in which the file differs.
void ExpectSame(const Shot& before, const Shot& after, const std::string& what) {
    EXPECT_EQ(after.exists, before.exists) << what;
    EXPECT_EQ(after.mode, before.mode) << what << ": the type or mode changed";
    EXPECT_EQ(after.inode, before.inode) << what << ": replaced by another file";
    EXPECT_EQ(after.device, before.device) << what;
    EXPECT_EQ(after.link, before.link) << what;
    EXPECT_TRUE(after.bytes == before.bytes)
        << what << ": its bytes changed (" << before.bytes.size() << " then " << after.bytes.size() << ")";
}
// The magic is a C string without a zero byte inside. Input shorter than it, an empty file
// included, gives false and is not read past its end.
bool StartsWith(const std::vector<uint8_t>& bytes, const char* magic) {
    return bytes.size() >= strlen(magic) && memcmp(bytes.data(), magic, strlen(magic)) == 0;
}

// Outputs follow the tools' rules: a FIFO or a character device is written
// straight into, a read-only file is refused with its bytes and mode kept, a
// link is followed to the file it names and stays a link.
TEST_F(Recorder, EachKindOfOutputIsWrittenAsAToolWouldWriteIt) {
    enum Kind { Fifo, Device, ReadOnly, Link };
    struct Case {
        const char* what;
        Kind kind;
        bool png;  // the output is the PNG (else the GIF)
        int status;
        // An empty text is found in any output, so the cases that succeed make no demand on
        // stderr.
        const char* says;
    } cases[] = {
        {"a FIFO as the GIF", Fifo, false, 0, ""},
        {"a FIFO as the PNG", Fifo, true, 0, ""},
        {"a character device as the GIF", Device, false, 0, ""},
        {"a character device as the PNG", Device, true, 0, ""},
        {"a read-only file as the GIF", ReadOnly, false, 1, "is read-only"},
        {"a read-only file as the PNG", ReadOnly, true, 1, "is read-only"},
        {"a link to a file as the GIF", Link, false, 0, ""},
        {"a link to a file as the PNG", Link, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One of the two outputs is of the special kind, while the other is an ordinary new file.
        // That second one shows whether the run as a whole went through or was refused.
        const std::string output = out.file(c.png ? "o.png" : "o.gif"), other = out.file(c.png ? "o.gif" : "o.png");
        const std::string target = out.file("target");
        const std::vector<uint8_t> old = {'o', 'l', 'd'};
        switch (c.kind) {
        case Fifo:
            // The modes in these cases are unusual ones, so that a file made afresh with a default
            // mode would be noticed.
            ASSERT_EQ(mkfifo(output.c_str(), 0640), 0);
            break;
        case Device:
            // On Linux, device 1, 3 is the null device. Making a device node needs privilege, so
            // without it the test stops here.
            ASSERT_EQ(mknod(output.c_str(), S_IFCHR | 0620, makedev(1, 3)), 0) << "mknod: " << errno;
            break;
        case ReadOnly:
            WriteFixtureFile(output, old);
            // Root may write to a file of mode 0444, so under that user the refusal has to come
            // from the program's own look at the mode and not from a failed open.
            chmod(output.c_str(), 0444);
            break;
        case Link:
            WriteFixtureFile(target, old);
            chmod(target.c_str(), 0604);
            // The link's text is relative and so is resolved from the output folder, whatever
            // folder the program runs in.
            ASSERT_EQ(symlink("target", output.c_str()), 0);
            break;
        }
        const Shot before = Take(output), targetBefore = Take(target);
        std::vector<uint8_t> streamed;
        std::thread reader;
        // Opening a FIFO blocks until both ends are there, so the reader has to wait in a thread
        // of its own while the program runs. It fills streamed, which must not be touched before
        // the join.
        if (c.kind == Fifo) reader = std::thread([&] { streamed = ReadFixtureFile(output); });
        const std::string& gif = c.png ? other : output;
        const std::string& png = c.png ? output : other;
        pid_t pid = StartLanterna({"--record", gif, "--frames", "4", "--png", png}, Environment(), scratch.path());
        int status = WaitFor(pid);
        // A run that failed may never have opened the FIFO, which would leave the reader blocked
        // and the join below waiting for good. Opening the write end lets the reader through and
        // closing it gives end of file. With O_NONBLOCK the open fails at once if no reader is
        // left.
        if (c.kind == Fifo && status != 0) {
            int unblock = open(output.c_str(), O_WRONLY | O_NONBLOCK);  // a reader still waiting
            if (unblock >= 0) close(unblock);
        }
        if (reader.joinable()) reader.join();
        std::vector<uint8_t> err = ReadFixtureFile(scratch.file("stderr"));
        std::string said(err.begin(), err.end());
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        const Shot after = Take(output);
        if (c.kind == Link) {
            EXPECT_EQ(after.link, "target") << "the link was replaced";
            EXPECT_EQ(after.inode, before.inode);
            // For the file behind the link the mode is compared but not the inode.
            const Shot written = Take(target);
            EXPECT_EQ(written.mode, targetBefore.mode) << "the file the link names keeps its mode";
            EXPECT_TRUE(StartsWith(written.bytes, c.png ? "\x89PNG" : "GIF89a"))
                << "the file the link names is written";
        } else {
            // For the FIFO and the device this shows that they were not replaced by a plain file,
            // and for the read-only file also that its bytes are untouched.
            ExpectSame(before, after, output);
        }
        if (c.kind == Fifo) {
            EXPECT_TRUE(StartsWith(streamed, c.png ? "\x89PNG" : "GIF89a")) << streamed.size() << " bytes read";
        }
        if (c.status == 0) {
            EXPECT_TRUE(StartsWith(ReadFixtureFile(other), c.png ? "GIF89a" : "\x89PNG"));
        } else {
            EXPECT_FALSE(Take(other).exists) << "the other output was written";
        }
        for (const std::string& name : Entries(out.path()))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left " << name;
        // Clears both outputs and the link's target, since each case makes its own file under the
        // same names.
        for (const std::string& name : Entries(out.path())) unlink(out.file(name).c_str());
    }
}

// --record /dev/stdout into a pipe, as `lanterna --record /dev/stdout | gifsicle`
// would: the pipe gets the whole GIF and nothing after its trailer.
TEST_F(Recorder, StandardOutputAsTheGifGetsTheGifAlone) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::string program = std::string(LANTERNA_BINARY_DIR) + "/bin/lanterna";
    ExecVectors vectors(program, {"--record", "/dev/stdout", "--frames", "10"}, Environment());
    const std::string errPath = scratch.file("stderr");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execve(program.c_str(), vectors.argv(), vectors.envp());
        _exit(127);
    }
    // The parent has to give up its copy of the write end, or the read loop would never see the
    // end of the data.
    close(pipeFds[1]);
    std::vector<uint8_t> got;
    char buffer[65536];
    // The pipe is emptied before the process is waited for. The other way round, a GIF larger than
    // the pipe holds would block the program while the test waited for it to end.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
    close(pipeFds[0]);
    EXPECT_EQ(WaitFor(pid), 0);
    std::vector<uint8_t> err = ReadFixtureFile(errPath);
    std::string said(err.begin(), err.end());
    ASSERT_TRUE(StartsWith(got, "GIF89a")) << got.size() << " bytes";
    // 0x3B is the byte that closes a GIF. A summary line printed to stdout would follow it and
    // become the last byte.
    EXPECT_EQ(got.back(), 0x3B) << "bytes after the GIF's trailer";
    EXPECT_NE(said.find("/dev/stdout: 10 frames of 640 x 480"), std::string::npos)
        << "the summary goes to stderr: " << said;
    std::string path = scratch.file("piped.gif");
    // ReadGifFile takes a path, so the bytes from the pipe go into a file first.
    WriteFixtureFile(path, got);
    ReadGif read;
    std::string error;
    ASSERT_TRUE(ReadGifFile(path, &read, &error)) << error;
    EXPECT_EQ(read.frames.size(), 10u);
}

// The PNG and the GIF by other names of the same file, and a tool's output
// that is its own input: refused, with the file as it was.
TEST_F(Recorder, AnOutputThatIsTheOtherOneByAnotherNameIsRefused) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFixtureFile(out.file("a.gif"), old);
    ASSERT_EQ(symlink("a.gif", out.file("link.png").c_str()), 0);
    ASSERT_EQ(link(out.file("a.gif").c_str(), out.file("hard.png").c_str()), 0);
    // Each case reaches one file by two names: another spelling, an absolute and a relative path,
    // a symbolic link and a hard link. In the last case the file does not exist yet, so there is
    // no inode to compare and the paths themselves have to be matched.
    struct Case {
        std::vector<std::string> arguments;
    } cases[] = {
        {{"--record", "a.gif", "--frames", "3", "--png", "./a.gif"}},
        {{"--record", out.file("a.gif"), "--frames", "3", "--png", "a.gif"}},
        {{"--record", "a.gif", "--frames", "3", "--png", "link.png"}},
        {{"--record", "a.gif", "--frames", "3", "--png", "hard.png"}},
        {{"--record", "new.gif", "--frames", "3", "--png", "./new.gif"}},
    };
    // hard.png needs no Shot of its own, as it shares its inode and bytes with a.gif.
    const Shot before = Take(out.file("a.gif")), linkBefore = Take(out.file("link.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[5]);
        // The run starts inside the output folder, which is what makes the relative names mean the
        // files made above.
        pid_t pid = StartLanterna(c.arguments, Environment(), scratch.path(), 0, out.path());
        int status = WaitFor(pid);
        std::vector<uint8_t> err = ReadFixtureFile(scratch.file("stderr"));
        std::string said(err.begin(), err.end());
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find("is the GIF itself"), std::string::npos) << said;
        ExpectSame(before, Take(out.file("a.gif")), "a.gif");
        ExpectSame(linkBefore, Take(out.file("link.png")), "link.png");
        EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"a.gif", "hard.png", "link.png"}));
    }
}

// A GIF that cannot be put in place at the very end (the size limit is met
// by its last bytes) leaves both existing outputs as they were.
TEST_F(Recorder, AFailureAtTheLastFrameLeavesEveryOutputAsItWas) {
    // A first run without a limit measures the GIF. The same files and epoch give the same bytes
    // again, so the second run needs exactly this size.
    Ran whole = Record(out.file("whole.gif"), {"--frames", "30", "--png", out.file("whole.png")});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const size_t gifSize = ReadFixtureFile(out.file("whole.gif")).size();
    // The limit will be gifSize - 1, so the PNG must be smaller than that. Otherwise it could be
    // the PNG that fails, and the test would no longer show what happens when the GIF does.
    ASSERT_LT(ReadFixtureFile(out.file("whole.png")).size() + 1, gifSize) << "the PNG must fit under the limit";
    unlink(out.file("whole.gif").c_str());
    unlink(out.file("whole.png").c_str());
    WriteFixtureFile(out.file("a.gif"), {'o', 'l', 'd', 'G'});
    WriteFixtureFile(out.file("a.png"), {'o', 'l', 'd', 'P'});
    chmod(out.file("a.png").c_str(), 0640);
    const Shot gifBefore = Take(out.file("a.gif")), pngBefore = Take(out.file("a.png"));
    // One byte short of what the GIF needs, so the frames before the end are written normally and
    // the failure comes as late as it can.
    pid_t pid = StartLanterna({"--record", out.file("a.gif"), "--frames", "30", "--png", out.file("a.png")},
                              Environment(), scratch.path(), gifSize - 1);
    int status = WaitFor(pid);
    std::vector<uint8_t> err = ReadFixtureFile(scratch.file("stderr"));
    std::string said(err.begin(), err.end());
    EXPECT_NE(status, 0) << said;
    EXPECT_NE(said.find("cannot write the GIF"), std::string::npos) << "the PNG was written first: " << said;
    EXPECT_NE(said.find("no GIF written"), std::string::npos) << said;
    ExpectSame(gifBefore, Take(out.file("a.gif")), "the GIF");
    ExpectSame(pngBefore, Take(out.file("a.png")), "the PNG");
    // The exact list also shows that no temporary file of either output is left.
    EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"a.gif", "a.png"}));

    // A GIF whose path is a folder is refused before the run, the PNG untouched.
    ASSERT_EQ(mkdir(out.file("folder.gif").c_str(), 0755), 0);
    Ran folder = Record(out.file("folder.gif"), {"--frames", "3", "--png", out.file("a.png")});
    EXPECT_EQ(folder.status, 1) << folder.err;
    EXPECT_NE(folder.err.find("folder.gif is not a plain file"), std::string::npos) << folder.err;
    ExpectSame(pngBefore, Take(out.file("a.png")), "the PNG");
    EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"a.gif", "a.png", "folder.gif"}));
}

TEST_F(Recorder, PngIsTheLastFrameOfTheGif) {
    Ran ran = Record(out.file("a.gif"), {"--frames", "12", "--png", out.file("last.png")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    ReadGif read;
    std::string error;
    ASSERT_TRUE(ReadGifFile(out.file("a.gif"), &read, &error)) << error;
    GError* failure = nullptr;
    GdkPixbuf* png = gdk_pixbuf_new_from_file(out.file("last.png").c_str(), &failure);
    ASSERT_TRUE(png) << (failure ? failure->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(png), 640);
    ASSERT_EQ(gdk_pixbuf_get_height(png), 480);
    // The reader gives each frame as the whole picture shown, not just the rectangle that changed,
    // so it can be compared with the PNG pixel by pixel.
    const std::vector<uint8_t>& last = read.frames.back().rgb;
    const guchar* rows = gdk_pixbuf_get_pixels(png);
    // Rows may be padded and a pixel may have a fourth byte for alpha, so both steps come from the
    // pixbuf. Only the first three channels are compared.
    int stride = gdk_pixbuf_get_rowstride(png), channels = gdk_pixbuf_get_n_channels(png);
    // Differences are counted, since a check per byte could print up to 921600 failures.
    int differ = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            for (int k = 0; k < 3; k++)
                differ += rows[y * stride + x * channels + k] != last[(static_cast<size_t>(y) * 640 + x) * 3 + k];
    g_object_unref(png);
    EXPECT_EQ(differ, 0) << "PNG bytes that are not the GIF's last frame";
    EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"a.gif", "last.png"}));

    // The GIF's own path is fine here. It is the PNG's missing folder that makes the run fail, and
    // the listing below must then be unchanged.
    Ran nowhere = Record(out.file("b.gif"), {"--frames", "3", "--png", out.file("none/last.png")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot write " + out.file("none/last.png")), std::string::npos) << nowhere.err;
    EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"a.gif", "last.png"})) << "no GIF without its PNG";
}

}  // namespace

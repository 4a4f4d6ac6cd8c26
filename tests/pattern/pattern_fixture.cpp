/*
 * Builds the pattern store's test inputs as byte vectors and checks that a test gives its global
 * memory back. Runs become padded rows, rows and a header become a record, and records behind a
 * palette become an archive, so a test can change one field or cut the bytes at a known offset.
 * DecodeRuns goes the other way and turns stored rows into plain pixels for comparison. The
 * fixture counts live global blocks after its first reset and again once the store is emptied, so
 * the order of those calls matters.
 */
#include "pattern_fixture.h"
#include <cstring>
#include <deque>
#include "platform/desktop/platform_knobs.h"
#include "platform/desktop/platform_resources.h"
#include "platform/win32/win32_kernel.h"
#include "support/reset_all.h"

const char kTellAuthor[] = "\n(上記をアプリケーションの作者に正確にお伝えください)";

std::string LumenBox(const std::string& text) { return "[Lumen Error] " + text; }

// Low byte first. Higher bits are dropped, so 0xFFFF becomes FF FF and -1 gives the same two
// bytes.
static void Put16(std::vector<uint8_t>& out, int v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8 & 0xFF);
}
static void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::vector<uint8_t> RunRow(int pitch, const std::vector<Run>& runs) {
    std::vector<uint8_t> row;
    for (const Run& run : runs) {
        // The run word holds the pixel count in its high half and the skip in its low half: skip 1
        // with two pixels is 0x00020001, stored as 01 00 02 00. Pixels are then padded to a
        // multiple of four, where DecodeRuns looks for the next word.
        Put32(row, static_cast<uint32_t>(run.pixels.size()) << 16 | run.skip);
        row.insert(row.end(), run.pixels.begin(), run.pixels.end());
        while (row.size() % 4) row.push_back(0xEE);
    }
    while (static_cast<int>(row.size()) < pitch) row.push_back(0xEE);
    // The padding loop can only lengthen a row. This cuts one whose runs need more than the pitch,
    // so that rows stay exactly pitch bytes apart.
    row.resize(pitch);
    return row;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

std::vector<uint8_t> SingleRunRows(int width, int height, int pitch, uint8_t (*value)(int x, int r)) {
    std::vector<std::vector<uint8_t>> rows;
    for (int r = 0; r < height; r++) {
        std::vector<uint8_t> pixels;
        for (int x = 0; x < width; x++) pixels.push_back(value(x, r));
        rows.push_back(RunRow(pitch, {{0, pixels}}));
    }
    return Concat(rows);
}

static uint8_t Seven(int, int) { return 7; }

static std::vector<uint8_t> RowsOf(const RecordSpec& r) {
    return r.rows.empty() ? SingleRunRows(r.width, r.height, r.pitch, Seven) : r.rows;
}

static std::vector<uint8_t> RecordBytes(int version, const RecordSpec& r) {
    std::vector<uint8_t> out;
    // The length field does not count itself: with the default 14, a version 1 record has 2 + 14
    // bytes before its rows.
    if (version == 1) Put16(out, r.headerLength);
    Put16(out, r.width);
    Put16(out, r.height);
    Put16(out, r.pitch);
    Put16(out, r.transparent);
    if (version == 1) {
        std::vector<uint8_t> more;
        Put16(more, r.hotX);
        Put16(more, r.hotY);
        Put16(more, r.drawHeight < 0 ? r.height : r.drawHeight);
        while (static_cast<int>(more.size()) < r.headerLength - 8) more.push_back(0xDD);
        // Eight header bytes are already written, so this part fills the rest. A length of 14
        // keeps all three fields, 10 keeps hotX alone, and 20 adds six filler bytes of 0xDD.
        more.resize(r.headerLength > 8 ? r.headerLength - 8 : 0);
        out.insert(out.end(), more.begin(), more.end());
    }
    std::vector<uint8_t> rows = RowsOf(r);
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

std::vector<uint8_t> MakeArchive(int version, const std::vector<RecordSpec>& records, int count) {
    std::vector<uint8_t> out = {'D', 'A', 'R', ':', '8', static_cast<uint8_t>(version)};
    // A count given by the test may disagree with the records that follow, which lets it describe
    // an archive that promises too many or too few.
    Put16(out, count < 0 ? static_cast<int>(records.size()) : count);
    Put32(out, 4);
    for (int i = 0; i < 256; i++) {
        out.push_back(i);
        out.push_back(255 - i);
        out.push_back(i / 2);
        out.push_back(0);
    }
    for (const RecordSpec& r : records) {
        std::vector<uint8_t> bytes = RecordBytes(version, r);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

size_t RowsOffset(int version, const std::vector<RecordSpec>& records, int k) {
    // 12 bytes of magic, version, count and offset word, then 256 palette entries of 4 bytes. With
    // two default version 1 records, record 1's rows start at 1036 + 32 + 16 = 1084.
    size_t offset = 1036;
    for (int i = 0; i < k; i++) offset += RecordBytes(version, records[i]).size();
    return offset + (version == 1 ? 2 + records[k].headerLength : 8);
}

void* GlobalCopy(const std::vector<uint8_t>& bytes) {
    // The block is not freed here. It passes to whoever receives the pointer, and one left over
    // shows up in StoreTest::TearDown.
    void* block = GlobalLock(GlobalAlloc(GMEM_FIXED, bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

std::vector<uint8_t> DecodeRuns(const uint8_t* image, int width, int height, int pitch, uint8_t background) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height, background);
    for (int r = 0; r < height; r++) {
        const uint8_t* row = image + static_cast<size_t>(r) * pitch;
        int x = 0, at = 0;
        while (x < width) {
            // Tested before the word is read, so a row whose runs stop short of the width fails
            // the test instead of running into the next row.
            if (at + 4 > pitch) {
                ADD_FAILURE() << "row " << r << ": runs end at pixel " << x << " of " << width;
                return out;
            }
            uint32_t word;
            std::memcpy(&word, row + at, 4);
            x += word & 0xFFFF;
            int copy = word >> 16;
            // Without this check the copy below would spill into the next output row, or past the
            // buffer on the last one.
            if (x + copy > width) {
                ADD_FAILURE() << "row " << r << ": a run reaches pixel " << x + copy << " of " << width;
                return out;
            }
            std::memcpy(&out[static_cast<size_t>(r) * width + x], row + at + 4, copy);
            x += copy;
            at += 4 + ((copy + 3) & ~3);
        }
    }
    return out;
}

RawImage::RawImage(int width, int height, const std::vector<uint8_t>& bottomUpPixels) {
    int stride = (width + 3) & ~3;
    // 1064 is the 40-byte header plus 256 colours of 4 bytes. Rows are padded to four bytes, so a
    // width of 5 takes 8, and the padding stays 0.
    block.assign(1064 + static_cast<size_t>(stride) * height, 0);
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    std::memcpy(block.data(), &header, sizeof header);
    for (int r = 0; r < height; r++)
        std::memcpy(pixels() + static_cast<size_t>(r) * stride, &bottomUpPixels[static_cast<size_t>(r) * width],
                    width);
}

std::vector<uint8_t> PackedBitmap(int width, int height, int coloursUsed, uint8_t (*pixel)(int x, int y)) {
    int stride = (width + 3) & ~3;
    int colours = coloursUsed ? coloursUsed : 256;
    std::vector<uint8_t> out(40 + 4 * colours + static_cast<size_t>(stride) * height, 0);
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biClrUsed = static_cast<DWORD>(coloursUsed);
    std::memcpy(out.data(), &header, sizeof header);
    for (int i = 0; i < colours; i++) out[40 + 4 * i] = static_cast<uint8_t>(i);  // blue = index
    uint8_t* rows = out.data() + 40 + 4 * colours;
    // Rows are stored bottom first, so y = 0 is written to row height - 1.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) rows[static_cast<size_t>(height - 1 - y) * stride + x] = pixel(x, y);
    return out;
}

void AddResource(const char* type, const char* name, const std::vector<uint8_t>& bytes) {
    // Tables are told apart by address, so each one lives for the whole run.
    static std::deque<std::vector<uint8_t>> kept;
    static std::deque<PlatformResource> tables;
    // A deque does not move its elements on push_back, so the data pointers and table addresses
    // registered earlier stay valid as more are added.
    kept.push_back(bytes);
    tables.push_back(PlatformResource{type, name, kept.back().data(), static_cast<DWORD>(bytes.size())});
    ASSERT_TRUE(PlatformRegisterResources(nullptr, &tables.back(), 1));
}

void StoreTest::SetUp() {
    ResetAll();
    liveBlocks = PlatformLiveGlobalBlocks();
}

void StoreTest::TearDown() {
    PlatformFailAllocation(0);
    // The store must let go of its blocks before the count, or patterns a test left registered
    // would be reported as leaks.
    PatResetStore();
    EXPECT_EQ(PlatformLiveGlobalBlocks(), liveBlocks) << "global blocks left behind by the test";
    ResetAll();
}

std::vector<std::string> StoreTest::Boxes() { return PlatformMessageBoxes(); }

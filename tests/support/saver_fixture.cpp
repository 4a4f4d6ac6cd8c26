/*
 * Builds DAR archives and 8-bit BMP pictures byte by byte in memory, and moves such bytes to and
 * from disk in throwaway folders. Numbers in both formats go out through Put16 and Put32, low byte
 * first. For an archive, the rows of a record are encoded before its header is written, because
 * the header holds the row pitch and that is known only once the longest row is. Both builders
 * take pixels top row first and store the bottom row first.
 */
#include "support/saver_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Keeps only the low 16 bits, so larger or negative values are cut, not refused.
void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(value & 0xFF);
    out->push_back((value >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One row as runs: skips of transparent pixels, copies of the rest.
std::vector<uint8_t> Runs(const DarFixtureRecord& record, int row) {
    std::vector<uint8_t> runs;
    // Relies on pixels holding width * height bytes; nothing here checks it.
    const uint8_t* pixels = &record.pixels[row * record.width];
    int x = 0;
    while (x < record.width) {
        int skip = 0;
        while (record.transparent >= 0 && x < record.width && pixels[x] == record.transparent) skip++, x++;
        int start = x;
        while (x < record.width && !(record.transparent >= 0 && pixels[x] == record.transparent)) x++;
        int copy = x - start;
        // The skip goes in the low half, the copy count in the high half. With 0 transparent, the
        // row 0 0 5 6 7 gives skip 2 and copy 3: bytes 02 00 03 00, then 05 06 07 and one zero of
        // padding. A row that ends in transparent pixels ends with a copy of 0.
        Put32(&runs, static_cast<uint32_t>(skip) | (static_cast<uint32_t>(copy) << 16));
        runs.insert(runs.end(), pixels + start, pixels + start + copy);
        while (runs.size() % 4) runs.push_back(0);
    }
    return runs;
}

}  // namespace

DarFixtureRecord DarFixtureFilled(int width, int height, uint8_t value) {
    DarFixtureRecord record;
    record.width = width;
    record.height = height;
    record.pixels.assign(static_cast<size_t>(width) * height, value);
    return record;
}

std::vector<uint8_t> DarFixtureArchive(const std::vector<DarFixtureRecord>& records,
                                       const std::vector<uint32_t>& colours) {
    std::vector<uint8_t> out = {'D', 'A', 'R', ':', '8', 1};
    Put16(&out, static_cast<uint32_t>(records.size()));
    Put32(&out, 4);
    for (int i = 0; i < 256; i++) {
        // Colours are 0x00RRGGBB and go out blue first: 0x112233 becomes 33 22 11 00.
        uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : 0;
        out.push_back(c & 0xFF);
        out.push_back((c >> 8) & 0xFF);
        out.push_back((c >> 16) & 0xFF);
        out.push_back(0);
    }
    for (const DarFixtureRecord& record : records) {
        std::vector<std::vector<uint8_t>> rows;
        // Starts at 4 and grows to the longest row. Runs pads to multiples of 4, so the pitch is
        // one too.
        size_t pitch = 4;
        // Stored bottom row first.
        for (int r = record.height - 1; r >= 0; r--) {
            rows.push_back(Runs(record, r));
            pitch = std::max(pitch, rows.back().size());
        }
        Put16(&out, 14);
        Put16(&out, record.width);
        Put16(&out, record.height);
        Put16(&out, static_cast<uint32_t>(pitch));
        // No transparent colour, -1, is stored as 0xFFFF.
        Put16(&out, static_cast<uint32_t>(record.transparent) & 0xFFFF);
        Put16(&out, record.hotX);
        Put16(&out, record.hotY);
        Put16(&out, record.height);
        for (std::vector<uint8_t>& row : rows) {
            // Shorter rows are filled with zeros, so all rows of a record lie one pitch apart.
            row.resize(pitch, 0);
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    return out;
}

std::vector<uint8_t> BmpFixture(int width, int height, const std::vector<uint32_t>& colours, uint32_t coloursUsed,
                                const std::function<uint8_t(int x, int y)>& pixel) {
    // BMP rows are padded to 4 bytes: a width of 5 takes 8, while 640 stays 640.
    int stride = (width + 3) & ~3;
    // 14 bytes of file header and 40 of info header, then 4 for each colour; 256 colours put the
    // pixels at 1078.
    uint32_t pixelOffset = 54 + 4 * static_cast<uint32_t>(colours.size());
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(&out, pixelOffset + static_cast<uint32_t>(stride * height));
    Put32(&out, 0);
    Put32(&out, pixelOffset);
    Put32(&out, 40);
    Put32(&out, static_cast<uint32_t>(width));
    Put32(&out, static_cast<uint32_t>(height));
    Put16(&out, 1);
    Put16(&out, 8);
    Put32(&out, 0);
    Put32(&out, static_cast<uint32_t>(stride * height));
    Put32(&out, 2835);
    Put32(&out, 2835);
    // Independent of colours.size(), so a test can make this field differ from the table that
    // follows.
    Put32(&out, coloursUsed);
    Put32(&out, 0);
    for (uint32_t c : colours) {
        out.push_back(c & 0xFF);
        out.push_back((c >> 8) & 0xFF);
        out.push_back((c >> 16) & 0xFF);
        out.push_back(0);
    }
    for (int row = height - 1; row >= 0; row--) {
        // Padding columns get 0 without calling pixel, which therefore sees only x below width.
        for (int x = 0; x < stride; x++) out.push_back(x < width ? pixel(x, row) : 0);
    }
    return out;
}

TemporaryFolder::TemporaryFolder() {
    // An array, not a string literal, because mkdtemp writes the chosen name over the X's.
    char path[] = "/tmp/lanterna-test-XXXXXX";
    if (!mkdtemp(path)) throw std::runtime_error("cannot make a temporary folder");
    path_ = path;
}

TemporaryFolder::~TemporaryFolder() {
    std::string command = "rm -rf '" + path_ + "'";
    // A failure is only printed, since throwing from a destructor would end the test program.
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFixtureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

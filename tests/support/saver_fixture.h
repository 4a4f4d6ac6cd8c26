// Small files for the saver's tests, built in code: DAR archives, 8-bit BMP
// pictures, and a Windows directory in a temporary folder.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One archive record (written as version 1 with a 16-byte header): pixels top
// row first, `transparent` -1 for none (then every row is one run).
struct DarFixtureRecord {
    int width = 0;
    int height = 0;
    int transparent = -1;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint8_t> pixels;  // width * height, top row first
};
DarFixtureRecord DarFixtureFilled(int width, int height, uint8_t value);
// A DAR archive: colours as 256 entries of blue, green, red, 0 (fewer: the rest black).
std::vector<uint8_t> DarFixtureArchive(const std::vector<DarFixtureRecord>& records,
                                       const std::vector<uint32_t>& colours = {});

// An 8-bit, 640 x 480-style BMP with a 40-byte info header: `colours` entries
// (0x00RRGGBB), the colours-used field as given, pixels from `pixel(x, y)`
// with y = 0 the top row, stored bottom row first.
std::vector<uint8_t> BmpFixture(int width, int height, const std::vector<uint32_t>& colours, uint32_t coloursUsed,
                                const std::function<uint8_t(int x, int y)>& pixel);

// A temporary folder, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFixtureFile(const std::string& path);

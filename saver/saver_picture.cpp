// The background picture: an uncompressed 8-bit, 640 x 480 BMP file.
//
//   offset  size  field (little-endian)
//       10     4  pixel offset: read only with an info header longer than 40 bytes
//       14     4  info header size
//       18     4  width: its low 16 bits must be 640
//       22     4  height: its low 16 bits must be 480, so a top-down picture
//                 (height -480) is refused
//       28     2  bits per pixel: must be 8
//       30     4  compression: must be 0; run-length pictures are refused
//       46     4  colours used: its low 16 bits, 0 meaning 256, above 256 taken as 256
//
// With the 40-byte info header the colour table lies at 54, 4 bytes per entry
// (blue, green, red, reserved), and the pixels follow it directly, at
// 54 + 4 x colours. With a longer header (V4 108 bytes, V5 124) the table
// follows the header, at 14 + its size, and the pixels lie at the pixel
// offset, where the tools that write such files put them. Pixels: 480 rows of
// 640 bytes, bottom row first. A file that ends before its last pixel is
// refused like any picture of another kind.
//
// The picture's colour i is shown as display colour 32 + i: its first 224
// colours go into the pattern archive's colours 32 to 255 (file offsets 140
// to 1035; the archive's own colour table starts at 12), and its pixel value
// v goes into pattern 1 as (v + 32) mod 256.
#include "saver/saver_picture.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pattern/pattern.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_user.h"
#include "saver/saver_file.h"
#include "saver/saver_state.h"
#include "saver/saver_texts.h"

namespace {

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeadersSize = 14 + kInfoHeaderSize;  // 54
// The archive's colours 32 to 255 (224 entries of 4 bytes) at file offset 140.
constexpr int64_t kArchiveColoursOffset = 12 + 32 * 4;
constexpr int kArchiveColours = 224;
constexpr char kArchiveName[] = "\\Lanterna.dar";
constexpr unsigned kArchiveDirectoryLimit = 256;
constexpr int kBackgroundPattern = 1;

uint32_t Read16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

void Warn(HWND window, const char* text) { MessageBoxA(window, text, kTextErrorCaption, MB_ICONWARNING); }

// Only the saver's own archive is rewritten: a DAR archive by its magic,
// and, when found through a link, one that stays in the folder where the
// link lies and belongs to the link's owner (a link planted in a shared
// folder must not aim the rewrite at somebody else's file).
bool IsOwnArchive(const std::string& hostPath, const uint8_t* bytes, int64_t length) {
    if (length < (int64_t)sizeof DAR_MAGIC - 1 || memcmp(bytes, DAR_MAGIC, sizeof DAR_MAGIC - 1) != 0) return false;
    return SaverLinkStaysHome(hostPath);
}

// Where a checked picture keeps its colours and pixels.
struct PictureLayout {
    int colourCount;      // 1 to 256
    int64_t tableOffset;  // first colour entry
    int64_t pixelOffset;  // first byte of the bottom row
};

// Opens the picture of the settings and checks it, in the order of its
// messages. Null after showing the message; nothing else is touched then.
FILE* OpenPicture(HWND window, PictureLayout* layout) {
    int64_t length = 0;
    FILE* file = SaverOpenRead(saverState.settings.picturePath, &length);
    if (!file) {
        Warn(window, kTextBmpOpenFailed);
        return nullptr;
    }
    uint8_t h[kHeadersSize];
    const char* refusal = nullptr;
    if (fread(h, 1, sizeof h, file) != sizeof h || Read16(h + 28) != 8 || Read32(h + 30) != BI_RGB) {
        refusal = kTextBmpNot256;
    } else if (Read16(h + 18) != kPictureWidth || Read16(h + 22) != kPictureHeight) {
        refusal = kTextBmpNot640x480;
    } else {
        int count = (int)Read16(h + 46);
        if (count == 0 || count > 256) count = 256;
        uint32_t infoSize = Read32(h + 14);
        if (infoSize > kInfoHeaderSize) {
            layout->tableOffset = 14 + (int64_t)infoSize;
            layout->pixelOffset = Read32(h + 10);
            // The table ends where the pixels begin; a table that leaves no
            // room for one colour belongs to no picture of ours.
            int64_t room = (layout->pixelOffset - layout->tableOffset) / 4;
            if (room < count) count = (int)(room < 0 ? 0 : room);
        } else {
            layout->tableOffset = kHeadersSize;
            layout->pixelOffset = kHeadersSize + 4 * (int64_t)count;
        }
        layout->colourCount = count;
        if (count < 1 || layout->pixelOffset + (int64_t)kPictureWidth * kPictureHeight > length)
            refusal = kTextBmpNot256;
    }
    if (refusal) {
        fclose(file);
        Warn(window, refusal);
        return nullptr;
    }
    return file;
}

// Rewrites the archive's colours 32 to 255 with the picture's first 224.
// False after a message when no archive opens or there is no work memory.
// A rewrite that cannot be written, or a file that is not the saver's own
// archive, leaves the file as it was, and the saver goes on with the colours
// stored there.
BOOL RewriteArchiveColours(HWND window) {
    // The current directory only, not the layer's search for a bare name.
    std::string candidates[3] = {std::string(".") + kArchiveName, "", ""};
    if (saverState.currentDirectory[0])
        candidates[1] = std::string(saverState.currentDirectory, strnlen(saverState.currentDirectory, 260)) +
                        kArchiveName;
    char windows[kArchiveDirectoryLimit];
    if (SaverWindowsDirectory(windows, sizeof windows)) candidates[2] = std::string(windows) + kArchiveName;

    std::string hostPath;
    int64_t length = 0;
    FILE* file = nullptr;
    for (const std::string& candidate : candidates) {
        if (!candidate.empty() && SaverHostPath(candidate.c_str(), false, &hostPath) &&
            (file = SaverOpenReadHost(hostPath, &length)))
            break;
    }
    if (!file) {
        Warn(window, kTextDarOpenFailed);
        return FALSE;
    }
    // An archive that ends before its colour 32 has nothing to rewrite.
    if (length <= kArchiveColoursOffset) {
        fclose(file);
        return TRUE;
    }
    // Only the head is read: the rewrite changes the colours and copies the
    // rest as it lies, so an archive of any length costs what it holds.
    const size_t headLength = (size_t)std::min<int64_t>(length, kArchiveColoursOffset + kArchiveColours * 4);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, headLength);
    uint8_t* buffer = block ? (uint8_t*)GlobalLock(block) : nullptr;
    if (!buffer) {
        if (block) GlobalFree(block);
        fclose(file);
        Warn(window, kTextNoWorkMemory);
        return FALSE;
    }
    bool whole = fread(buffer, 1, headLength, file) == headLength;
    fclose(file);
    if (whole && IsOwnArchive(hostPath, buffer, (int64_t)headLength)) {
        const size_t bytes = headLength - (size_t)kArchiveColoursOffset;
        // Colours already there need no new file (nor its flush to the disk,
        // most of a start-up's time when it is written).
        if (memcmp(buffer + kArchiveColoursOffset, saverState.pictureColours, bytes) != 0)
            SaverPatchFile(hostPath, kArchiveColoursOffset, saverState.pictureColours, bytes);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return TRUE;
}

}  // namespace

BOOL LoadPicturePalette(HWND window) {
    PictureLayout layout;
    FILE* file = OpenPicture(window, &layout);
    if (!file) return FALSE;
    uint8_t table[256 * 4];
    size_t bytes = 4 * (size_t)layout.colourCount;
    bool read = fseek(file, (long)layout.tableOffset, SEEK_SET) == 0 && fread(table, 1, bytes, file) == bytes;
    fclose(file);
    if (!read) {  // the file changed under us
        Warn(window, kTextBmpNot256);
        return FALSE;
    }
    memset(saverState.pictureColours, 0, 256 * sizeof(RGBQUAD));
    for (int i = 0; i < layout.colourCount; i++) {
        RGBQUAD& colour = saverState.pictureColours[i];
        colour.rgbBlue = table[4 * i];
        colour.rgbGreen = table[4 * i + 1];
        colour.rgbRed = table[4 * i + 2];
        colour.rgbReserved = 0;
    }
    saverState.colourCount = layout.colourCount;
    return RewriteArchiveColours(window);
}

BOOL LoadPicture(HWND window) {
    PictureLayout layout;
    FILE* file = OpenPicture(window, &layout);
    if (!file) return FALSE;
    uint8_t* mask = saverState.snowMask;
    memset(mask, 0, (size_t)kPictureWidth * kPictureHeight);
    // Without pattern 1 the mask is still built; nothing is painted.
    PatternCanvas& canvas = saverState.backgroundCanvas;
    bool painting = PatLock(&canvas, kBackgroundPattern) != 0;
    uint8_t row[kPictureWidth];
    // File row f, counted from the bottom, is canvas row f (the canvas keeps
    // the pattern's storage order) and mask row 479 - f.
    for (int f = 0; f < kPictureHeight; f++) {
        if (fseek(file, (long)(layout.pixelOffset + (int64_t)kPictureWidth * f), SEEK_SET) != 0 ||
            fread(row, 1, sizeof row, file) != sizeof row)
            break;  // the file changed under us: the rows that came are kept
        uint8_t* maskRow = mask + (kPictureHeight - 1 - f) * kPictureWidth;
        bool canvasRow = painting && canvas.bits && f < canvas.height;
        uint8_t* pixels = canvasRow ? canvas.bits + canvas.origin + (int64_t)f * canvas.pitch : nullptr;
        int canvasWidth = canvasRow ? canvas.width : 0;
        for (int c = 0; c < kPictureWidth; c++) {
            uint8_t v = row[c];
            const RGBQUAD& colour = saverState.pictureColours[v];
            if (!(colour.rgbBlue | colour.rgbGreen | colour.rgbRed)) continue;  // black: snow falls through
            maskRow[c] = 1;
            if (c < canvasWidth) pixels[c] = (uint8_t)(v + 32);
        }
    }
    if (painting) PatUnlock(&canvas, kBackgroundPattern);
    fclose(file);
    return TRUE;
}

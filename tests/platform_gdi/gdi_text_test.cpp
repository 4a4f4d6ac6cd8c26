// TextOutA: dark glyphs in an opaque white cell 16 pixels high from the given
// corner, in the DC's colours, on 32-bit and 8-bit targets.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi_test_support.h"

namespace {

const uint32_t kGrey = 0x808080;

// The smallest rectangle holding every pixel that is not grey.
RECT Changed(const Target32& t) {
    RECT r{t.width, t.height, 0, 0};
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            if (t.At(x, y) != kGrey) {
                r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

bool Dark(uint32_t c) { return ((c >> 16) & 0xFF) < 80 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80; }

class GdiTextTest : public GdiTest {};

TEST_F(GdiTextTest, DrawsDarkGlyphsInAWhiteCellFromTheCorner) {
    Target32 t(80, 24, kGrey);
    ASSERT_TRUE(TextOutA(t.dc, 3, 4, "Hi 60", 5));
    RECT cell = Changed(t);
    EXPECT_EQ(cell.left, 3);
    EXPECT_EQ(cell.top, 4);
    EXPECT_EQ(cell.bottom, 4 + 16);
    EXPECT_GT(cell.right, 3 + 5 * 6) << "five characters of a bold 16-pixel font";
    EXPECT_LT(cell.right, 3 + 5 * 14);
    int dark = 0, white = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x) {
            dark += Dark(t.At(x, y));
            white += t.At(x, y) == 0xFFFFFF;
        }
    EXPECT_GT(dark, 40);
    EXPECT_GT(white, dark) << "mostly background";
    // The "H" stands at the left of the cell: its first column has dark pixels in the middle rows.
    bool stem = false;
    for (int x = 3; x < 7; ++x) stem = stem || Dark(t.At(x, 4 + 9));
    EXPECT_TRUE(stem);
    // The space between "i" and "6" is background all the way down.
    int emptyColumns = 0;
    for (int x = cell.left; x < cell.right; ++x) {
        bool any = false;
        for (int y = cell.top; y < cell.bottom; ++y) any = any || Dark(t.At(x, y));
        emptyColumns += !any;
    }
    EXPECT_GE(emptyColumns, 3);
}

TEST_F(GdiTextTest, UsesTheDCsColoursAndMode) {
    Target32 t(60, 20, kGrey);
    SetTextColor(t.dc, RGB(255, 0, 0));
    SetBkMode(t.dc, TRANSPARENT);
    ASSERT_TRUE(TextOutA(t.dc, 0, 0, "MW", 2));
    int red = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            uint32_t c = t.At(x, y);
            EXPECT_FALSE(c == 0xFFFFFF) << "no background is painted in transparent mode";
            red += c == 0xFF0000;
        }
    EXPECT_GT(red, 20);

    Target32 u(60, 20, kGrey);
    SetBkColor(u.dc, RGB(0, 0, 255));
    ASSERT_TRUE(TextOutA(u.dc, 0, 0, "MW", 2));
    EXPECT_EQ(u.At(0, 0), 0x0000FFu) << "the opaque cell has the background colour";
}

TEST_F(GdiTextTest, EightBitTargetsGetNearestEntries) {
    Dib8 dib = MakeDib8(40, -18);
    dib.header.biClrUsed = 3;
    dib.colours[0] = RGBQUAD{128, 128, 128, 0};
    dib.colours[1] = RGBQUAD{0, 0, 0, 0};
    dib.colours[2] = RGBQUAD{255, 255, 255, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, section);
    ASSERT_TRUE(TextOutA(dc, 1, 1, "Lx", 2));
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    int counts[3] = {0, 0, 0};
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t v = p[y * 40 + x];
            ASSERT_LT(v, 3) << "pixel (" << x << ", " << y << ")";
            counts[v]++;
        }
    EXPECT_GT(counts[1], 15) << "black glyph pixels";
    EXPECT_GT(counts[2], counts[1]) << "white cell";
    EXPECT_EQ(p[0], 0) << "outside the cell";
    SelectObject(dc, old);
    DeleteObject(section);
    DeleteDC(dc);
}

TEST_F(GdiTextTest, BadArgumentsFailAndEmptyTextDrawsNothing) {
    Target32 t(20, 20, kGrey);
    EXPECT_TRUE(TextOutA(t.dc, 0, 0, "", 0));
    EXPECT_EQ(t.At(0, 0), kGrey);
    SetLastError(0);
    EXPECT_FALSE(TextOutA(t.dc, 0, 0, "abc", -1));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TextOutA(t.dc, 0, 0, nullptr, 3));
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "abc", 3));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // Off the bitmap: clipped, not an error.
    EXPECT_TRUE(TextOutA(t.dc, -100, 50, "abc", 3));
    EXPECT_EQ(Changed(t).right, 0);
}

// The pixels of one character drawn alone at (0, 0), and its ink.
std::vector<uint32_t> Drawn(const char* text, int* ink) {
    Target32 t(40, 20, kGrey);
    EXPECT_TRUE(TextOutA(t.dc, 0, 0, text, (int)strlen(text)));
    std::vector<uint32_t> pixels(t.pixels, t.pixels + 40 * 20);
    *ink = 0;
    for (uint32_t c : pixels) *ink += Dark(c);
    return pixels;
}

// Japanese text gets real glyphs: each character its own shape, not the one
// box a font without kana draws for all of them.
TEST_F(GdiTextTest, KanaAndKanjiDrawTheirOwnGlyphs) {
    struct Case {
        const char* name;
        const char* text;  // CP932
    } cases[] = {
        {"hiragana a", "\x82\xa0"},         {"hiragana i", "\x82\xa2"}, {"half-width katakana me", "\xd2"},
        {"half-width katakana mo", "\xd3"}, {"kanji snow", "\x90\xe1"},
    };
    std::vector<std::vector<uint32_t>> seen;
    for (const Case& c : cases) {
        int ink = 0;
        seen.push_back(Drawn(c.text, &ink));
        EXPECT_GT(ink, 8) << c.name << ": too little ink for a glyph";
        for (size_t i = 0; i + 1 < seen.size(); ++i)
            EXPECT_NE(seen[i], seen.back()) << c.name << " draws the same as " << cases[i].name;
    }
}

// ASCII keeps its face and place beside Japanese: the "A" of "A" + kana is
// the "A" drawn alone, pixel for pixel, and the kana follows it.
// A Japanese line keeps to the 16-pixel cell of an ASCII one: the faces
// share a baseline and a height.
TEST_F(GdiTextTest, JapaneseTextStaysInsideTheCell) {
    const char* text =
        "\xd2\xd3\xd8\x82\xaa\x8am\x95\xdb\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1";  // ﾒﾓﾘが確保出来ません
    for (int mode : {OPAQUE, TRANSPARENT}) {
        Target32 t(260, 30, kGrey);
        SetBkMode(t.dc, mode);
        ASSERT_TRUE(TextOutA(t.dc, 2, 7, text, (int)strlen(text)));
        RECT drawn = Changed(t);
        EXPECT_GE(drawn.top, 7) << "mode " << mode;
        EXPECT_LE(drawn.bottom, 7 + 16) << "mode " << mode;
        EXPECT_GT(drawn.right, 2 + 13 * 8) << "mode " << mode << ": thirteen characters, three half-width";
    }
}

TEST_F(GdiTextTest, AsciiBesideKanaDrawsAsAlone) {
    Target32 alone(40, 20, kGrey), mixed(40, 20, kGrey);
    ASSERT_TRUE(TextOutA(alone.dc, 0, 0, "A", 1));
    ASSERT_TRUE(TextOutA(mixed.dc, 0, 0, "A\x82\xa0", 3));
    const int width = Changed(alone).right;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(mixed.At(x, y), alone.At(x, y)) << "pixel (" << x << ", " << y << ")";
    int kanaInk = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = width; x < 40; ++x) kanaInk += Dark(mixed.At(x, y));
    EXPECT_GT(kanaInk, 8) << "the kana after the A";
}

}  // namespace

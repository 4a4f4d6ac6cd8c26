// wsprintfA: the conversions the system formats with, and the 1024-byte limit.
#include <cstring>
#include <string>

#include "kernel_test_support.h"
#include "platform/win32/win32_kernel.h"

namespace {

struct PrintCase {
    // Owns its text, because the buffer in Print is gone when that call returns.
    std::string got;
    const char* expected;
};

template <typename... Args>
std::string Print(const char* format, Args... args) {
    char buffer[1100];
    // The fill keeps zero bytes already in the buffer from hiding a missing terminator, and so
    // makes the comparison with strlen below mean something.
    memset(buffer, 'Z', sizeof buffer);
    int n = wsprintfA(buffer, format, args...);
    EXPECT_EQ(n, (int)strlen(buffer)) << "the result is the length, for " << format;
    return buffer;
}

// The Print calls run while the table is being built, so a wrong returned length is reported
// before the loop compares any text.
TEST(Wsprintf, Conversions) {
    const PrintCase cases[] = {
        {Print("%d", 0), "0"},
        {Print("%d", -42), "-42"},
        {Print("%i", 2147483647), "2147483647"},
        {Print("%d", (int)0x80000000), "-2147483648"},
        {Print("%u", 4294967295u), "4294967295"},
        {Print("%ld", (LONG)-5), "-5"},
        {Print("%lu", (DWORD)3000000000u), "3000000000"},
        {Print("%x|%X|%lx", 0xBEEFu, 0xBEEFu, (DWORD)0xFFFFFFFF), "beef|BEEF|ffffffff"},
        {Print("%#x", 255u), "0xff"},
        {Print("%c%c", 'O', 'K'), "OK"},
        {Print("%s -> %ld", "C:/x.dar", (LONG)2), "C:/x.dar -> 2"},
        {Print("%s", (const char*)nullptr), "(null)"},
        {Print("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042"},
        {Print("%05d", -42), "-0042"},
        {Print("%-05d", -42), "-42  "},
        {Print("%.3d|%6.3d", 7, -7), "007|  -007"},
        {Print("%.0d|", 0), "|"},
        {Print("%8s|%-8s|", "ab", "ab"), "      ab|ab      |"},
        {Print("%.2s|%5.1s|", "abcdef", "xyz"), "ab|    x|"},
        {Print("%08X", 0xABCu), "00000ABC"},
        {Print("100%%"), "100%"},
        {Print("%y"), "y"},
        {Print("end%"), "end"},
        {Print("%dFPS", 59), "59FPS"},
        {Print("Lumen(%d-%d)", -1, 0), "Lumen(-1-0)"},
        {Print("PatEntryID(#%d)", 2048), "PatEntryID(#2048)"},
        {Print("\x83\x5c%s", "\x83\x5c"), "\x83\x5c\x83\x5c"},  // CP932 bytes pass through
    };
    for (const PrintCase& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Wsprintf, OutputStopsAt1024BytesWithTheTerminator) {
    // Alone longer than the limit, so the %d that follows it has no room left in the output.
    std::string big(2000, 'a');
    // Larger than the 1024-byte limit, so that a write past it lands in memory the test owns and
    // can inspect.
    char buffer[1100];
    memset(buffer, 'Z', sizeof buffer);
    // 1024 bytes less the terminator: the result counts what was written, not the 2001 characters
    // the format asks for.
    EXPECT_EQ(wsprintfA(buffer, "%s%d", big.c_str(), 5), 1023);
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], 'Z') << "nothing written past 1024 bytes";
    // Filled again so that the second call is judged on its own writes, not on what the first one
    // left.
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(wsprintfA(buffer, "%5000d", 1), 1023) << "a huge width is cut as well";
    EXPECT_EQ(buffer[1024], 'Z');
}

}  // namespace

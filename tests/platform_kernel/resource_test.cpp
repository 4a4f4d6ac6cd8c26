// Resources: finding by number, by name and by "#number"; read-only bytes.
#include <cstring>

#include "kernel_test_support.h"
#include "platform/desktop/platform_resources.h"
#include "platform/win32/win32_kernel.h"

namespace {

// sizeof counts the terminator as well, so the resource is 12 bytes long for 11 visible
// characters.
const char kBitmapBytes[] = "bitmap 2003";
const unsigned char kDataBytes[] = {1, 2, 3, 4, 5};

// The rows cover a numbered and a named resource and a type given as text. The last one offers 2
// of the 5 bytes, so a size must come from the table and not from the array.
const PlatformResource kTable[] = {
    {RT_BITMAP, MAKEINTRESOURCEA(2003), kBitmapBytes, sizeof kBitmapBytes},
    {RT_RCDATA, "Snow", kDataBytes, sizeof kDataBytes},
    {"TEMPLATE", MAKEINTRESOURCEA(7), kDataBytes, 2},
};

class Resources : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Null stands for the program itself, so the tests find these resources through null and
        // through the program's own handle.
        ASSERT_TRUE(PlatformRegisterResources(nullptr, kTable, 3));
    }
};

TEST_F(Resources, FoundByNumberNameAndHashNumber) {
    HMODULE program = GetModuleHandleA(nullptr);
    // The same three resources under other spellings. "#2" and "#10" are the numbers of RT_BITMAP
    // and RT_RCDATA written as text; names and types given as words match without regard to case.
    struct Case {
        const char* name;
        const char* type;
        const void* bytes;
        DWORD size;
    } cases[] = {
        {MAKEINTRESOURCEA(2003), RT_BITMAP, kBitmapBytes, sizeof kBitmapBytes},
        {"#2003", RT_BITMAP, kBitmapBytes, sizeof kBitmapBytes},
        {"#2003", "#2", kBitmapBytes, sizeof kBitmapBytes},
        {"Snow", RT_RCDATA, kDataBytes, sizeof kDataBytes},
        {"SNOW", "#10", kDataBytes, sizeof kDataBytes},
        {MAKEINTRESOURCEA(7), "template", kDataBytes, 2},
    };
    for (const Case& c : cases) {
        // A numbered name is an integer inside a pointer, and building a string from it would read
        // a bad address. IS_INTRESOURCE has to decide first.
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string((uintptr_t)c.name) : std::string(c.name));
        for (HMODULE module : {(HMODULE) nullptr, program}) {
            HRSRC r = FindResourceA(module, c.name, c.type);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(SizeofResource(module, r), c.size);
            const void* p = LockResource(LoadResource(module, r));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(memcmp(p, c.bytes, c.size), 0);
            EXPECT_NE(p, c.bytes) << "the layer's own read-only copy";
        }
    }
}

TEST_F(Resources, MissingOnesSayWhatIsMissing) {
    // The type is judged apart from the name: 2003 exists as a bitmap, but nothing has type 14, so
    // the type is reported missing. "#20030" and "#2003x" catch a reader that stops after 2003.
    struct Case {
        const char* name;
        const char* type;
        DWORD error;
    } cases[] = {
        {MAKEINTRESOURCEA(2004), RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"#20030", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"#2003x", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"Snow", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEA(2003), MAKEINTRESOURCEA(14), ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FindResourceA(nullptr, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    HMODULE gdi = LoadLibraryA("GDI32");
    EXPECT_EQ(FindResourceA(gdi, MAKEINTRESOURCEA(2003), RT_BITMAP), nullptr) << "another module's resources";
    FreeLibrary(gdi);
    // A valid address that FindResourceA never returned; it must be refused and not read as a
    // resource entry.
    EXPECT_EQ(LoadResource(nullptr, (HRSRC)kTable), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(SizeofResource(nullptr, (HRSRC)kTable), 0u);
}

TEST_F(Resources, ANewerTableIsSearchedFirst) {
    static const char kOther[] = "other";
    static const PlatformResource kNewer[] = {{RT_RCDATA, "snow", kOther, sizeof kOther}};
    ASSERT_TRUE(PlatformRegisterResources(nullptr, kNewer, 1));
    // SetUp registered kTable first. If this second call moved it to the front, the search below
    // would find its "Snow" instead of the newer one.
    ASSERT_TRUE(PlatformRegisterResources(nullptr, kTable, 3)) << "registering a table again changes nothing";
    HRSRC r = FindResourceA(nullptr, "Snow", RT_RCDATA);
    EXPECT_STREQ((const char*)LockResource(LoadResource(nullptr, r)), "other");
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(2003), RT_BITMAP), nullptr) << "the older one still serves";
}

TEST_F(Resources, WritingIntoAResourceCrashes) {
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(2003), RT_BITMAP);
    // volatile keeps the compiler from dropping the write below, whose result nothing uses.
    auto* p = (volatile char*)LockResource(LoadResource(nullptr, r));
    ASSERT_NE(p, nullptr);
    // The statement runs in a child process, so the crash does not end the test program.
    EXPECT_DEATH(p[0] = 'X', "") << "resource memory is read-only";
    // Reading is still allowed in this process, and the first byte of the bitmap text is
    // unchanged.
    EXPECT_EQ(p[0], 'b');
}

}  // namespace

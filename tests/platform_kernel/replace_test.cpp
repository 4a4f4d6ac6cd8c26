// Replacements placed as one set, and what a replacement does with a link at
// its name.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "support/file_fixture.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// Two replacements made ready; `spoil` then breaks the second (or nothing),
// and both are placed as one.
TEST_F(KernelTest, ASetOfReplacementsTakesItsPlacesAllOrNone) {
    struct Case {
        const char* what;
        bool secondExists;
        bool spoil;  // the second's temporary is gone before it is placed
    } cases[] = {
        {"both placed", true, false},
        {"both placed, the second new", false, false},
        {"the second fails: the first is put back", true, true},
        {"the second, new, fails: the first is put back", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("a.txt", "old a");
        if (c.secondExists) dir.Write("b.txt", "old b");
        chmod((dir / "a.txt").c_str(), 0640);
        PlatformReplacement a, b;
        ASSERT_EQ(PlatformReplaceBegin(dir / "a.txt", &a, nullptr), PlatformReplaced);
        ASSERT_EQ(PlatformReplaceBegin(dir / "b.txt", &b, nullptr), PlatformReplaced);
        ASSERT_EQ(write(a.fd, "new a", 5), 5);
        ASSERT_EQ(write(b.fd, "new b", 5), 5);
        ASSERT_EQ(PlatformReplaceClose(&a, nullptr), PlatformReplaced);
        ASSERT_EQ(PlatformReplaceClose(&b, nullptr), PlatformReplaced);
        if (c.spoil) unlink(b.temporary.c_str());
        PlatformReplacement* both[] = {&a, &b};
        size_t failed = 99;
        int error = 0;
        PlatformReplaceResult result = PlatformReplacePlaceAll(both, 2, &error, &failed);
        struct stat info;
        ASSERT_EQ(stat((dir / "a.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << "the mode is kept either way";
        if (c.spoil) {
            EXPECT_EQ(result, PlatformReplaceRenameFailed);
            EXPECT_EQ(failed, 1u);
            EXPECT_EQ(dir.Read("a.txt"), "old a");
            EXPECT_EQ(access((dir / "b.txt").c_str(), F_OK) == 0, c.secondExists);
            if (c.secondExists) {
                EXPECT_EQ(dir.Read("b.txt"), "old b");
            }
        } else {
            EXPECT_EQ(result, PlatformReplaced);
            EXPECT_EQ(dir.Read("a.txt"), "new a");
            EXPECT_EQ(dir.Read("b.txt"), "new b");
        }
        std::vector<std::string> left = FolderEntries(dir.path());
        std::vector<std::string> expected = {"a.txt"};
        if (c.secondExists || !c.spoil) expected.push_back("b.txt");
        EXPECT_EQ(left, expected) << "a temporary or an old file was left";
    }
}

// A link at the name: followed by default (the file it names is replaced and
// it stays a link); replaced itself when the folder is the program's own.
TEST_F(KernelTest, ALinkAtTheNameIsFollowedOrReplacedAsAsked) {
    for (unsigned how : {0u, unsigned{PlatformReplaceNoFollow}}) {
        SCOPED_TRACE(how);
        TempDir dir;
        dir.Write("named.txt", "theirs");
        chmod((dir / "named.txt").c_str(), 0604);
        ASSERT_EQ(symlink("named.txt", (dir / "link").c_str()), 0);
        ASSERT_EQ(PlatformReplaceFile(dir / "link", "ours", 4, nullptr, how), PlatformReplaced);
        struct stat info;
        ASSERT_EQ(lstat((dir / "link").c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), how == 0);
        EXPECT_EQ(dir.Read("named.txt"), how == 0 ? "ours" : "theirs");
        EXPECT_EQ(dir.Read("link"), "ours");
        ASSERT_EQ(stat((dir / "named.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0604u);
        EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"link", "named.txt"}));
    }
}

}  // namespace

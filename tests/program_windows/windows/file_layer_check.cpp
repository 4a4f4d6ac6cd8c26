// lanterna-file-check FOLDER: the kernel layer's file calls as the Windows
// build has them (platform/kernel/*_windows.cpp), on real files in FOLDER (a
// Windows path of an empty scratch folder). Each case builds its own files,
// calls the layer and checks what is on the disk afterwards: what was read,
// what was replaced, what a refusal left as it was, and that no temporary
// stays behind. Exit status 0 when every case held; otherwise 1, with each
// case that did not on standard error.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// Runs a table of cases one after another: main makes a numbered subfolder for each, calls the
// case's function and takes the string it returns as the verdict, empty when the case held. The
// cases prepare files with Put and look at the outcome with Get, Attributes and NoTemporary, which
// use Win32 directly, so a mistake in the layer does not also colour the check. The shared state
// is root, which main must set before At is called and which the last case reads as well.
std::string root;  // UTF-8, no trailing separator

std::string At(const std::string& name) { return root + "\\" + name; }

// Converts in two calls: the first only measures, the second fills a buffer of that size. The
// length is passed explicitly, so no terminator is counted in n; the wstring supplies its own for
// c_str().
std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), wide.data(), n);
    return wide;
}

// Written with the system's own calls, so the layer is checked against them.
void Put(const std::string& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    DWORD done = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
    CloseHandle(file);
    // The attributes go on last, after the file was made as a normal one and closed, so read-only
    // or system bears only on the calls that follow.
    SetFileAttributesW(Wide(path).c_str(), attributes);
}

std::string Get(const std::string& path) {
    // Any failed open reads as "<missing>", not just an absent file. Only reading is shared, so a
    // file that someone still holds open for writing gives it too.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[4096];
    // At the end of the file ReadFile succeeds with zero bytes, so got > 0 is what ends the loop:
    // 10000 bytes arrive as 4096, 4096 and 1808.
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// A path that does not exist gives INVALID_FILE_ATTRIBUTES, which has every bit set. Compare with
// that value before testing single bits, or a missing file seems to have them all.
DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

// The names in FOLDER that start with '.': the layer's temporaries.
std::vector<std::string> Hidden(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(folder + "\\.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        // The pattern also finds the folder's own "." and "..", which are no files. Narrowing one
        // wchar_t to one char is right for ASCII names only.
        if (name != L"." && name != L"..") names.push_back(std::string(name.begin(), name.end()));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Returns a verdict in the form a case returns, so a case can end with it; only the first name
// left over is reported.
std::string NoTemporary(const std::string& folder) {
    std::vector<std::string> left = Hidden(folder);
    return left.empty() ? "" : "a temporary was left: " + left[0];
}

// Gives an empty string for a check that held, so several results can be joined with + and stay
// empty only if all of them held.
std::string Expect(bool holds, const std::string& what) { return holds ? "" : what; }

struct Case {
    const char* what;
    std::function<std::string(const std::string& dir)> run;  // "" when it held
};

// The lambdas state no return type, so all returns within one must agree on std::string; that is
// why a bare literal is wrapped in std::string(...).
const Case kCases[] = {
    {"a new file is made with the bytes, and nothing else is left",
     [](const std::string& dir) {
         std::string path = dir + "\\new.ini";
         int error = 0;
         PlatformReplaceResult r = PlatformReplaceFile(path, "fresh", 5, &error);
         if (r != PlatformReplaced) return "not replaced: " + PlatformReplaceText(path, r, error);
         if (Get(path) != "fresh") return "holds " + Get(path);
         if (Attributes(path) & FILE_ATTRIBUTE_HIDDEN)
             return std::string("the new file is hidden like its temporary");
         return NoTemporary(dir);
     }},
    {"an existing file is replaced whole and keeps its attributes, not its temporary's",
     [](const std::string& dir) {
         std::string path = dir + "\\old.ini";
         // A newly made file does not get the system attribute by itself, so finding it afterwards
         // shows it was carried over from the old file.
         Put(path, "a longer old content", FILE_ATTRIBUTE_SYSTEM);
         PlatformReplaceResult r = PlatformReplaceFile(path, "new", 3, nullptr);
         // The new content is shorter than the old: writing over the old bytes without cutting the
         // file would read back as "newonger old content".
         if (r != PlatformReplaced || Get(path) != "new") return "holds " + Get(path);
         DWORD attributes = Attributes(path);
         if (!(attributes & FILE_ATTRIBUTE_SYSTEM) || (attributes & FILE_ATTRIBUTE_HIDDEN))
             return "its attributes are " + std::to_string(attributes);
         return NoTemporary(dir);
     }},
    {"refusals leave the target as it was",
     [](const std::string& dir) {
         // Two targets exist but may not be replaced; the third has no folder to make a file in,
         // and so has a different result as well as its own errno.
         struct Refusal {
             const char* target;
             int error;
             PlatformReplaceResult result;
         } refusals[] = {
             {"readonly.ini", EACCES, PlatformReplaceRefused},
             {"folder", EISDIR, PlatformReplaceRefused},
             {"missing\\file.ini", ENOENT, PlatformReplaceCreateFailed},
         };
         Put(dir + "\\readonly.ini", "kept", FILE_ATTRIBUTE_READONLY);
         CreateDirectoryW(Wide(dir + "\\folder").c_str(), nullptr);
         for (const Refusal& f : refusals) {
             std::string path = dir + "\\" + f.target;
             int error = 0;
             PlatformReplaceResult r = PlatformReplaceFile(path, "lost", 4, &error);
             if (r != f.result || error != f.error)
                 return std::string(f.target) + ": " + PlatformReplaceText(path, r, error);
         }
         if (Get(dir + "\\readonly.ini") != "kept") return "the read-only file holds " + Get(dir + "\\readonly.ini");
         // Windows does not delete a file that is read-only, so the attribute comes off again to
         // let the scratch folder be cleared.
         SetFileAttributesW(Wide(dir + "\\readonly.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
         return NoTemporary(dir);
     }},
    {"a device is no file to write or read",
     [](const std::string& dir) {
         int error = 0;
         // NUL is a device name in Win32: opening it succeeds and writes to it vanish, so without
         // a check of its own the layer would report success.
         PlatformReplaceResult r = PlatformReplaceFile("NUL", "x", 1, &error);
         if (r != PlatformReplaceRefused || error != ENODEV)
             return "NUL written: " + PlatformReplaceText("NUL", r, error);
         std::vector<uint8_t> bytes;
         if (PlatformReadFile("NUL", &bytes, &error) || error != ENODEV)
             return "NUL read: " + PlatformReadProblem(error);
         return std::string();
     }},
    {"an abandoned replacement leaves the target and no temporary",
     [](const std::string& dir) {
         std::string path = dir + "\\steps.ini";
         Put(path, "before");
         PlatformReplacement r;
         int error = 0;
         if (PlatformReplaceBegin(path, &r, &error) != PlatformReplaced)
             return "no begin: " + PlatformReadProblem(error);
         // The bytes go through the replacement's own descriptor; had that been the target's, Get
         // would no longer find "before".
         PlatformWriteAll(r.fd, "half", 4);
         PlatformReplaceAbandon(&r);
         if (Get(path) != "before") return "holds " + Get(path);
         return NoTemporary(dir);
     }},
    {"a temporary no writer holds is removed, a held one is not",
     [](const std::string& dir) {
         std::string path = dir + "\\stale.ini", stale = dir + "\\.stale.ini.tmp-4242-abcdef",
                     held = dir + "\\.stale.ini.tmp-4343-ghijkl";
         Put(stale, "left by a killed writer");
         Put(held, "being written");
         // Share mode 0 makes other opens and deletes of the held file fail while this handle
         // lives, so it must stay open across the replacement.
         HANDLE writer = CreateFileW(Wide(held).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         PlatformReplaceResult r = PlatformReplaceFile(path, "ok", 2, nullptr);
         CloseHandle(writer);
         // The three checks are collected, not returned one by one, so that the held file is
         // deleted whatever they found.
         std::string problem = Expect(r == PlatformReplaced && Get(path) == "ok", "not replaced") +
                               Expect(Attributes(stale) == INVALID_FILE_ATTRIBUTES, "the stale temporary stays") +
                               Expect(Attributes(held) != INVALID_FILE_ATTRIBUTES, "a held temporary was removed");
         DeleteFileW(Wide(held).c_str());
         return problem;
     }},
    {"a patch replaces its bytes, is cut at the end, and needs a file",
     [](const std::string& dir) {
         std::string path = dir + "\\archive.dar";
         Put(path, "0123456789");
         // The three patches build on one another in the same file. Two bytes at offset 2 replace
         // "23".
         if (PlatformPatchFile(path, 2, "ab", 2, nullptr) != PlatformReplaced || Get(path) != "01ab456789")
             return "middle: " + Get(path);
         // Of three bytes at offset 8 in a file of ten, X and Y land on 8 and 9; Z would lengthen
         // the file and is dropped, yet the result is still PlatformReplaced.
         if (PlatformPatchFile(path, 8, "XYZ", 3, nullptr) != PlatformReplaced || Get(path) != "01ab4567XY")
             return "end: " + Get(path);
         // An offset beyond the end writes nothing and also counts as replaced.
         if (PlatformPatchFile(path, 20, "Q", 1, nullptr) != PlatformReplaced || Get(path) != "01ab4567XY")
             return "past the end: " + Get(path);
         int error = 0;
         PlatformReplaceResult r = PlatformPatchFile(dir + "\\none.dar", 0, "Q", 1, &error);
         if (r != PlatformReplaceRefused || error != ENOENT ||
             Attributes(dir + "\\none.dar") != INVALID_FILE_ATTRIBUTES)
             return "a missing file: " + PlatformReplaceText("none.dar", r, error);
         return NoTemporary(dir);
     }},
    {"the reader gives the whole file, its length, and refuses what it must",
     [](const std::string& dir) {
         std::string path = dir + "\\picture.bmp";
         // More than 65536 bytes, so a 16-bit length or a single 64 KiB read would fall short; the
         // one 'q' marks the very last byte.
         std::string content(70000, 'p');
         content[69999] = 'q';
         Put(path, content);
         std::vector<uint8_t> bytes;
         int error = 0;
         if (!PlatformReadFile(path, &bytes, &error) || std::string(bytes.begin(), bytes.end()) != content)
             return "read " + std::to_string(bytes.size()) + " bytes: " + PlatformReadProblem(error);
         // The limit is one byte under the length. The vector still holds the previous read, so
         // the refusal has to empty it.
         if (PlatformReadFile(path, &bytes, &error, 69999) || error != EFBIG || !bytes.empty())
             return std::string("a file over the limit was read");
         CreateDirectoryW(Wide(dir + "\\shelf").c_str(), nullptr);
         if (PlatformReadFile(dir + "\\shelf", &bytes, &error) || error != EISDIR)
             return "a folder: " + PlatformReadProblem(error);
         if (PlatformReadFile(dir + "\\absent.bmp", &bytes, &error) || error != ENOENT)
             return "a missing file: " + PlatformReadProblem(error);
         int64_t length = 0;
         FILE* stream = PlatformOpenReadStream(path, &length);
         if (!stream) return std::string("no stream");
         char last = 0;
         bool seeks = fseek(stream, 69999, SEEK_SET) == 0 && fread(&last, 1, 1, stream) == 1;
         fclose(stream);
         return Expect(length == 70000 && seeks && last == 'q', "the stream's length or bytes are wrong");
     }},
    {"the same file through other spellings, and names not yet made",
     [](const std::string& dir) {
         Put(dir + "\\One.ini", "1");
         Put(dir + "\\two.ini", "2");
         CreateDirectoryW(Wide(dir + "\\sub").c_str(), nullptr);
         // Covers files that exist and names that do not. Later.gif is never made, so there the
         // answer can come only from the paths: letter case does not matter, the folder does.
         struct Pair {
             std::string a, b;
             bool same;
         } pairs[] = {
             {dir + "\\One.ini", dir + "\\ONE.INI", true},
             {dir + "\\One.ini", dir + "\\sub\\..\\one.ini", true},
             {dir + "\\One.ini", dir + "\\two.ini", false},
             {dir + "\\Later.gif", dir + "\\LATER.GIF", true},
             {dir + "\\later.gif", dir + "\\sub\\later.gif", false},
             {dir + "\\One.ini", dir + "\\one.gif", false},
         };
         for (const Pair& p : pairs)
             if (PlatformSameFile(p.a, p.b) != p.same)
                 return p.a + " and " + p.b + (p.same ? " are not one file" : " are taken for one file");
         return std::string();
     }},
    {"a bare name is found in the Windows directory; a path to a missing folder is none",
     [](const std::string& dir) {
         wchar_t windows[MAX_PATH];
         UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
         std::string folder(windows, windows + n);  // ASCII under wine: C:\windows
         Put(folder + "\\LanternaCheck.ini", "w");
         std::string onDisk;
         // PlatformPathOnDisk reports a Win32 error code, where the calls in the other cases
         // report an errno value.
         DWORD error = 0;
         bool found = PlatformPathOnDisk("lanternacheck.ini", false, &onDisk, &error);
         // This file lies outside FOLDER, so it is deleted before any return. The comparison below
         // therefore works on a name that is no longer on the disk.
         DeleteFileW(Wide(folder + "\\LanternaCheck.ini").c_str());
         if (!found || PlatformSameFile(onDisk, folder + "\\LanternaCheck.ini") == false)
             return "the bare name gave " + onDisk;
         std::string missing = root + "\\nowhere\\file.ini";
         if (PlatformPathOnDisk(missing.c_str(), true, &onDisk, &error) || error != ERROR_PATH_NOT_FOUND)
             return std::string("a file in a missing folder was given a path");
         return std::string();
     }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lanterna-file-check FOLDER\n");
        // A wrong call has its own status, apart from the 1 of a case that did not hold.
        return 2;
    }
    root = argv[1];  // ASCII: the test's scratch folder
    int failed = 0, number = 0;
    for (const Case& c : kCases) {
        // Counting up before use gives case1, case2 and so on, and leaves number at the total for
        // the last line.
        std::string dir = At("case" + std::to_string(++number));
        // A folder left from an earlier run would be used as it is, and old temporaries in it
        // would count against the case; hence FOLDER must start empty.
        CreateDirectoryW(Wide(dir).c_str(), nullptr);
        std::string problem = c.run(dir);
        if (problem.empty()) continue;
        std::fprintf(stderr, "%s: %s\n", c.what, problem.c_str());
        failed++;
    }
    std::printf("lanterna-file-check: %d of %d cases held\n", number - failed, number);
    return failed ? 1 : 0;
}

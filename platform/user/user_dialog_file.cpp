// GetOpenFileNameA: the request's filters, title and offered name go to the
// dialog host's file chooser; the chosen path comes back in the layer's code
// page. A path that code page cannot hold, or that does not fit the caller's
// buffer, is refused with a message instead of being stored cut or garbled.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/kernel/kernel_text.h"
#include "platform/user/user_internal.h"

namespace {

DWORD& LastError() {
    static DWORD error = 0;
    return error;
}

BOOL Fail(DWORD error) {
    LastError() = error;
    return FALSE;
}

const DWORD kAcceptedFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
const int kHostPathSize = 4096;

// The pairs of a filter: name, pattern, ..., ended by an empty text.
void ReadFilters(const char* filter, std::vector<std::string>* names, std::vector<std::string>* patterns) {
    if (!filter) return;
    while (*filter) {
        std::string name = filter;
        filter += name.size() + 1;
        if (!*filter) break;  // a name without its pattern ends the list
        std::string pattern = filter;
        filter += pattern.size() + 1;
        names->push_back(TextCp932ToUtf8Shown(name));
        patterns->push_back(TextCp932ToUtf8Shown(pattern));
    }
}

// The name offered, as a path the host understands.
std::string OfferedPath(const char* cp932) {
    std::string path(cp932);
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string utf8;
    return TextCp932ToUtf8(path, &utf8) ? utf8 : std::string();
}

bool Exists(const std::string& utf8Path) {
    struct stat info;
    return stat(utf8Path.c_str(), &info) == 0;
}

size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The refusals' fixed lines, each its own entry in the hosts' catalogues;
// what varies (the path, the sizes) is on a line of its own.
const char kTextNotCp932[] =
    "This file cannot be used: its name holds characters that Japanese Windows text (CP932) cannot hold, shown "
    "here as '?'. Rename the file or its folder, or choose another.";
const char kTextPathTooLong[] =
    "The path of the chosen file is too long. Move the file to a folder with a shorter path, or give it a shorter "
    "name.";
const char kTextNameTooLong[] = "The name of the chosen file is too long. Give the file a shorter name.";

std::string Sizes(size_t size, size_t most) {
    return "(" + std::to_string(size) + " bytes long; at most " + std::to_string(most) + " fit)";
}

void Refuse(const OPENFILENAMEA* request, const std::string& text) {
    MessageBoxA(request->hwndOwner, text.c_str(), request->lpstrTitle ? request->lpstrTitle : "Open",
                MB_OK | MB_ICONWARNING);
}

}  // namespace

DWORD CommDlgExtendedError(void) { return LastError(); }

BOOL GetOpenFileNameA(OPENFILENAMEA* request) {
    LastError() = 0;
    if (!request ||
        (request->lStructSize != OPENFILENAME_SIZE_VERSION_400A && request->lStructSize != sizeof(OPENFILENAMEA)))
        return Fail(CDERR_STRUCTSIZE);
    if (request->Flags & ~kAcceptedFlags) {
        UserUnsupported("GetOpenFileNameA", "flags", (long)(request->Flags & ~kAcceptedFlags));
        return Fail(CDERR_INITIALIZATION);
    }
    if (!request->lpstrFile || request->nMaxFile == 0) return Fail(FNERR_INVALIDFILENAME);
    const HostDialogOps* host = HostDialogCurrent();
    if (!host || !host->chooseFile) return Fail(CDERR_DIALOGFAILURE);

    std::vector<std::string> names, patterns;
    ReadFilters(request->lpstrFilter, &names, &patterns);
    std::vector<const char*> namePointers, patternPointers;
    for (size_t i = 0; i < names.size(); i++) {
        namePointers.push_back(names[i].c_str());
        patternPointers.push_back(patterns[i].c_str());
    }
    std::string title = request->lpstrTitle ? TextCp932ToUtf8Shown(request->lpstrTitle) : "";
    std::string offered = OfferedPath(request->lpstrFile);
    // No folder and no file to offer: the Windows directory, this layer's
    // current directory for a program that never changes it.
    char windowsDir[4096] = "";
    const char* folder = request->lpstrInitialDir;
    if (!folder && !*request->lpstrFile && GetWindowsDirectoryA(windowsDir, sizeof windowsDir)) folder = windowsDir;
    std::string initialDir = folder ? OfferedPath(folder) : "";
    int index = request->nFilterIndex >= 1 && request->nFilterIndex <= names.size() ? (int)request->nFilterIndex - 1
                                                                                    : 0;
    HostFileRequest hostRequest{request->lpstrTitle ? title.c_str() : nullptr,
                                namePointers.data(),
                                patternPointers.data(),
                                (int)names.size(),
                                index,
                                offered.c_str(),
                                folder ? initialDir.c_str() : nullptr};
    std::vector<char> chosen(kHostPathSize);
    int answer = host->chooseFile(&hostRequest, chosen.data(), kHostPathSize);
    if (answer == 0) return FALSE;  // cancelled: CommDlgExtendedError is 0
    if (answer < 0) return Fail(CDERR_DIALOGFAILURE);

    std::string utf8 = chosen.data();
    size_t nameStart = NameStart(utf8);
    if (request->lpstrDefExt && *request->lpstrDefExt && utf8.find('.', nameStart) == std::string::npos &&
        !Exists(utf8))
        utf8 += std::string(".") + request->lpstrDefExt;

    std::string path;
    if (!TextUtf8ToCp932(utf8, &path)) {
        Refuse(request, TextUtf8ToCp932Shown(utf8) + "\n" + kTextNotCp932);
        return Fail(FNERR_INVALIDFILENAME);
    }
    if (path.size() + 1 > request->nMaxFile) {
        Refuse(request, std::string(kTextPathTooLong) + "\n" + Sizes(path.size(), request->nMaxFile - 1));
        return Fail(FNERR_BUFFERTOOSMALL);
    }
    nameStart = NameStart(path);
    std::string fileName = path.substr(nameStart);
    if (request->lpstrFileTitle && request->nMaxFileTitle > 0 && fileName.size() + 1 > request->nMaxFileTitle) {
        Refuse(request, std::string(kTextNameTooLong) + "\n" + Sizes(fileName.size(), request->nMaxFileTitle - 1));
        return Fail(FNERR_BUFFERTOOSMALL);
    }
    memcpy(request->lpstrFile, path.c_str(), path.size() + 1);
    if (request->lpstrFileTitle && request->nMaxFileTitle > 0)
        memcpy(request->lpstrFileTitle, fileName.c_str(), fileName.size() + 1);
    size_t dot = path.find_last_of('.');
    request->nFileOffset = (WORD)nameStart;
    request->nFileExtension = (WORD)(dot != std::string::npos && dot >= nameStart ? dot + 1 : path.size());
    return TRUE;
}

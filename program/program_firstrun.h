// The first run: the Windows directory is made when missing and given the
// shipped data files it lacks. Paths here are the file system's own (UTF-8).
#pragma once
#include <string>
#include <vector>

// The data files the saver ships, by the names it looks for.
extern const char* const kShippedFiles[3];

// The Windows directory as the file system names it, by the layer's rule:
// $LANTERNA_WINDIR, else $XDG_DATA_HOME/lanterna, else the home folder's
// .local/share/lanterna.
std::string SaverWindowsDirectory(void);

// Where the shipped files are sought, in this order: share/lanterna beside the
// program's own folder (../share/lanterna from bin), then the install prefix.
std::vector<std::string> SaverDataDirectories(void);

// Makes `windowsDir` (with its parents) when missing, then copies each shipped
// file that is not there (under any case of its name) from the first data
// directory that has it. A file already there is never touched, nor replaced
// while it is being copied. True when the directory holds all three files
// afterwards; otherwise false with one line per problem in `problems`.
// `copied` (when given) receives "NAME from FOLDER" for each file copied.
bool SaverFirstRun(const std::string& windowsDir, const std::vector<std::string>& dataDirs,
                   std::vector<std::string>* problems, std::vector<std::string>* copied = nullptr);

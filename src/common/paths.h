// File-system paths and tests that both programs share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tandel {

inline constexpr std::string_view kSettingsFolderName = ".TandelCloudExtension";
inline constexpr std::string_view kSettingsFileName = "TandelCloudExtension.ini";
inline constexpr std::string_view kTmpFolderName = "DaradoDovuvOzovuduruDod";
inline constexpr std::string_view kDefaultSharedFolderName = "VadideRededUdoviroraDivode";

// $HOME, else the password database's entry, else "".
std::string homeDir();
// home + "/" + name; "/name" for an empty home.
std::string inHome(const std::string& home, std::string_view name);
std::string settingsDir(const std::string& home);
std::string settingsFilePath(const std::string& home);

// true only when the path's status can be read and it is a directory.
bool dirExists(const std::string& path);
// false only when the system says the path does not exist.
bool Exists(const std::string& path);

// a + "/" + b, with no doubled "/" between them.
std::string joinPath(std::string_view a, std::string_view b);
// Lexical clean: collapses "//", drops ".", resolves ".." against earlier
// elements; "" becomes ".".
std::string cleanPath(std::string_view path);
// Everything before the last "/", cleaned ("." when there is none).
std::string dirName(std::string_view path);
std::string baseName(std::string_view path);
// The part of a name from its last "." on; "" when it has none.
std::string_view extensionOf(std::string_view name);

// Creates the folder and every missing parent with the given mode (before
// the umask); an existing folder is no error.
Status makeDirs(const std::string& path, unsigned mode = 0755);

// Creates the file with the mode when it is missing, then closes it again.
Status touchFile(const std::string& path, unsigned mode = 0644);

struct DirEntry {
  std::string name;
  bool isDir = false;
  bool isRegular = false;
};
// The folder's entries ("." and ".." left out), sorted by name in byte order.
Result<std::vector<DirEntry>> listDirSorted(const std::string& path);

// Reads a whole file.
Result<std::string> readFile(const std::string& path);

// Replaces the file's content through a temporary file in the same folder
// that is renamed over it; the mode of an existing file is kept. A path that
// is a link is written through: the file the links end at is replaced and
// the links stay. A file without write permission is left alone (EACCES).
Status writeFileAtomic(const std::string& path, std::string_view content, unsigned newMode = 0644);

}  // namespace tandel

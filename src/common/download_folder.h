// The download folder and the temporary folder inside it, which hold the
// browser's hand-off folders. The host and the print helper must agree on
// both, or the helper looks for print jobs where the browser put none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandel {

// The download folder at start: the settings' Download/Location when it is
// not empty and names an existing folder, else home / "Downloads".
std::string startDownloadFolder(const std::optional<std::string>& location,
                                const std::string& home);

// download folder / "DaradoDovuvOzovuduruDod" / sub.
std::string tandelTmpDir(std::string_view downloadFolder, std::string_view sub);

// The download folder that a path in one of the hand-off folders lies in:
// what stands before the last temporary-folder name, cleaned; nothing when
// the path holds no such name.
std::optional<std::string> downloadFolderOf(std::string_view handoffPath);

}  // namespace tandel

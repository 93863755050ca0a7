#include "common/download_folder.h"

#include "common/paths.h"

namespace tandel {

std::string startDownloadFolder(const std::optional<std::string>& location,
                                const std::string& home) {
  if (location && !location->empty() && dirExists(*location)) return *location;
  return inHome(home, "Downloads");
}

std::string tandelTmpDir(std::string_view downloadFolder, std::string_view sub) {
  return joinPath(joinPath(downloadFolder, kTmpFolderName), sub);
}

std::optional<std::string> downloadFolderOf(std::string_view handoffPath) {
  size_t at = handoffPath.rfind(kTmpFolderName);
  if (at == std::string_view::npos) return std::nullopt;
  return dirName(handoffPath.substr(0, at));
}

}  // namespace tandel

#include "host/download_dir.h"

#include "common/paths.h"
#include "host/settings.h"

namespace tandel {

std::string DownloadDir::get() const {
  std::lock_guard lock(mu_);
  return dir_;
}

std::string DownloadDir::tandelTmpDir(const std::string& sub) const {
  return joinPath(joinPath(get(), kTmpFolderName), sub);
}

void DownloadDir::updateDownloadDir(const std::string& path) {
  size_t at = path.rfind(kTmpFolderName);
  if (at == std::string::npos) return;
  std::string candidate = dirName(path.substr(0, at));
  {
    std::lock_guard lock(mu_);
    if (candidate == dir_) return;
    dir_ = candidate;
  }
  if (settings_.loaded()) settings_.writeKey("Download", "Location", candidate);
}

}  // namespace tandel

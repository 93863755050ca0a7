#include "host/download_dir.h"

#include "common/download_folder.h"
#include "common/settings_keys.h"
#include "host/settings.h"

namespace tandel {

std::string DownloadDir::get() const {
  std::lock_guard lock(mu_);
  return dir_;
}

std::string DownloadDir::tandelTmpDir(const std::string& sub) const {
  return tandel::tandelTmpDir(get(), sub);
}

void DownloadDir::updateDownloadDir(const std::string& path) {
  std::optional<std::string> candidate = downloadFolderOf(path);
  if (!candidate) return;
  {
    std::lock_guard lock(mu_);
    if (*candidate == dir_) return;
    dir_ = *candidate;
  }
  if (settings_.loaded()) settings_.writeKey(kDownloadSection, kLocationKey, *candidate);
}

}  // namespace tandel

// The e-prescription shared folder and its six subfolders. The set is
// replaced whole and read whole from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace tandel {

struct DenshoFolders {
  std::string shared;                               // the shared folder in effect
  std::string csv, res, pdf, req, error, complete;  // empty until first derived
  // The folder the six were derived from, and where the file system is asked
  // for it: the same path, or the folder it linked to when it was derived,
  // so that a link put in its place later is not followed.
  std::string root, anchor;
};

class SharedFolder {
 public:
  explicit SharedFolder(std::string initial);

  std::shared_ptr<const DenshoFolders> folders() const;
  std::string sharedFolder() const { return folders()->shared; }
  void setSharedFolder(const std::string& path);

  // Derives and stores the six subfolder paths of `path` (first, whatever
  // follows), then creates the folder and its subfolders, logging failures.
  void createDenshoDirs(const std::string& path);

  // While the bridge is disabled no log notice reaches the extension.
  bool bridgeEnabled() const { return enabled_.load(); }
  void setBridgeEnabled(bool on) { enabled_.store(on); }

 private:
  std::atomic<bool> enabled_{false};
  mutable std::mutex mu_;
  std::shared_ptr<const DenshoFolders> folders_;  // guarded by mu_; replaced whole
};

}  // namespace tandel

// The download folder: where the browser's hand-off folders live. Replaced
// by the reader thread, read from any thread.
#pragma once

#include <mutex>
#include <string>

namespace tandel {

class Settings;

class DownloadDir {
 public:
  DownloadDir(std::string initial, Settings& settings)
      : dir_(std::move(initial)), settings_(settings) {}

  std::string get() const;
  // download folder / "DaradoDovuvOzovuduruDod" / sub, as of this call.
  std::string tandelTmpDir(const std::string& sub) const;

  // Derives the download folder from a file path in a hand-off folder
  // (downloadFolderOf); when it changes and a settings object is held,
  // Download/Location is written.
  void updateDownloadDir(const std::string& path);

 private:
  mutable std::mutex mu_;
  std::string dir_;  // guarded by mu_
  Settings& settings_;
};

}  // namespace tandel

// The host's settings object: the settings file as last loaded, reloaded
// from disk right before every write and written back whole.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "common/ini.h"

namespace tandel {

class Settings {
 public:
  explicit Settings(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Start-up load; logs "INIファイルのロードに失敗しました: %v" on failure.
  bool load();
  bool loaded() const;
  bool hasSection(const std::string& section) const;
  // The key's value with references replaced; nothing when the key (or the
  // settings object) is missing. Like every access by name, it creates the
  // section in memory when it is missing (it is written with the next save).
  std::optional<std::string> readValue(const std::string& section, const std::string& key);

  // Reload, set one key, write the file. Nothing happens without a settings
  // object after the reload. The write's failure is not reported.
  void writeKey(const std::string& section, const std::string& key, const std::string& value);
  // The start-up write: no reload.
  void writeKeyWithoutReload(const std::string& section, const std::string& key,
                             const std::string& value);
  // Stores a printer assignment (a JSON array of objects with id/assigned).
  void savePrinterData(const std::string& text);

 private:
  // reloadIniFile, with mu_ held: loads again; on failure logs the reload
  // line and keeps what it had. Every write starts with it.
  void reloadLocked();
  void saveLocked();

  const std::string path_;
  mutable std::mutex mu_;
  std::optional<IniFile> ini_;  // guarded by mu_
};

}  // namespace tandel

#include "host/settings.h"

#include <cerrno>

#include "common/json.h"
#include "common/log.h"
#include "common/settings_keys.h"

namespace tandel {

bool Settings::load() {
  std::lock_guard lock(mu_);
  Result<IniFile> f = IniFile::load(path_);
  if (!f) {
    printErrorLog("INIファイルのロードに失敗しました: %v", f.error());
    return false;
  }
  ini_ = std::move(*f);
  return true;
}

void Settings::reloadLocked() {
  Result<IniFile> f = IniFile::load(path_);
  if (!f) {
    printErrorLog("INIファイルのリロードに失敗しました: %v", f.error());
    return;
  }
  ini_ = std::move(*f);
}

void Settings::saveLocked() {
  if (!ini_) return;
  // A failed write is not reported, except for a file that may not be
  // written at all: someone made it read-only, and the values it keeps
  // would otherwise differ from what the extension was told without a trace.
  Status s = ini_->save(path_);
  if (!s && (s.error().code == EACCES || s.error().code == EPERM || s.error().code == EROFS)) {
    printErrorLog("INIファイルの書き込みに失敗しました: %v", s.error());
  }
}

bool Settings::loaded() const {
  std::lock_guard lock(mu_);
  return ini_.has_value();
}

bool Settings::hasSection(const std::string& section) const {
  std::lock_guard lock(mu_);
  return ini_ && ini_->hasSection(section);
}

std::optional<std::string> Settings::readValue(const std::string& section, const std::string& key) {
  std::lock_guard lock(mu_);
  if (!ini_) return std::nullopt;
  ini_->section(section);
  return ini_->readValue(section, key);
}

namespace {

// A key or value the file cannot hold (a carriage return, or a line feed
// beside quotes) would come back changed, or make the whole file unreadable
// at the next load: such an entry is not stored, and said so.
bool storable(const std::string& key, const std::string& value) {
  if (IniFile::canWriteKey(key) && IniFile::canWriteValue(value)) return true;
  printErrorLog("not stored in the settings file, it cannot be written there: %v",
                "[" + key + "] = [" + value + "]");
  return false;
}

}  // namespace

void Settings::writeKey(const std::string& section, const std::string& key,
                        const std::string& value) {
  if (!storable(key, value)) return;
  std::lock_guard lock(mu_);
  reloadLocked();
  if (!ini_) return;
  ini_->section(section).set(key, value);
  saveLocked();
}

void Settings::writeKeyWithoutReload(const std::string& section, const std::string& key,
                                     const std::string& value) {
  if (!storable(key, value)) return;
  std::lock_guard lock(mu_);
  if (!ini_) return;
  ini_->section(section).set(key, value);
  saveLocked();
}

void Settings::savePrinterData(const std::string& text) {
  Result<JsonValue> doc = parseJson(text);
  std::string error;
  if (!doc) {
    error = doc.error().text;
  } else if (doc->type != JsonValue::Type::kArray) {
    error = std::string("cannot unmarshal ") + doc->typeName() + " into a printer list";
  } else {
    // Every item must be an object and every member value a string: a null
    // (item or value) would otherwise store an empty printer name.
    for (const JsonValue& item : doc->items) {
      if (item.type != JsonValue::Type::kObject) {
        error = std::string("cannot unmarshal ") + item.typeName() + " into a printer entry";
        break;
      }
      for (const auto& [k, v] : item.members) {
        if (!v.isString()) {
          error = std::string("cannot unmarshal ") + v.typeName() + " into member \"" + k +
                  "\" of type string";
          break;
        }
      }
      if (!error.empty()) break;
    }
  }
  if (!error.empty()) {
    printErrorLog("JSON文字列をデコードできませんでした: %v", error);
    return;
  }
  std::lock_guard lock(mu_);
  if (!ini_) return;
  reloadLocked();
  for (const JsonValue& item : doc->items) {
    std::string id, assigned;
    for (const auto& [k, v] : item.members) {  // later duplicates win
      if (k == "id") id = v.text;
      if (k == "assigned") assigned = v.text;
    }
    if (id.empty()) continue;  // a key name cannot be empty
    if (!storable(id, assigned)) continue;
    // The section comes into being with its first key: `init` stores
    // assignments only while there is no such section, so an empty one
    // would shut that door for good.
    ini_->section(kPrinterSection).set(id, assigned);
  }
  saveLocked();
}

}  // namespace tandel

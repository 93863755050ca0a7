#include "host/settings.h"

#include "common/json.h"
#include "common/log.h"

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
  if (ini_) (void)ini_->save(path_);  // a failed write is not reported
}

void Settings::reloadIniFile() {
  std::lock_guard lock(mu_);
  reloadLocked();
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

void Settings::writeKey(const std::string& section, const std::string& key,
                        const std::string& value) {
  std::lock_guard lock(mu_);
  reloadLocked();
  if (!ini_) return;
  ini_->section(section).set(key, value);
  saveLocked();
}

void Settings::writeKeyWithoutReload(const std::string& section, const std::string& key,
                                     const std::string& value) {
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
    for (const JsonValue& item : doc->items) {
      if (item.type == JsonValue::Type::kNull) continue;
      if (item.type != JsonValue::Type::kObject) {
        error = std::string("cannot unmarshal ") + item.typeName() + " into a printer entry";
        break;
      }
      for (const auto& [k, v] : item.members) {
        if (!v.isString() && v.type != JsonValue::Type::kNull) {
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
  IniFile::Section& printers = ini_->section("Printer");
  for (const JsonValue& item : doc->items) {
    std::string id, assigned;
    for (const auto& [k, v] : item.members) {  // later duplicates win
      if (k == "id") id = v.text;
      if (k == "assigned") assigned = v.text;
    }
    if (id.empty()) continue;  // a key name cannot be empty
    printers.set(id, assigned);
  }
  saveLocked();
}

}  // namespace tandel

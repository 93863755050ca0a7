// The settings files' INI dialect: "key=value" lines under "[section]"
// headers, comments kept, order kept, values and keys quoted where a bare
// form would not read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tandel {

class IniFile {
 public:
  struct Key {
    std::string name;
    std::string value;
    std::vector<std::string> comments;  // whole comment lines written before the key
  };
  struct Section {
    std::string name;
    std::vector<std::string> comments;  // written before the header
    std::vector<Key> keys;

    Key* findKey(std::string_view name);
    const Key* findKey(std::string_view name) const;
    // The key, created with an empty value at the end when missing.
    Key& key(std::string_view name);
    void set(std::string_view name, std::string value) { key(name).value = std::move(value); }
  };

  // The section that holds the keys standing before the first header.
  static constexpr std::string_view kDefaultSection = "DEFAULT";

  IniFile();
  static Result<IniFile> parse(std::string_view text);
  static Result<IniFile> load(const std::string& path);

  // Compact form: no blanks around "=", a blank line between sections.
  std::string serialize() const;
  Status save(const std::string& path) const;

  bool hasSection(std::string_view name) const;
  const Section* findSection(std::string_view name) const;
  // The section, created at the end when missing.
  Section& section(std::string_view name);

  // The key's value with %(name)s references replaced, or nothing when the
  // section or key is missing.
  std::optional<std::string> readValue(std::string_view section, std::string_view key) const;
  const std::vector<Section>& sections() const { return sections_; }

  // Whether a value or key survives a write and a read unchanged. Only texts
  // that mix a backquote or line feed with a closing run of double quotes, or
  // that hold a carriage return, cannot.
  static bool canWriteValue(std::string_view value);
  static bool canWriteKey(std::string_view key);

  // The section's keys and stored values in file order (empty when missing).
  std::vector<std::pair<std::string, std::string>> keysOf(std::string_view section) const;

 private:
  std::vector<Section> sections_;  // [0] is the default section
  std::vector<std::string> trailingComments_;
};

}  // namespace tandel

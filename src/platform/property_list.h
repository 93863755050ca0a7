// A property-list value as read from a file: dictionaries with text keys,
// lists, texts, numbers and booleans; every other kind is kept as kOther.
#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandel::platform {

struct PlistValue {
  enum class Kind { kOther, kDict, kArray, kString, kNumber, kBool };
  Kind kind = Kind::kOther;
  std::string text;                                         // kString
  double number = 0;                                        // kNumber
  bool boolean = false;                                     // kBool
  std::vector<PlistValue> items;                            // kArray
  std::vector<std::pair<std::string, PlistValue>> members;  // kDict, in no set order

  bool isDict() const { return kind == Kind::kDict; }
  // The member of a dictionary, or null (also when this is no dictionary).
  const PlistValue* find(std::string_view key) const {
    if (kind != Kind::kDict) return nullptr;
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  // A finite number, or a text that holds nothing but a decimal number
  // (blanks around it allowed).
  std::optional<double> asNumber() const {
    if (kind == Kind::kNumber) return std::isfinite(number) ? std::optional(number) : std::nullopt;
    if (kind != Kind::kString) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != '\0' || !std::isfinite(d)) return std::nullopt;
    return d;
  }

  static PlistValue string(std::string s) {
    PlistValue v;
    v.kind = Kind::kString;
    v.text = std::move(s);
    return v;
  }
  static PlistValue real(double d) {
    PlistValue v;
    v.kind = Kind::kNumber;
    v.number = d;
    return v;
  }
  static PlistValue dict(std::vector<std::pair<std::string, PlistValue>> members) {
    PlistValue v;
    v.kind = Kind::kDict;
    v.members = std::move(members);
    return v;
  }
  static PlistValue array(std::vector<PlistValue> items) {
    PlistValue v;
    v.kind = Kind::kArray;
    v.items = std::move(items);
    return v;
  }
};

// Reads an XML or binary property list whose root is a dictionary; nothing
// when the file is missing, unreadable, no property list or has another root.
std::optional<PlistValue> readPropertyListDict(const std::string& path);

}  // namespace tandel::platform

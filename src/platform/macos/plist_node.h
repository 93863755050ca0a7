// Property-list values as the system's own reader hands them over (Core
// Foundation objects on macOS), seen through a small abstract node so that
// the walk over them, with its limits and its reading of numbers, is plain
// C++: the glue only answers, per object, what type it is and what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/property_list.h"

namespace tandel::platform::macos {

class PlistNode {
 public:
  enum class Type { kOther, kDictionary, kArray, kString, kNumber, kBoolean };
  // A number as the reader stored it: integers stay integers (64 bits,
  // signed), so that only the conversion here decides how they read.
  struct Number {
    bool isReal = false;
    double real = 0;
    int64_t integer = 0;
  };

  virtual ~PlistNode() = default;
  virtual Type type() const = 0;
  // kString: the text as UTF-8; nothing when it cannot be had.
  virtual std::optional<std::string> text() const = 0;
  // kNumber.
  virtual Number number() const = 0;
  // kBoolean.
  virtual bool boolean() const = 0;
  // kArray: items; kDictionary: members.
  virtual size_t count() const = 0;
  // kArray: the item at `index`.
  virtual std::unique_ptr<PlistNode> item(size_t index) const = 0;
  // kDictionary: the key of member `index` (nothing when the key is no
  // text) and its value.
  virtual std::optional<std::string> key(size_t index) const = 0;
  virtual std::unique_ptr<PlistNode> value(size_t index) const = 0;
};

// The whole value. Nesting deeper than the reader's limit reads as kOther;
// members whose key is no text are left out; dictionary members come in the
// byte order of their keys, as a dictionary of the system's keeps no file
// order.
PlistValue toPlistValue(const PlistNode& node);

// The value when the root is a dictionary, else nothing (the contract of
// readPropertyListDict).
std::optional<PlistValue> dictionaryRoot(const PlistNode* root);

}  // namespace tandel::platform::macos

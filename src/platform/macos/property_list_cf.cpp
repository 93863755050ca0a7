// Property-list files (XML and binary) read by Core Foundation; every
// Core Foundation object is seen through the portable node, whose walk
// (plist_node.h) decides what each value reads as.
#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <vector>

#include "common/paths.h"
#include "platform/macos/cf_text.h"
#include "platform/macos/plist_node.h"
#include "platform/property_list.h"

namespace tandel::platform {
namespace {

// One Core Foundation object of the parsed tree; the tree's root holds
// every object alive while nodes exist.
class CfNode final : public macos::PlistNode {
 public:
  explicit CfNode(CFTypeRef object) : object_(object) {}

  Type type() const override {
    CFTypeID id = CFGetTypeID(object_);
    if (id == CFDictionaryGetTypeID()) return Type::kDictionary;
    if (id == CFArrayGetTypeID()) return Type::kArray;
    if (id == CFStringGetTypeID()) return Type::kString;
    if (id == CFNumberGetTypeID()) return Type::kNumber;
    if (id == CFBooleanGetTypeID()) return Type::kBoolean;
    return Type::kOther;
  }
  std::optional<std::string> text() const override {
    return macos::utf8Of(static_cast<CFStringRef>(object_));
  }
  Number number() const override {
    auto n = static_cast<CFNumberRef>(object_);
    Number out;
    out.isReal = CFNumberIsFloatType(n);
    if (out.isReal) {
      CFNumberGetValue(n, kCFNumberDoubleType, &out.real);
    } else {
      CFNumberGetValue(n, kCFNumberSInt64Type, &out.integer);
    }
    return out;
  }
  bool boolean() const override { return CFBooleanGetValue(static_cast<CFBooleanRef>(object_)); }
  size_t count() const override {
    if (CFGetTypeID(object_) == CFArrayGetTypeID()) {
      return static_cast<size_t>(CFArrayGetCount(static_cast<CFArrayRef>(object_)));
    }
    loadMembers();
    return keys_.size();
  }
  std::unique_ptr<PlistNode> item(size_t index) const override {
    return std::make_unique<CfNode>(
        CFArrayGetValueAtIndex(static_cast<CFArrayRef>(object_), static_cast<CFIndex>(index)));
  }
  std::optional<std::string> key(size_t index) const override {
    loadMembers();
    CFTypeRef k = keys_[index];
    if (!k || CFGetTypeID(k) != CFStringGetTypeID()) return std::nullopt;
    return macos::utf8Of(static_cast<CFStringRef>(k));
  }
  std::unique_ptr<PlistNode> value(size_t index) const override {
    loadMembers();
    return values_[index] ? std::make_unique<CfNode>(values_[index]) : nullptr;
  }

 private:
  void loadMembers() const {
    if (loaded_) return;
    loaded_ = true;
    auto dict = static_cast<CFDictionaryRef>(object_);
    auto n = static_cast<size_t>(CFDictionaryGetCount(dict));
    keys_.resize(n);
    values_.resize(n);
    CFDictionaryGetKeysAndValues(dict, keys_.data(), values_.data());
  }

  CFTypeRef object_;
  // A dictionary's members, fetched once; the node is used by one thread.
  mutable bool loaded_ = false;
  mutable std::vector<const void*> keys_;
  mutable std::vector<const void*> values_;
};

}  // namespace

std::optional<PlistValue> readPropertyListDict(const std::string& path) {
  Result<std::string> bytes = readFile(path);
  if (!bytes || bytes->empty()) return std::nullopt;
  CFDataRef data = CFDataCreateWithBytesNoCopy(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes->data()),
      static_cast<CFIndex>(bytes->size()), kCFAllocatorNull);
  if (!data) return std::nullopt;
  CFPropertyListRef root = CFPropertyListCreateWithData(kCFAllocatorDefault, data,
                                                        kCFPropertyListImmutable, nullptr, nullptr);
  CFRelease(data);
  if (!root) return std::nullopt;
  CfNode node(root);
  std::optional<PlistValue> value = macos::dictionaryRoot(&node);
  CFRelease(root);
  return value;
}

}  // namespace tandel::platform

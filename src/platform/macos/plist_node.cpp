#include "platform/macos/plist_node.h"

#include <algorithm>

namespace tandel::platform::macos {
namespace {

// As deep as the Linux reader goes: a file nested deeper is hostile.
constexpr int kMaxDepth = 64;

PlistValue convert(const PlistNode& node, int depth) {
  PlistValue v;
  if (depth > kMaxDepth) return v;
  switch (node.type()) {
    case PlistNode::Type::kDictionary: {
      v.kind = PlistValue::Kind::kDict;
      for (size_t i = 0, n = node.count(); i < n; ++i) {
        std::optional<std::string> key = node.key(i);
        std::unique_ptr<PlistNode> value = node.value(i);
        if (!key || !value) continue;
        v.members.emplace_back(std::move(*key), convert(*value, depth + 1));
      }
      std::stable_sort(v.members.begin(), v.members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      break;
    }
    case PlistNode::Type::kArray: {
      v.kind = PlistValue::Kind::kArray;
      for (size_t i = 0, n = node.count(); i < n; ++i) {
        std::unique_ptr<PlistNode> item = node.item(i);
        v.items.push_back(item ? convert(*item, depth + 1) : PlistValue{});
      }
      break;
    }
    case PlistNode::Type::kString: {
      // A text that cannot be had as UTF-8 is kept as a kind of its own
      // rather than read as an empty text, which a key might match.
      if (std::optional<std::string> text = node.text()) {
        v.kind = PlistValue::Kind::kString;
        v.text = std::move(*text);
      }
      break;
    }
    case PlistNode::Type::kNumber: {
      PlistNode::Number n = node.number();
      v.kind = PlistValue::Kind::kNumber;
      v.number = n.isReal ? n.real : static_cast<double>(n.integer);
      break;
    }
    case PlistNode::Type::kBoolean:
      v.kind = PlistValue::Kind::kBool;
      v.boolean = node.boolean();
      break;
    case PlistNode::Type::kOther:
      break;
  }
  return v;
}

}  // namespace

PlistValue toPlistValue(const PlistNode& node) {
  return convert(node, 0);
}

std::optional<PlistValue> dictionaryRoot(const PlistNode* root) {
  if (!root || root->type() != PlistNode::Type::kDictionary) return std::nullopt;
  return toPlistValue(*root);
}

}  // namespace tandel::platform::macos

// Property-list files (XML and binary) read with libplist.
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/paths.h"
#include "platform/property_list.h"

namespace tandel::platform {
namespace {

constexpr int kMaxDepth = 64;

PlistValue convert(plist_t node, int depth) {
  PlistValue v;
  if (!node || depth > kMaxDepth) return v;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      v.kind = PlistValue::Kind::kDict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (it) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!key) break;
        v.members.emplace_back(key, convert(item, depth + 1));
        std::free(key);
      }
      std::free(it);
      break;
    }
    case PLIST_ARRAY: {
      v.kind = PlistValue::Kind::kArray;
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        v.items.push_back(convert(plist_array_get_item(node, i), depth + 1));
      }
      break;
    }
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      v.kind = PlistValue::Kind::kString;
      if (s) v.text = s;
      std::free(s);
      break;
    }
    case PLIST_REAL: {
      v.kind = PlistValue::Kind::kNumber;
      plist_get_real_val(node, &v.number);
      break;
    }
    case PLIST_UINT: {
      // Integers are kept as 64 bits; a negative one comes back as its two's
      // complement.
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      v.kind = PlistValue::Kind::kNumber;
      v.number = static_cast<double>(static_cast<int64_t>(u));
      break;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      v.kind = PlistValue::Kind::kBool;
      v.boolean = b != 0;
      break;
    }
    default:
      break;
  }
  return v;
}

}  // namespace

std::optional<PlistValue> readPropertyListDict(const std::string& path) {
  Result<std::string> bytes = readFile(path);
  if (!bytes || bytes->empty() || bytes->size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
  if (!root) return std::nullopt;
  std::unique_ptr<void, void (*)(plist_t)> guard(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  return convert(root, 0);
}

}  // namespace tandel::platform

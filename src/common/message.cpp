#include "common/message.h"

#include "common/json.h"
#include "common/log.h"

namespace tandel {

namespace {
constexpr std::string_view kDecodeLine = "JSON文字列をデコードできませんでした: %v";
}

Message decodeMessage(std::string_view body) {
  Message out;
  if (parseFlatStringObject(body, out)) return out;
  out.clear();
  Result<JsonValue> doc = parseJson(body);
  if (!doc) {
    printErrorLog(kDecodeLine, doc.error().text);
    return out;
  }
  if (doc->type == JsonValue::Type::kNull) return out;
  if (doc->type != JsonValue::Type::kObject) {
    printErrorLog(kDecodeLine,
                  std::string("cannot unmarshal ") + doc->typeName() + " into a message object");
    return out;
  }
  std::string firstError;
  for (auto& [key, value] : doc->members) {
    if (value.isString()) {
      out[key] = std::move(value.text);
      continue;
    }
    out[key] = "";
    if (firstError.empty()) {
      firstError = std::string("cannot unmarshal ") + value.typeName() + " into member \"" + key +
                   "\" of type string";
    }
  }
  if (!firstError.empty()) printErrorLog(kDecodeLine, firstError);
  return out;
}

std::string dataToBytes(const Message& message) {
  size_t estimate = 2;
  for (const auto& [key, value] : message) estimate += key.size() + value.size() + 6;
  std::string out;
  out.reserve(estimate + estimate / 16);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : message) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, key);
    out += ':';
    appendJsonString(out, value);
  }
  out += '}';
  return out;
}

}  // namespace tandel

namespace tandel {

size_t encodedSize(const Message& message) {
  size_t n = 2 + (message.empty() ? 0 : message.size() * 2 - 1);  // braces, colons, commas
  for (const auto& [key, value] : message) n += jsonStringSize(key) + jsonStringSize(value);
  return n;
}

}  // namespace tandel

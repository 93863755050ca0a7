#include "common/message.h"

#include "common/json.h"
#include "common/log.h"

namespace tandel {

namespace {

constexpr std::string_view kDecodeLine = "JSON文字列をデコードできませんでした: %v";

// Every body that the fast path of a flat string object did not take.
Message decodeOther(std::string_view body) {
  Message out;
  std::string memberError;
  Result<JsonValue::Type> top = parseMessageObject(body, out, memberError);
  if (!top) {
    out.clear();
    printErrorLog(kDecodeLine, top.error().text);
    return out;
  }
  if (*top == JsonValue::Type::kNull) return out;
  if (*top != JsonValue::Type::kObject) {
    JsonValue kind;
    kind.type = *top;
    printErrorLog(kDecodeLine,
                  std::string("cannot unmarshal ") + kind.typeName() + " into a message object");
    return out;
  }
  if (!memberError.empty()) printErrorLog(kDecodeLine, memberError);
  return out;
}

}  // namespace

Message decodeMessage(std::string_view body) {
  Message out;
  if (parseFlatStringObject(body, out)) return out;
  return decodeOther(body);
}

Message decodeMessageTakingBody(std::string&& body) {
  std::string taken = std::move(body);  // freed on return, whichever way it went
  Message out;
  if (parseFlatStringObject(std::move(taken), out)) return out;
  return decodeOther(taken);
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

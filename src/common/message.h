// A message of the browser channel: text keys with text values. std::map
// keeps the keys in byte order, which is the order they are written in.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tandel {

using Message = std::map<std::string, std::string>;

// A key that a message lacks reads as the empty text.
inline const std::string& member(const Message& m, const std::string& key) {
  static const std::string kEmpty;
  auto it = m.find(key);
  return it == m.end() ? kEmpty : it->second;
}
inline bool has(const Message& m, const std::string& key) {
  return m.count(key) != 0;
}
// Only the four bytes "true" count as true.
inline bool isTrue(std::string_view value) {
  return value == "true";
}

// Decodes a frame body. Never fails outward: a body that is not a JSON
// object logs the decode line and gives an empty message; members whose
// values are not strings are kept with an empty value (and the line logged
// once); of duplicate keys the later wins; the literal null gives an empty
// message and no line.
Message decodeMessage(std::string_view body);
// The same for a body that is not needed afterwards; its memory may become
// the largest value's, and it is freed by the time this returns.
Message decodeMessageTakingBody(std::string&& body);

// The compact JSON body of a message: keys in byte order, no whitespace,
// "<" ">" "&" U+2028 U+2029 escaped, invalid UTF-8 as U+FFFD.
std::string dataToBytes(const Message& message);
// The size of dataToBytes(message), found without building it.
size_t encodedSize(const Message& message);

}  // namespace tandel

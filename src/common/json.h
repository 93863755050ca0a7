// A small JSON reader and the writer with the escaping that the browser
// channel and the bridge's files use.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tandel {

struct JsonMember;

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  std::string text;  // the string, or a number's literal text
  std::vector<JsonValue> items;
  // Members in document order; duplicates are kept (readers decide).
  std::vector<JsonMember> members;

  bool isString() const { return type == Type::kString; }
  const char* typeName() const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Parses one JSON text. Invalid UTF-8 in strings becomes U+FFFD, as do
// unpaired surrogate escapes. Depth is bounded.
Result<JsonValue> parseJson(std::string_view text);

// The common case made cheap: a JSON object whose member values are all
// strings, read straight into the map (later duplicates win). False for any
// other text; the map is then unspecified.
bool parseFlatStringObject(std::string_view text, std::map<std::string, std::string>& out);
// The same for a text that the caller no longer needs: the longest value
// that appears in the text as it is (64 KiB or more) takes over the text's
// memory instead of being copied, so that a frame which is mostly one large
// value is held once, not twice. The text is left as it was when this
// gives false.
bool parseFlatStringObject(std::string&& text, std::map<std::string, std::string>& out);

// A frame body read as a message. Gives the type of the top-level value;
// for an object, `out` receives the string members as they are and every
// other member with an empty value, and `memberError` the type error of the
// first such member. Values below the members are checked without
// recursion, so no depth of nesting fails the text. An error for text that
// is not JSON.
Result<JsonValue::Type> parseMessageObject(std::string_view text,
                                           std::map<std::string, std::string>& out,
                                           std::string& memberError);

// Appends s as a JSON string: "<", ">", "&", U+2028 and U+2029 escaped,
// invalid UTF-8 as \ufffd, other non-ASCII raw.
void appendJsonString(std::string& out, std::string_view s);
// The number of bytes appendJsonString would append.
size_t jsonStringSize(std::string_view s);

// Writes a value compactly, object members sorted by key in byte order.
std::string writeJson(const JsonValue& v);

}  // namespace tandel

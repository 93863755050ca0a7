#include "common/json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tandel {
namespace {

constexpr int kMaxDepth = 512;

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t utf8Length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  }
  unsigned char c1 = b(i + 1);
  if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
  if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
  if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
  if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
  return n;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // A value that is left out of the map while parsing, for the caller to
  // fill in from the text's own memory: the longest value at least
  // kAdoptMin long whose bytes in the text are its value as they are.
  struct Adopted {
    bool found = false;
    std::string key;
    size_t begin = 0, end = 0;  // the value's bytes in the text
  };
  static constexpr size_t kAdoptMin = 64 * 1024;

  // An object whose members are all strings, straight into the map; false
  // (with the map in any state) for anything else. With `adopted`, the
  // longest plain value is not copied but noted there.
  bool flatStringObject(std::map<std::string, std::string>& out, Adopted* adopted = nullptr) {
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '{') return false;
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
    } else {
      std::string key, value;
      while (true) {
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '"' || !string(key)) return false;
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != ':') return false;
        ++pos_;
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '"') return false;
        size_t begin = 0, end = 0;
        const bool plain = adopted && plainString(begin, end);
        if (plain && end - begin >= kAdoptMin) {
          if (!adopted->found || end - begin > adopted->end - adopted->begin) {
            // The one noted before goes into the map now, in its turn, so
            // that a later member of its key still wins over it.
            if (adopted->found) {
              out.insert_or_assign(
                  std::move(adopted->key),
                  std::string(s_.substr(adopted->begin, adopted->end - adopted->begin)));
            }
            *adopted = Adopted{true, std::move(key), begin, end};
          } else {
            if (key == adopted->key) adopted->found = false;  // a later member of its key
            out.insert_or_assign(std::move(key), std::string(s_.substr(begin, end - begin)));
          }
        } else {
          if (plain) {
            value.assign(s_.data() + begin, end - begin);
          } else if (!string(value)) {
            return false;
          }
          if (adopted && adopted->found && key == adopted->key) adopted->found = false;
          out.insert_or_assign(std::move(key), std::move(value));
        }
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == '}') {
          ++pos_;
          break;
        }
        return false;
      }
    }
    skipSpace();
    return pos_ == s_.size();
  }

  // A message: one object whose string members are kept as they are; any
  // other member value is checked but not kept (the member reads as empty
  // and its type is noted once). Values are stepped over without recursion,
  // so no depth of nesting fails the message.
  Result<JsonValue::Type> messageObject(std::map<std::string, std::string>& out,
                                        std::string& memberError) {
    skipSpace();
    if (pos_ >= s_.size()) return Error{"unexpected end of JSON input"};
    if (s_[pos_] != '{') {
      JsonValue::Type top = typeAt();
      if (!skipValue()) return Error{error_};
      return endOfDocument(top);
    }
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return endOfDocument(JsonValue::Type::kObject);
    }
    while (true) {
      std::string key;
      if (!objectKey(key)) return Error{error_};
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == '"') {
        std::string text;
        if (!string(text)) return Error{error_};
        out.insert_or_assign(std::move(key), std::move(text));
      } else {
        JsonValue::Type type = typeAt();
        if (!skipValue()) return Error{error_};
        if (memberError.empty()) {
          JsonValue kind;
          kind.type = type;
          memberError = std::string("cannot unmarshal ") + kind.typeName() + " into member \"" +
                        key + "\" of type string";
        }
        out.insert_or_assign(std::move(key), std::string());
      }
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return endOfDocument(JsonValue::Type::kObject);
      }
      failHere("after object key:value pair");
      return Error{error_};
    }
  }

  Result<JsonValue> parseDocument() {
    JsonValue v;
    if (!value(v, 0)) return Error{error_};
    skipSpace();
    if (pos_ != s_.size()) {
      return Error{"invalid character '" + printable(s_[pos_]) + "' after top-level value"};
    }
    return v;
  }

 private:
  static std::string printable(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string(1, c);
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", u);
    return buf;
  }
  bool fail(const std::string& msg) {
    if (error_.empty()) error_ = msg;
    return false;
  }
  bool failHere(const std::string& where) {
    if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
    return fail("invalid character '" + printable(s_[pos_]) + "' " + where);
  }
  void skipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) {
      // Find the first differing byte for the message.
      size_t k = 0;
      while (pos_ + k < s_.size() && k < word.size() && s_[pos_ + k] == word[k]) ++k;
      pos_ += k;
      return failHere("in literal " + std::string(word) + " (expecting '" +
                      std::string(1, word[std::min(k, word.size() - 1)]) + "')");
    }
    pos_ += word.size();
    return true;
  }

  Result<JsonValue::Type> endOfDocument(JsonValue::Type top) {
    skipSpace();
    if (pos_ != s_.size()) {
      return Error{"invalid character '" + printable(s_[pos_]) + "' after top-level value"};
    }
    return top;
  }

  // The type of the value that starts here (only a guess for bad input,
  // which skipValue then reports).
  JsonValue::Type typeAt() const {
    switch (pos_ < s_.size() ? s_[pos_] : '\0') {
      case '{':
        return JsonValue::Type::kObject;
      case '[':
        return JsonValue::Type::kArray;
      case '"':
        return JsonValue::Type::kString;
      case 't':
      case 'f':
        return JsonValue::Type::kBool;
      case 'n':
        return JsonValue::Type::kNull;
      default:
        return JsonValue::Type::kNumber;
    }
  }

  // '"key"' and ':' of an object member.
  bool objectKey(std::string& key) {
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '"') {
      return failHere("looking for beginning of object key string");
    }
    if (!string(key)) return false;
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ':') return failHere("after object key");
    ++pos_;
    return true;
  }

  // Checks one value and steps over it. The open containers are kept on a
  // stack of their own, one byte each, instead of the call stack.
  bool skipValue() {
    std::string open;  // '{' or '[' per open container
    std::string scratch;
    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
      char c = s_[pos_];
      bool closed = true;  // whether a whole value ended here
      if (c == '{' || c == '[') {
        ++pos_;
        skipSpace();
        char close = c == '{' ? '}' : ']';
        if (pos_ < s_.size() && s_[pos_] == close) {
          ++pos_;
        } else {
          open.push_back(c);
          if (c == '{' && !objectKey(scratch)) return false;
          closed = false;
        }
      } else {
        JsonValue scalar;
        if (!value(scalar, 0)) return false;
      }
      if (!closed) continue;
      // After a value: close what ends here, or go on to the next element.
      while (!open.empty()) {
        skipSpace();
        bool inObject = open.back() == '{';
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          if (inObject && !objectKey(scratch)) return false;
          break;
        }
        if (pos_ < s_.size() && s_[pos_] == (inObject ? '}' : ']')) {
          ++pos_;
          open.pop_back();
          continue;
        }
        return failHere(inObject ? "after object key:value pair" : "after array element");
      }
      if (open.empty()) return true;
    }
  }

  bool value(JsonValue& v, int depth) {
    if (depth > kMaxDepth) return fail("exceeded max depth");
    skipSpace();
    if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
    char c = s_[pos_];
    switch (c) {
      case '{':
        return object(v, depth);
      case '[':
        return array(v, depth);
      case '"':
        v.type = JsonValue::Type::kString;
        return string(v.text);
      case 't':
        v.type = JsonValue::Type::kBool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.type = JsonValue::Type::kBool;
        return literal("false");
      case 'n':
        v.type = JsonValue::Type::kNull;
        return literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        return failHere("looking for beginning of value");
    }
  }

  bool digits() {
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool number(JsonValue& v) {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return failHere("in numeric literal");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) return failHere("after decimal point in numeric literal");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return failHere("in exponent of numeric literal");
    }
    v.type = JsonValue::Type::kNumber;
    v.text = std::string(s_.substr(start, pos_ - start));
    return true;
  }

  bool hex4(uint32_t& out) {
    if (pos_ + 4 > s_.size()) {
      pos_ = s_.size();
      return failHere("in \\u hexadecimal character escape");
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[pos_];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return failHere("in \\u hexadecimal character escape");
      }
      out = out * 16 + d;
      ++pos_;
    }
    return true;
  }

  // Steps over a string literal whose bytes are its value as they are (no
  // escape, no control character, valid UTF-8), giving where those bytes
  // lie; false, with the position unchanged, for any other.
  bool plainString(size_t& begin, size_t& end) {
    size_t i = pos_ + 1;  // after the opening quote
    while (i < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i]);
      if (c == '"') {
        begin = pos_ + 1;
        end = i;
        pos_ = i + 1;
        return true;
      }
      if (c < 0x20 || c == '\\') return false;
      if (c < 0x80) {
        ++i;
        continue;
      }
      size_t n = utf8Length(s_, i);
      if (n == 0) return false;
      i += n;
    }
    return false;
  }

  bool string(std::string& out) {
    ++pos_;  // opening quote
    out.clear();
    while (true) {
      if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return failHere("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
        char e = s_[pos_++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp < 0xDC00) {
              uint32_t low = 0;
              size_t save = pos_;
              if (s_.substr(pos_, 2) == "\\u") {
                pos_ += 2;
                if (!hex4(low)) return false;
                if (low >= 0xDC00 && low < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else {
                  pos_ = save;
                  cp = 0xFFFD;
                }
              } else {
                cp = 0xFFFD;
              }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
              cp = 0xFFFD;
            }
            appendUtf8(out, cp);
            break;
          }
          default:
            --pos_;
            return failHere("in string escape code");
        }
        continue;
      }
      if (c >= 0x20 && c < 0x80) {
        // A run of plain ASCII goes in at once.
        size_t end = pos_ + 1;
        while (end < s_.size()) {
          unsigned char d = static_cast<unsigned char>(s_[end]);
          if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
          ++end;
        }
        out.append(s_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      size_t n = utf8Length(s_, pos_);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++pos_;
      } else {
        out.append(s_.substr(pos_, n));
        pos_ += n;
      }
    }
  }

  bool array(JsonValue& v, int depth) {
    v.type = JsonValue::Type::kArray;
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      v.items.emplace_back();
      if (!value(v.items.back(), depth + 1)) return false;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return failHere("after array element");
    }
  }

  bool object(JsonValue& v, int depth) {
    v.type = JsonValue::Type::kObject;
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') {
        return failHere("looking for beginning of object key string");
      }
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return failHere("after object key");
      ++pos_;
      v.members.push_back(JsonMember{std::move(key), JsonValue{}});
      if (!value(v.members.back().value, depth + 1)) return false;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return failHere("after object key:value pair");
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string error_;
};

void writeValue(std::string& out, const JsonValue& v) {
  switch (v.type) {
    case JsonValue::Type::kNull:
      out += "null";
      break;
    case JsonValue::Type::kBool:
      out += v.boolean ? "true" : "false";
      break;
    case JsonValue::Type::kNumber:
      out += v.text;
      break;
    case JsonValue::Type::kString:
      appendJsonString(out, v.text);
      break;
    case JsonValue::Type::kArray:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        writeValue(out, v.items[i]);
      }
      out += ']';
      break;
    case JsonValue::Type::kObject: {
      // Later duplicates win; members sorted by key bytes.
      std::map<std::string, const JsonValue*> sorted;
      for (const auto& [k, m] : v.members) sorted[k] = &m;
      out += '{';
      bool first = true;
      for (const auto& [k, m] : sorted) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, k);
        out += ':';
        writeValue(out, *m);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

const char* JsonValue::typeName() const {
  switch (type) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return "bool";
    case Type::kNumber:
      return "number";
    case Type::kString:
      return "string";
    case Type::kArray:
      return "array";
    case Type::kObject:
      return "object";
  }
  return "?";
}

Result<JsonValue> parseJson(std::string_view text) {
  return Parser(text).parseDocument();
}

bool parseFlatStringObject(std::string_view text, std::map<std::string, std::string>& out) {
  return Parser(text).flatStringObject(out);
}

bool parseFlatStringObject(std::string&& text, std::map<std::string, std::string>& out) {
  Parser::Adopted adopted;
  if (!Parser(text).flatStringObject(out, &adopted)) return false;
  if (adopted.found) {
    // The text becomes the value: cut to the value's bytes where it lies.
    std::string value = std::move(text);
    value.resize(adopted.end);
    value.erase(0, adopted.begin);
    out.insert_or_assign(std::move(adopted.key), std::move(value));
  }
  return true;
}

Result<JsonValue::Type> parseMessageObject(std::string_view text,
                                           std::map<std::string, std::string>& out,
                                           std::string& memberError) {
  return Parser(text).messageObject(out, memberError);
}

namespace {

// Counts what a string sink would receive.
struct CountingSink {
  size_t n = 0;
  void append(const char*, size_t len) { n += len; }
  CountingSink& operator+=(char) {
    ++n;
    return *this;
  }
  CountingSink& operator+=(const char* s) {
    n += std::char_traits<char>::length(s);
    return *this;
  }
};

template <typename Sink>
void writeJsonString(Sink& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      // A run of characters written as they are goes out at once.
      size_t end = i + 1;
      while (end < s.size()) {
        unsigned char d = static_cast<unsigned char>(s[end]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\' || d == '<' || d == '>' || d == '&')
          break;
        ++end;
      }
      out.append(s.data() + i, end - i);
      i = end;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = utf8Length(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.data() + i, n);
    }
    i += n;
  }
  out += '"';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  writeJsonString(out, s);
}

size_t jsonStringSize(std::string_view s) {
  CountingSink sink;
  writeJsonString(sink, s);
  return sink.n;
}

std::string writeJson(const JsonValue& v) {
  std::string out;
  writeValue(out, v);
  return out;
}

}  // namespace tandel

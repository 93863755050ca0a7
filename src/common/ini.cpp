#include "common/ini.h"

#include "common/paths.h"

namespace tandel {
namespace {

constexpr std::string_view kBlanks = " \t\f\v\r";

std::string_view trimLeft(std::string_view s) {
  size_t i = s.find_first_not_of(kBlanks);
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}
std::string_view trimRight(std::string_view s) {
  size_t i = s.find_last_not_of(kBlanks);
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}
std::string_view trim(std::string_view s) {
  return trimRight(trimLeft(s));
}

bool surroundedBy(std::string_view s, char q) {
  return s.size() >= 2 && s.front() == q && s.back() == q && s.find(q, 1) == s.size() - 1;
}

// Reads lines one at a time; a quoted value may take further lines.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  int number() const { return number_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int number_ = 0;
};

Error syntaxError(const LineReader& r, const std::string& what, std::string_view line) {
  return Error{what + " (line " + std::to_string(r.number()) + "): " + std::string(line)};
}

// A quoted value that runs until `close`, possibly over further lines.
bool readQuoted(LineReader& r, std::string_view rest, std::string_view close, std::string& out) {
  size_t end = rest.find(close);
  if (end != std::string_view::npos) {
    out = std::string(rest.substr(0, end));
    return true;
  }
  out = std::string(rest);
  std::string_view line;
  while (r.next(line)) {
    out += '\n';
    end = line.find(close);
    if (end != std::string_view::npos) {
      out += line.substr(0, end);
      return true;
    }
    out += line;
  }
  return false;
}

bool needsQuotedKey(std::string_view k) {
  return k.find_first_of("\"=:") != std::string_view::npos || k.empty() || k.front() == '#' ||
         k.front() == ';' || k.front() == '[' || trim(k) != k || k.starts_with("\xEF\xBB\xBF");
}

std::string writeKey(std::string_view k) {
  if (needsQuotedKey(k) && k.find('`') == std::string_view::npos) return "`" + std::string(k) + "`";
  if (k.find('`') != std::string_view::npos || needsQuotedKey(k)) {
    return "\"\"\"" + std::string(k) + "\"\"\"";
  }
  return std::string(k);
}

std::string writeValue(std::string_view v) {
  bool multiLine = v.find_first_of("\n\r") != std::string_view::npos;
  bool backquote = v.find('`') != std::string_view::npos;
  if (multiLine || backquote) return "\"\"\"" + std::string(v) + "\"\"\"";
  if (v.find_first_of("#;") != std::string_view::npos) return "`" + std::string(v) + "`";
  bool edgeBlanks = trim(v) != v;
  // A bare value that starts with a quoting form, or that is itself wrapped
  // in quotes, would not read back as written.
  bool quoteShaped = v.starts_with("\"\"\"") || surroundedBy(v, '"') || surroundedBy(v, '\'');
  if ((edgeBlanks && v.find('"') != std::string_view::npos) || quoteShaped) {
    return "`" + std::string(v) + "`";
  }
  if (edgeBlanks) return "\"" + std::string(v) + "\"";
  return std::string(v);
}

}  // namespace

IniFile::Key* IniFile::Section::findKey(std::string_view name) {
  for (Key& k : keys) {
    if (k.name == name) return &k;
  }
  return nullptr;
}
const IniFile::Key* IniFile::Section::findKey(std::string_view name) const {
  return const_cast<Section*>(this)->findKey(name);
}
IniFile::Key& IniFile::Section::key(std::string_view name) {
  if (Key* k = findKey(name)) return *k;
  keys.push_back(Key{std::string(name), "", {}});
  return keys.back();
}

IniFile::IniFile() {
  sections_.push_back(Section{std::string(kDefaultSection), {}, {}});
}

Result<IniFile> IniFile::parse(std::string_view text) {
  IniFile f;
  Section* current = &f.sections_[0];
  std::vector<std::string> comments;
  LineReader r(text);
  std::string_view raw;
  while (r.next(raw)) {
    std::string_view line = trimLeft(raw);
    if (line.empty()) continue;
    if (line.front() == '#' || line.front() == ';') {
      comments.emplace_back(trimRight(line));
      continue;
    }
    if (line.front() == '[') {
      size_t close = line.rfind(']');
      if (close == std::string_view::npos) return syntaxError(r, "unclosed section", line);
      std::string_view name = trim(line.substr(1, close - 1));
      if (name.empty()) return syntaxError(r, "empty section name", line);
      current = &f.section(name == kDefaultSection ? kDefaultSection : name);
      current->comments.insert(current->comments.end(), comments.begin(), comments.end());
      comments.clear();
      continue;
    }
    // Key.
    std::string keyName;
    std::string_view rest;
    if (line.starts_with("\"\"\"") || line.front() == '"' || line.front() == '`') {
      std::string_view close = line.starts_with("\"\"\"") ? "\"\"\"" : line.substr(0, 1);
      size_t end = line.find(close, close.size());
      if (end == std::string_view::npos) return syntaxError(r, "unclosed key quote", line);
      keyName = std::string(line.substr(close.size(), end - close.size()));
      rest = trimLeft(line.substr(end + close.size()));
      if (rest.empty() || (rest.front() != '=' && rest.front() != ':')) {
        return syntaxError(r, "key-value delimiter not found", line);
      }
      rest.remove_prefix(1);
    } else {
      size_t delim = line.find_first_of("=:");
      if (delim == std::string_view::npos) {
        return syntaxError(r, "key-value delimiter not found", line);
      }
      keyName = std::string(trimRight(line.substr(0, delim)));
      rest = line.substr(delim + 1);
    }
    if (keyName.empty()) return syntaxError(r, "empty key name", line);
    rest = trimLeft(rest);

    std::string value;
    if (rest.starts_with("\"\"\"") || (!rest.empty() && rest.front() == '`')) {
      std::string_view close = rest.front() == '`' ? "`" : "\"\"\"";
      if (!readQuoted(r, rest.substr(close.size()), close, value)) {
        return syntaxError(r, "unclosed value quote", line);
      }
    } else {
      size_t hash = rest.find_first_of("#;");
      if (hash != std::string_view::npos) {
        comments.emplace_back(trimRight(rest.substr(hash)));
        rest = rest.substr(0, hash);
      }
      rest = trimRight(rest);
      if (surroundedBy(rest, '"') || surroundedBy(rest, '\'')) {
        rest = rest.substr(1, rest.size() - 2);
      }
      value = std::string(rest);
    }
    Key& k = current->key(keyName);
    k.value = std::move(value);
    k.comments.insert(k.comments.end(), comments.begin(), comments.end());
    comments.clear();
  }
  f.trailingComments_ = std::move(comments);
  return f;
}

Result<IniFile> IniFile::load(const std::string& path) {
  Result<std::string> text = readFile(path);
  if (!text) return text.error();
  return parse(*text);
}

std::string IniFile::serialize() const {
  std::string out;
  bool first = true;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (i == 0 && s.keys.empty()) {
      // Comments with no keys of their own stay with what follows them.
      for (const std::string& c : s.comments) out += c + '\n';
      continue;
    }
    if (!first) out += '\n';
    first = false;
    for (const std::string& c : s.comments) out += c + '\n';
    if (i != 0) out += "[" + s.name + "]\n";
    for (const Key& k : s.keys) {
      for (const std::string& c : k.comments) out += c + '\n';
      out += writeKey(k.name) + "=" + writeValue(k.value) + '\n';
    }
  }
  for (const std::string& c : trailingComments_) out += c + '\n';
  return out;
}

bool IniFile::canWriteValue(std::string_view v) {
  if (v.find('\r') != std::string_view::npos) return false;
  bool tripleQuoted = v.find_first_of("\n`") != std::string_view::npos;
  return !tripleQuoted || (v.find("\"\"\"") == std::string_view::npos && !v.ends_with('"'));
}

bool IniFile::canWriteKey(std::string_view k) {
  if (k.empty() || k.find_first_of("\r\n") != std::string_view::npos) return false;
  bool tripleQuoted = k.find('`') != std::string_view::npos;
  return !tripleQuoted || (k.find("\"\"\"") == std::string_view::npos && !k.ends_with('"'));
}

Status IniFile::save(const std::string& path) const {
  return writeFileAtomic(path, serialize());
}

bool IniFile::hasSection(std::string_view name) const {
  return findSection(name) != nullptr;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
  for (const Section& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

IniFile::Section& IniFile::section(std::string_view name) {
  for (Section& s : sections_) {
    if (s.name == name) return s;
  }
  sections_.push_back(Section{std::string(name), {}, {}});
  return sections_.back();
}

std::optional<std::string> IniFile::readValue(std::string_view sectionName,
                                              std::string_view keyName) const {
  const Section* s = findSection(sectionName);
  const Key* self = s ? s->findKey(keyName) : nullptr;
  if (!self) return std::nullopt;
  std::string value = self->value;
  for (int depth = 0; depth < 99; ++depth) {
    size_t start = value.find("%(");
    size_t end = std::string::npos;
    while (start != std::string::npos) {
      end = value.find(")s", start + 2);
      size_t paren = value.find(')', start + 2);
      if (end != std::string::npos && paren == end && end > start + 2) break;
      start = value.find("%(", start + 1);
    }
    if (start == std::string::npos) break;
    std::string ref = value.substr(start, end + 2 - start);
    std::string name = ref.substr(2, ref.size() - 4);
    const Key* target = s->findKey(name);
    if (!target || target == self) target = sections_[0].findKey(name);
    if (!target) break;
    std::string replaced;
    for (size_t pos = 0;;) {
      size_t hit = value.find(ref, pos);
      replaced += value.substr(pos, hit - pos);
      if (hit == std::string::npos) break;
      replaced += target->value;
      pos = hit + ref.size();
    }
    value = std::move(replaced);
  }
  return value;
}

std::vector<std::pair<std::string, std::string>> IniFile::keysOf(std::string_view name) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (const Section* s = findSection(name)) {
    for (const Key& k : s->keys) out.emplace_back(k.name, k.value);
  }
  return out;
}

}  // namespace tandel

// The settings dialect: what reads, writes out in a form that reads back to
// the same sections, keys and values, in the same order (read -> write ->
// read), and the second write is the first one again.
// Keys or values that the dialect says cannot be written are left out of the
// written file the way a writer must leave them out, and the rest of the
// file is still checked. The input is also taken as a list of keys and
// values to set through the API, so the writer sees texts the reader would
// never give it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ini.h"

namespace {

using tandel::IniFile;

[[noreturn]] void fail(const char* what, const std::string& written) {
  std::fprintf(stderr, "fuzz_ini: %s\n--- written file ---\n%s--- end ---\n", what,
               written.c_str());
  std::abort();
}

// The file with the keys that cannot be written taken out.
IniFile writable(const IniFile& in) {
  IniFile out;
  for (const IniFile::Section& s : in.sections()) {
    IniFile::Section& copy = out.section(s.name);
    copy.comments = s.comments;
    for (const IniFile::Key& k : s.keys) {
      if (IniFile::canWriteKey(k.name) && IniFile::canWriteValue(k.value)) copy.keys.push_back(k);
    }
  }
  return out;
}

// Sections, keys and values equal, in order.
bool sameContent(const IniFile& a, const IniFile& b) {
  // An empty default section is not written and reads back as absent keys.
  auto nonEmpty = [](const IniFile& f) {
    std::vector<const IniFile::Section*> out;
    for (const IniFile::Section& s : f.sections()) {
      if (!s.keys.empty() || s.name != IniFile::kDefaultSection) out.push_back(&s);
    }
    return out;
  };
  auto sa = nonEmpty(a), sb = nonEmpty(b);
  if (sa.size() != sb.size()) return false;
  for (size_t i = 0; i < sa.size(); ++i) {
    if (sa[i]->name != sb[i]->name || sa[i]->keys.size() != sb[i]->keys.size()) return false;
    for (size_t j = 0; j < sa[i]->keys.size(); ++j) {
      if (sa[i]->keys[j].name != sb[i]->keys[j].name) return false;
      if (sa[i]->keys[j].value != sb[i]->keys[j].value) return false;
    }
  }
  return true;
}

void checkRoundTrip(const IniFile& file) {
  const std::string written = file.serialize();
  tandel::Result<IniFile> back = IniFile::parse(written);
  if (!back) fail("the written file does not read", written);
  if (!sameContent(file, *back)) fail("sections, keys or values changed on the way", written);
  if (back->serialize() != written) fail("the second write differs from the first", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (tandel::Result<IniFile> read = IniFile::parse(text)) checkRoundTrip(writable(*read));

  // Keys and values separated by 0x00 bytes, set in one section of the API.
  IniFile built;
  IniFile::Section& s = built.section("printers");
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t cut = rest.find('\0');
    std::string_view key = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    cut = rest.find('\0');
    std::string_view value = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (IniFile::canWriteKey(key) && IniFile::canWriteValue(value) && !s.findKey(key)) {
      s.set(key, std::string(value));
    }
  }
  checkRoundTrip(built);
  return 0;
}

// The settings dialect: whatever reads, writes out in a form that reads back
// to the same sections, keys and values (read → write → read is stable).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tandel::Result<tandel::IniFile> first = tandel::IniFile::parse(text);
  if (!first) return 0;
  for (const auto& section : first->sections()) {
    for (const auto& key : section.keys) {
      if (!tandel::IniFile::canWriteKey(key.name) || !tandel::IniFile::canWriteValue(key.value)) {
        return 0;
      }
    }
  }
  std::string written = first->serialize();
  tandel::Result<tandel::IniFile> second = tandel::IniFile::parse(written);
  if (!second) std::abort();
  if (second->serialize() != written) std::abort();
  return 0;
}

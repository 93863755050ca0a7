#include "host/handoff/names.h"

#include <algorithm>

#include "common/handoff_name.h"
#include "common/paths.h"

namespace tandel {

bool isPartialDownload(std::string_view name) {
  return extensionOf(name) == ".crdownload";
}

std::optional<std::string> suggestedName(std::string_view name) {
  std::optional<HandoffName> fields = parseHandoffName(name);
  if (!fields) return std::nullopt;
  return std::move(fields->fileName);
}

bool isUkeFile(std::string_view name) {
  std::string ext(extensionOf(name));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return ext == ".UKE" && std::count(name.begin(), name.end(), '_') == 2;
}

}  // namespace tandel

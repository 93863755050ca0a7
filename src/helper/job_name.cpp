#include "helper/job_name.h"

#include <cstdint>

#include "common/paths.h"

namespace tandel::helper {

bool isJobName(std::string_view name, bool isDir) {
  return !isDir && extensionOf(name) == ".pdf";
}

int parseCopies(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return 1;
  int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 1;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 1;
  }
  if (negative || value <= 0) return 1;
  return static_cast<int>(value);
}

}  // namespace tandel::helper

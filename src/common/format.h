// printf-style formatting of log texts: %v (a value in its default text
// form), %s (a text) and %d (a decimal number); "%%" is a literal percent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/result.h"

namespace tandel {

// One argument of a format, already in its text form.
struct FormatArg {
  std::string text;
  FormatArg(std::string_view s) : text(s) {}      // NOLINT: implicit by design
  FormatArg(const std::string& s) : text(s) {}    // NOLINT
  FormatArg(const char* s) : text(s ? s : "") {}  // NOLINT
  FormatArg(const Error& e) : text(e.text) {}     // NOLINT
  template <typename N, typename = std::enable_if_t<std::is_integral_v<N>>>
  FormatArg(N n) : text(std::to_string(n)) {}  // NOLINT
};

std::string formatText(std::string_view format, const std::vector<FormatArg>& args);

}  // namespace tandel

#include "helper/options.h"

#include <optional>
#include <string_view>

namespace tandel::helper {
namespace {

constexpr std::string_view kOption = "use-printer-hash";

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    return false;
  }
  return std::nullopt;
}

ParsedOptions bad(std::string complaint) {
  ParsedOptions p;
  p.end = ParsedOptions::End::kBad;
  p.complaint = std::move(complaint);
  return p;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions out;
  for (const std::string& arg : args) {
    std::string_view a = arg;
    if (a.size() < 2 || a[0] != '-') break;  // the first non-option ends them
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--"
    std::string_view name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return bad("bad flag syntax: " + arg);
    std::optional<std::string_view> value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "help" || name == "h") {
      out.end = ParsedOptions::End::kHelp;
      return out;
    }
    if (name != kOption) return bad("flag provided but not defined: -" + std::string(name));
    if (!value) {
      out.usePrinterHash = true;
      continue;
    }
    std::optional<bool> b = parseBool(*value);
    if (!b) {
      return bad("invalid boolean value \"" + std::string(*value) + "\" for -" + std::string(name) +
                 ": parse error");
    }
    out.usePrinterHash = *b;
  }
  return out;
}

std::string usageText(const std::string& program) {
  return "Usage of " + program + ":\n  -" + std::string(kOption) +
         "\n    \tuse printer hash name?\n";
}

}  // namespace tandel::helper

// The helper's command line: one boolean option, -use-printer-hash.
#pragma once

#include <string>
#include <vector>

namespace tandel::helper {

struct ParsedOptions {
  enum class End { kRun, kHelp, kBad };
  End end = End::kRun;
  bool usePrinterHash = false;
  std::string complaint;  // for kBad: what was wrong, one line
};

// Parses the arguments after the program name. Options end at the first
// argument that is not one, or after "--"; later arguments are ignored.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// "Usage of PROGRAM:" and the option with its help text.
std::string usageText(const std::string& program);

}  // namespace tandel::helper

// The printer list for `setup_option` and the start of the print helper for
// `print` and `sw_port_init`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/handlers.h"

namespace tandel {

inline constexpr const char* kPrintHelperName = "TandelCloudExtensionPrintHelper";

// The executable's path made absolute: used unchanged when it starts with
// "/", else joined to the start-up working folder (a leading "./" dropped).
Result<std::string> absoluteExecutablePath(const std::string& exePath,
                                           const Result<std::string>& startCwd);

// The names as a compact JSON array of strings.
std::string printerListJson(const std::vector<std::string>& names);

class PrintLauncher : public PrintService {
 public:
  // Notes the working folder; construct it at start-up.
  PrintLauncher();
  void execPrint(bool usePrinterHash) override;
  std::optional<std::string> printerInfo() override;

 private:
  const Result<std::string> startCwd_;
};

}  // namespace tandel

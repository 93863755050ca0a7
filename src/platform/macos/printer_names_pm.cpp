// The host's printer list: the print system's local printers by display
// name, the names that the print helper finds them by again.
#include "platform/macos/pm_printers.h"
#include "platform/printing.h"

namespace tandel::platform {

std::vector<std::string> printerNames() {
  std::vector<std::string> names;
  if (std::optional<std::vector<PrinterEntry>> printers = macos::localPrinters()) {
    for (PrinterEntry& p : *printers) names.push_back(std::move(p.name));
  }
  return names;
}

}  // namespace tandel::platform

#include "platform/macos/pm_printers.h"

#include <ApplicationServices/ApplicationServices.h>

#include "platform/macos/cf_text.h"

namespace tandel::platform::macos {

std::optional<std::vector<PrinterEntry>> localPrinters() {
  CFArrayRef list = nullptr;
  if (PMServerCreatePrinterList(kPMServerLocal, &list) != noErr || !list) {
    if (list) CFRelease(list);
    return std::nullopt;
  }
  std::vector<PrinterEntry> printers;
  for (CFIndex i = 0, n = CFArrayGetCount(list); i < n; ++i) {
    auto printer = static_cast<PMPrinter>(const_cast<void*>(CFArrayGetValueAtIndex(list, i)));
    // Both texts belong to the printer: no release.
    std::optional<std::string> name = utf8Of(PMPrinterGetName(printer));
    std::optional<std::string> id = utf8Of(PMPrinterGetID(printer));
    if (name) printers.push_back(PrinterEntry{*name, id.value_or("")});
  }
  CFRelease(list);
  return printers;
}

}  // namespace tandel::platform::macos

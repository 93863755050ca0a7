// The print system of a Linux desktop: CUPS queues (the queue name is both
// the printer's name and its ID), PDFs read with qpdf, preset files under
// $XDG_CONFIG_HOME/TandelCloudExtension/PrintPresets, and syslog.
#include <syslog.h>

#include <cstdlib>

#include "common/paths.h"
#include "platform/linux/cups_queues.h"
#include "platform/pdf_pages.h"
#include "platform/printing.h"

namespace tandel::platform {
namespace {

class LinuxPrintSystem : public PrintSystem {
 public:
  LinuxPrintSystem() { ::openlog("TandelCloudExtensionPrintHelper", LOG_PID, LOG_USER); }
  ~LinuxPrintSystem() override { ::closelog(); }

  std::optional<std::vector<PrinterEntry>> printers() override {
    // Only the scheduler's own queues: browsing the network for more would
    // hold up every job, and a job can name only an existing queue anyway.
    std::optional<std::vector<std::string>> names = cups::localQueueNames();
    if (!names) return std::nullopt;
    std::vector<PrinterEntry> out;
    for (std::string& n : *names) out.push_back({n, n});
    return out;
  }
  std::optional<std::string> printerNamed(const std::string& name) override {
    return cups::destinationName(name);
  }
  std::optional<std::string> defaultPrinter() override { return cups::defaultDestination(); }
  std::string presetsFolder() override {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config = xdg && xdg[0] == '/' ? std::string(xdg) : inHome(homeDir(), ".config");
    return joinPath(joinPath(config, "TandelCloudExtension"), "PrintPresets");
  }
  std::optional<PlistValue> readPresetFile(const std::string& path) override {
    return readPropertyListDict(path);
  }
  Result<PaperSize> firstPageSize(const std::string& path) override {
    return pdfFirstPageSize(path);
  }
  Result<int> submit(const std::string& path, const PrintJob& job) override {
    return cups::printFile(path, job);
  }
  void systemLog(const std::string& line) override { ::syslog(LOG_NOTICE, "%s", line.c_str()); }
};

}  // namespace

std::unique_ptr<PrintSystem> makePrintSystem() {
  return std::make_unique<LinuxPrintSystem>();
}

}  // namespace tandel::platform

// The print system as the print helper and the host's printer list see it:
// queues by name, the default queue, the first page of a PDF, the per-printer
// preset files, and a silent print job.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/property_list.h"

namespace tandel::platform {

// A length pair in points (1/72 inch); (0, 0) means unknown.
struct PaperSize {
  double width = 0;
  double height = 0;
  bool isZero() const { return width == 0 && height == 0; }
  bool operator==(const PaperSize&) const = default;
};

enum class DuplexMode { kOneSided = 1, kNoTumble = 2, kTumble = 3 };

// Everything a silent print of one document needs.
struct PrintJob {
  std::string printer;
  int copies = 1;
  std::optional<DuplexMode> duplex;  // nothing: the queue's own setting
  int orientation = 0;               // 0 portrait, 1 landscape
  std::optional<PaperSize> paper;    // nothing: the queue's default paper
  bool fit = false;                  // scale the pages to the paper
  // A preset was found: its orientation binds (automatic rotation stays on);
  // without one the queue's and the user's own settings decide.
  bool fromPreset = false;
  PaperSize pageBox;  // the first page's media box, whose shape may leave a choice
  bool operator==(const PrintJob&) const = default;
};

struct PrinterEntry {
  std::string name;  // what jobs name the printer by
  std::string id;    // what the preset file's name carries
};

// The print system as the print engine uses it; one per process, used from
// one thread.
class PrintSystem {
 public:
  virtual ~PrintSystem() = default;
  // The installed printers in the print system's order; nothing when the
  // print system cannot be asked.
  virtual std::optional<std::vector<PrinterEntry>> printers() = 0;
  // The name under which the print system knows the printer `name` (a
  // scheduler may accept another letter case); nothing when it has none.
  virtual std::optional<std::string> printerNamed(const std::string& name) = 0;
  virtual std::optional<std::string> defaultPrinter() = 0;
  // The folder that holds the per-printer preset files.
  virtual std::string presetsFolder() = 0;
  virtual std::optional<PlistValue> readPresetFile(const std::string& path) = 0;
  // The size of the first page's media box; (0, 0) without pages; an error
  // when the file cannot be read as a PDF.
  virtual Result<PaperSize> firstPageSize(const std::string& path) = 0;
  // Hands the job to the print system; the job id it was accepted under.
  virtual Result<int> submit(const std::string& path, const PrintJob& job) = 0;
  // One line in the system log.
  virtual void systemLog(const std::string& line) = 0;
};

// The real print system of this platform.
std::unique_ptr<PrintSystem> makePrintSystem();
// What the print helper uses: where the print libraries cost a start to map,
// the same print system loaded from the print module by the first call that
// needs it (the module beside the executable when modulePath is empty), so
// that a run that prints nothing maps no print library; elsewhere the print
// system itself.
std::unique_ptr<PrintSystem> makePrintSystemOnDemand(const std::string& modulePath = "");

// The names of the print destinations in the print system's order; empty
// when there are none or the print system cannot be reached.
std::vector<std::string> printerNames();

}  // namespace tandel::platform

#include "helper/print_engine.h"

#include <cmath>

#include "common/log.h"
#include "helper/preset_keys.h"
#include "helper/preset_reader.h"

namespace tandel::helper {
namespace {

using platform::DuplexMode;
using platform::PlistValue;

constexpr double kPaperTolerance = 2.0;

const PlistValue* paperInfoIn(const PlistValue* settings) {
  const PlistValue* holder = settings ? settings->find(kPresetPaperInfo) : nullptr;
  return holder ? holder->find(kPaperInfo) : nullptr;
}

// The preset's paper information, first found wins. The last place is the
// preset's own settings laid over the job's current settings; this platform
// keeps no paper information of its own in a fresh job, so the preset's
// settings decide alone.
const PlistValue* choosePaperInfo(const PlistValue& preset) {
  if (const PlistValue* ticket = preset.find(kPaperTicket)) return ticket;
  if (const PlistValue* info = paperInfoIn(&preset)) return info;
  return paperInfoIn(preset.find(kPresetSettings));
}

std::optional<DuplexMode> chooseDuplex(const PlistValue& preset) {
  const PlistValue* value = preset.find(kDuplex);
  if (!value) {
    const PlistValue* settings = preset.find(kPresetSettings);
    value = settings ? settings->find(kDuplex) : nullptr;
  }
  if (!value) return std::nullopt;
  bool isText = value->kind == PlistValue::Kind::kString;
  if (isText && value->text == "DuplexNoTumble") return DuplexMode::kNoTumble;
  if (isText && value->text == "DuplexTumble") return DuplexMode::kTumble;
  return DuplexMode::kOneSided;
}

}  // namespace

platform::PrintJob planPrintJob(const std::string& printerName, int copies,
                                platform::PaperSize pageBox, platform::PrintSystem& system) {
  platform::PrintJob job;
  job.copies = copies;
  job.printer = printerName;
  job.pageBox = pageBox;
  // Presets are kept under the queue's own name, so a name written in
  // another letter case is replaced by the one the print system answers.
  if (std::optional<std::string> known = system.printerNamed(printerName)) {
    job.printer = *known;
  } else {
    system.systemLog("指定のプリンタはインストールされていません: " + printerName);
    system.systemLog("デフォルトプリンタを使用");
    if (std::optional<std::string> fallback = system.defaultPrinter()) job.printer = *fallback;
  }

  std::optional<PlistValue> preset = loadLastPreset(job.printer, system);
  const PlistValue* paperInfo = preset ? choosePaperInfo(*preset) : nullptr;
  if (preset) job.duplex = chooseDuplex(*preset);
  job.fromPreset = preset.has_value();
  job.orientation = getPaperOrientation(paperInfo);

  PaperSize paper = getPaperSize(paperInfo);
  if (!paper.isZero()) {
    job.paper = paper;
    PaperSize a = getPortlaitSize(paper.width, paper.height);
    PaperSize b = getPortlaitSize(pageBox.width, pageBox.height);
    job.fit = !pageBox.isZero() && (std::fabs(a.width - b.width) > kPaperTolerance ||
                                    std::fabs(a.height - b.height) > kPaperTolerance);
  }
  return job;
}

int printPdf(const std::string& path, int copies, const std::string& printerName,
             platform::PrintSystem& system) {
  Result<platform::PaperSize> pageBox = system.firstPageSize(path);
  platform::PrintJob job =
      planPrintJob(printerName, copies, pageBox ? *pageBox : platform::PaperSize{}, system);
  if (!pageBox) return 0;  // not a PDF: nothing to print
  Result<int> id = system.submit(path, job);
  if (!id) {
    // The runner's error line names only the file; the scheduler's reason
    // (a refused copy count, a stopped queue) goes on a line of its own.
    printErrorLog("%s: %v", job.printer, id.error());
    return 0;
  }
  return *id > 0 ? 1 : 0;
}

}  // namespace tandel::helper

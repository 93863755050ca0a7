#include "helper/preset_reader.h"

#include <cmath>
#include <cstdint>

#include "common/paths.h"
#include "helper/preset_keys.h"

namespace tandel::helper {
namespace {

std::optional<PlistValue> copyOf(const PlistValue* v) {
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

std::string presetFileName(const std::string& printerId) {
  return std::string(kPresetFilePrefix) + ".forprinter." + printerId + ".plist";
}

std::optional<PlistValue> loadLastPreset(const std::string& printerName,
                                         platform::PrintSystem& system) {
  std::optional<std::vector<platform::PrinterEntry>> printers = system.printers();
  if (!printers) return std::nullopt;
  const platform::PrinterEntry* match = nullptr;
  for (const platform::PrinterEntry& p : *printers) {
    if (p.name == printerName) {
      match = &p;
      break;
    }
  }
  if (!match) return std::nullopt;

  std::optional<PlistValue> root =
      system.readPresetFile(joinPath(system.presetsFolder(), presetFileName(match->id)));
  if (!root || !root->isDict()) return std::nullopt;

  const PlistValue* last = root->find(kLastUsed);
  if (!last) return copyOf(root->find(kLastUsedOld));
  if (last->find(kPaperTicket)) return *last;
  if (const PlistValue* used = last->find(kPresetUsed);
      used && used->kind == PlistValue::Kind::kString) {
    const PlistValue* named = root->find(used->text);
    return copyOf(named ? named->find(kPresetSettings) : nullptr);
  }
  return *last;
}

PaperSize getPaperSize(const PlistValue* paperInfo) {
  const PlistValue* rect = paperInfo ? paperInfo->find(kPaperRect) : nullptr;
  if (!rect || rect->kind != PlistValue::Kind::kArray || rect->items.size() < 4) return {};
  double side[4];
  for (int i = 0; i < 4; ++i) {
    std::optional<double> n = rect->items[static_cast<size_t>(i)].asNumber();
    if (!n) return {};
    side[i] = *n;
  }
  double top = side[0], left = side[1], bottom = side[2], right = side[3];
  // std::round rounds halves away from zero.
  return PaperSize{std::round(right - left), std::round(bottom - top)};
}

int getPaperOrientation(const PlistValue* paperInfo) {
  if (!paperInfo) return 0;
  const PlistValue* o = paperInfo->find(kOrientation);
  std::optional<double> n = o ? o->asNumber() : std::nullopt;
  if (!n || std::fabs(*n) >= 9.2e18) return 0;
  // An unsigned 16-bit reading of the number.
  auto value = static_cast<uint16_t>(static_cast<int64_t>(*n));
  return value == 2 || value == 4 ? 1 : 0;
}

PaperSize getPortlaitSize(double width, double height) {
  if (width > height) return PaperSize{height, width};
  return PaperSize{width, height};
}

}  // namespace tandel::helper

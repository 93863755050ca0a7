// The printer's last used print preset: which preset file belongs to a
// printer, which settings dictionary in it was in use last, and what its
// paper information says about paper size and orientation.
#pragma once

#include <optional>
#include <string>

#include "platform/printing.h"
#include "platform/property_list.h"

namespace tandel::helper {

using platform::PaperSize;
using platform::PlistValue;

// The preset file's name for a printer ID, without the folder.
std::string presetFileName(const std::string& printerId);

// The settings dictionary last used for the printer, or nothing. Never fails:
// an unknown printer, a missing file or odd entries all give nothing.
std::optional<PlistValue> loadLastPreset(const std::string& printerName,
                                         platform::PrintSystem& system);

// The sheet of a paper-information dictionary, sides as stored, rounded to
// whole points; (0, 0) when unknown.
PaperSize getPaperSize(const PlistValue* paperInfo);
// 1 (landscape) for orientations 2 and 4, else 0 (portrait).
int getPaperOrientation(const PlistValue* paperInfo);
// The same pair with the shorter side first.
PaperSize getPortlaitSize(double width, double height);

}  // namespace tandel::helper

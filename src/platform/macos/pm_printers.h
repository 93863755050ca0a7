// The print system's local printers (Core Printing), for the host's printer
// list and the print helper (Apple builds only).
#pragma once

#include <optional>
#include <vector>

#include "platform/printing.h"

namespace tandel::platform::macos {

// Each printer's display name (what jobs and the printer list name it by)
// and its ID (the queue name that the preset file's name carries), in the
// print system's order; nothing when the print system gives no list.
std::optional<std::vector<PrinterEntry>> localPrinters();

}  // namespace tandel::platform::macos

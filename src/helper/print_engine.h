// Prints one PDF on one printer without any dialog: falls back to the
// default printer, takes paper, orientation and duplex from the printer's
// last used preset and fits the pages when the paper and page differ.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "platform/printing.h"

namespace tandel::helper {

// The job that printPdf would submit for a document whose first page has the
// given size (the decisions only; the system is asked about printers and
// presets but is given no job).
platform::PrintJob planPrintJob(const std::string& printerName, int copies,
                                platform::PaperSize pageBox, platform::PrintSystem& system);

// 1 when the print system accepted the job, else 0.
int printPdf(const std::string& path, int copies, const std::string& printerName,
             platform::PrintSystem& system);

}  // namespace tandel::helper

// PDF documents as the print engine needs them.
#pragma once

#include <string>

#include "common/result.h"
#include "platform/printing.h"

namespace tandel::platform {

// The size of the first page's media box (inherited boxes resolved); (0, 0)
// for a document without pages; an error when the file is no PDF.
Result<PaperSize> pdfFirstPageSize(const std::string& path);

}  // namespace tandel::platform

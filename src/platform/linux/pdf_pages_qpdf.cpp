// The first page's media box, read with qpdf.
#include "platform/linux/pdf_pages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <exception>

namespace tandel::platform {

Result<PaperSize> pdfFirstPageSize(const std::string& path) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) return PaperSize{};
    QPDFObjectHandle box = pages.front().getMediaBox();
    if (!box.isRectangle()) return PaperSize{};
    QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return PaperSize{std::fabs(r.urx - r.llx), std::fabs(r.ury - r.lly)};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace tandel::platform

// The first page's media box, read by Core Graphics (which resolves boxes
// inherited from the page tree itself).
#include <CoreGraphics/CoreGraphics.h>

#include <cmath>

#include "platform/pdf_pages.h"

namespace tandel::platform {

Result<PaperSize> pdfFirstPageSize(const std::string& path) {
  // From the path's bytes as they are: a name that is no UTF-8 still opens.
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
      static_cast<CFIndex>(path.size()), false);
  if (!url) return Error{"cannot make a URL of " + path};
  CGPDFDocumentRef doc = CGPDFDocumentCreateWithURL(url);
  CFRelease(url);
  if (!doc) return Error{"cannot read " + path + " as a PDF"};
  PaperSize size;
  if (CGPDFDocumentGetNumberOfPages(doc) > 0) {
    // Pages count from 1 here.
    if (CGPDFPageRef page = CGPDFDocumentGetPage(doc, 1)) {
      CGRect box = CGPDFPageGetBoxRect(page, kCGPDFMediaBox);
      size = PaperSize{std::fabs(box.size.width), std::fabs(box.size.height)};
    }
  }
  CGPDFDocumentRelease(doc);
  return size;
}

}  // namespace tandel::platform

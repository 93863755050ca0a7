// The first page's media box, read with qpdf through its C interface: the
// same code builds against libstdc++ and libc++, for qpdf's C++ interface
// cannot cross from one standard library to the other.
#include <qpdf/qpdf-c.h>

#include <cmath>
#include <optional>

#include "platform/pdf_pages.h"

namespace tandel::platform {
namespace {

// Inherited boxes hang on page-tree nodes above the page; a malformed file
// may make that chain a loop, so the walk is bounded.
constexpr int kMaxTreeDepth = 64;

// Handles and memory of one document, released on every way out.
struct Document {
  qpdf_data q = qpdf_init();
  Document() { qpdf_silence_errors(q); }
  ~Document() { qpdf_cleanup(&q); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

std::optional<double> number(qpdf_data q, qpdf_oh array, int i) {
  double v = 0;
  if (!qpdf_oh_get_value_as_number(q, qpdf_oh_get_array_item(q, array, i), &v)) {
    return std::nullopt;
  }
  return v;
}

// The page's own /MediaBox, else the nearest one on its ancestors.
qpdf_oh inheritedMediaBox(qpdf_data q, qpdf_oh node) {
  for (int depth = 0; depth < kMaxTreeDepth && qpdf_oh_is_dictionary(q, node); ++depth) {
    if (qpdf_oh_has_key(q, node, "/MediaBox")) return qpdf_oh_get_key(q, node, "/MediaBox");
    node = qpdf_oh_get_key(q, node, "/Parent");
  }
  return qpdf_oh_new_null(q);
}

}  // namespace

Result<PaperSize> pdfFirstPageSize(const std::string& path) {
  Document doc;
  qpdf_data q = doc.q;
  qpdf_set_suppress_warnings(q, QPDF_TRUE);
  if (qpdf_read(q, path.c_str(), nullptr) & QPDF_ERRORS) {
    qpdf_error e = qpdf_get_error(q);
    return Error{e ? qpdf_get_error_full_text(q, e) : "cannot read " + path};
  }
  int pages = qpdf_get_num_pages(q);
  if (qpdf_has_error(q)) return Error{qpdf_get_error_full_text(q, qpdf_get_error(q))};
  if (pages <= 0) return PaperSize{};
  qpdf_oh box = inheritedMediaBox(q, qpdf_get_page_n(q, 0));
  if (!qpdf_oh_is_array(q, box) || qpdf_oh_get_array_n_items(q, box) != 4) return PaperSize{};
  std::optional<double> llx = number(q, box, 0), lly = number(q, box, 1), urx = number(q, box, 2),
                        ury = number(q, box, 3);
  if (!llx || !lly || !urx || !ury) return PaperSize{};
  return PaperSize{std::fabs(*urx - *llx), std::fabs(*ury - *lly)};
}

}  // namespace tandel::platform

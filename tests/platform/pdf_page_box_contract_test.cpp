// The first page's box as every layer must read it, from files written here
// object by object: own and inherited boxes, corners in any order, no pages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/pdf_pages.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"

namespace tandel::platform {
namespace {

using test::assemblePdf;

// Catalog, page tree, the pages given (each "<< /Type /Page /Parent 2 0 R
// ... >>" is completed here) and any further objects.
std::string pdfWith(const std::string& tree, const std::vector<std::string>& pageExtras,
                    const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", tree};
  for (const std::string& extra : pageExtras) {
    objects.push_back("<< /Type /Page /Parent 2 0 R " + extra + " >>");
  }
  objects.insert(objects.end(), more.begin(), more.end());
  return assemblePdf(objects);
}

TEST(PdfPageBoxContract, TheFirstPagesMediaBoxWhereverItIsSet) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    std::optional<PaperSize> want;  // nothing: an error
  };
  const Case cases[] = {
      {"own box", pdfWith("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {"/MediaBox [0 0 595 842]"}),
       PaperSize{595, 842}},
      {"own box wins over the tree's",
       pdfWith("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
               {"/MediaBox [0 0 842 595]"}),
       PaperSize{842, 595}},
      {"real numbers",
       pdfWith("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {"/MediaBox [0 0 595.28 841.89]"}),
       PaperSize{595.28, 841.89}},
      {"corners swapped and off the origin",
       pdfWith("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {"/MediaBox [612 792 0 0]"}),
       PaperSize{612, 792}},
      {"origin not at zero",
       pdfWith("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {"/MediaBox [-10 20 585 862]"}),
       PaperSize{595, 842}},
      {"only the first page counts",
       pdfWith("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
               {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 595 842]"}),
       PaperSize{612, 792}},
      {"inherited from the tree two levels up",
       assemblePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 420 595] >>",
                    "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 3 0 R >>"}),
       PaperSize{420, 595}},
      {"box given by reference",
       pdfWith("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {"/MediaBox 4 0 R"}, {"[0 0 297 420]"}),
       PaperSize{297, 420}},
      {"no pages", pdfWith("<< /Type /Pages /Kids [] /Count 0 >>", {}), PaperSize{0, 0}},
      {"a box of three numbers",
       pdfWith("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {"/MediaBox [0 0 595]"}),
       PaperSize{0, 0}},
      {"not a PDF", "just some text\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "doc.pdf";
    test::writeFile(path, c.content);
    Result<PaperSize> got = pdfFirstPageSize(path);
    ASSERT_EQ(got.ok(), c.want.has_value()) << (got.ok() ? "" : got.error().text);
    if (c.want) {
      EXPECT_NEAR(got->width, c.want->width, 0.001);
      EXPECT_NEAR(got->height, c.want->height, 0.001);
    }
  }
  EXPECT_FALSE(pdfFirstPageSize(dir / "missing.pdf").ok());
}

}  // namespace
}  // namespace tandel::platform

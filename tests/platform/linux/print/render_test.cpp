// What comes out of the printer: the real helper prints through a private
// scheduler whose queues run the generic PDF printer's filter chain, and the
// PDF the chain makes is read back for paper, turn, where the first line of
// text stands and the number of pages. The first page of every case is kept
// as a PNG in the build's test-artifacts/render folder for a person to see.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "common/paths.h"
#include "helper/preset_reader.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/platform/linux/print/rendered_pdf.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

namespace tandel {
namespace {

using test::CapturedJob;
using test::RenderedPage;
using test::TextPage;

constexpr const char* kPdfPrinterPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

struct Paper {
  double width, height;
};
constexpr Paper kA4{595, 842};
constexpr Paper kLetter{612, 792};  // the PPD's default paper
constexpr const char* kUpright = "upright at the top";
constexpr const char* kLandscape = "landscape";

std::string artifact(const std::string& name) {
  std::string folder = std::string(TANDEL_ARTIFACT_DIR) + "/render";
  ::mkdir(TANDEL_ARTIFACT_DIR, 0755);
  ::mkdir(folder.c_str(), 0755);
  return folder + "/" + name;
}

// Three PDF printer queues: one without a preset, one whose preset says A4
// portrait, one whose preset says A4 landscape (stored the way a landscape
// sheet is, wider than high).
class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* q : {"Plain", "Upright", "Wide"}) cups.addPpdQueue(q, kPdfPrinterPpd);
    preset("Upright", test::presetXml(595, 842, 1, ""));
    preset("Wide", test::presetXml(842, 595, 2, ""));
  }
  void preset(const std::string& queue, const std::string& xml) {
    std::string folder = dir / ".config/TandelCloudExtension/PrintPresets";
    ASSERT_TRUE(makeDirs(folder));
    test::writeFile(folder + "/" + helper::presetFileName(queue), xml);
  }
  void job(const std::string& name, const std::string& content) {
    std::string folder = dir / "Downloads/DaradoDovuvOzovuduruDod/print";
    ASSERT_TRUE(makeDirs(folder));
    test::writeFile(folder + "/" + name, content);
  }
  std::string log() const {
    return test::readFileOr(dir / ".TandelCloudExtension/TandelCloudExtensionPrintHelper.log");
  }
  // Runs the helper once over the jobs in the print folder; the captured
  // jobs by title, each with its document read back.
  std::map<std::string, std::pair<CapturedJob, std::vector<RenderedPage>>> print(size_t jobs) {
    std::map<std::string, std::string> env = cups.clientEnv();
    env["HOME"] = dir.path();
    env["XDG_CONFIG_HOME"] = dir / ".config";
    EXPECT_EQ(test::runProgram({test::binDir() + "/TandelCloudExtensionPrintHelper"}, env), 0);
    std::vector<CapturedJob> captured = cups.waitForJobs(jobs, std::chrono::seconds(60));
    EXPECT_EQ(captured.size(), jobs) << log();
    std::map<std::string, std::pair<CapturedJob, std::vector<RenderedPage>>> out;
    for (const CapturedJob& j : captured) {
      std::string stem = j.title.substr(0, j.title.find('&'));
      std::string path = dir / (stem + ".out.pdf");
      test::writeFile(path, j.document);
      EXPECT_TRUE(test::renderFirstPage(path, artifact(stem + ".png"))) << stem;
      out[stem] = {j, test::readRenderedPdf(path)};
    }
    return out;
  }

  test::PrintServer cups;
  test::TempDir dir;
};

void expectPage(const RenderedPage& page, Paper paper, const std::string& look) {
  EXPECT_NEAR(page.shownWidth(), paper.width, 1.0) << "rotate " << page.rotate;
  EXPECT_NEAR(page.shownHeight(), paper.height, 1.0) << "rotate " << page.rotate;
  EXPECT_EQ(page.firstLine(), look);
  EXPECT_TRUE(page.wordsWithinPage()) << "fitted content lies on the sheet";
}

TEST_F(Render, EveryDocumentLiesOnItsPaperAsAutomaticRotationTurnsIt) {
  struct Case {
    const char* name;  // the job's first field and the artifact's name
    const char* queue;
    TextPage page;
    Paper paper;
    const char* look;
  };
  // Portrait pages stand upright and landscape pages lie as a landscape
  // printout whatever the preset's orientation: automatic rotation decides
  // wherever the page's shape leaves no choice. A4 pages on the preset's A4
  // print as they are, letter pages are fitted; without a preset the
  // queue's letter paper takes them all.
  std::vector<Case> cases = {
      {"plain-a4-portrait", "Plain", {595, 842, "P"}, kLetter, kUpright},
      {"plain-a4-landscape", "Plain", {842, 595, "L"}, kLetter, kLandscape},
      {"plain-letter-portrait", "Plain", {612, 792, "P"}, kLetter, kUpright},
      {"plain-letter-landscape", "Plain", {792, 612, "L"}, kLetter, kLandscape},
      {"upright-a4-portrait", "Upright", {595, 842, "P"}, kA4, kUpright},
      {"upright-a4-landscape", "Upright", {842, 595, "L"}, kA4, kLandscape},
      {"upright-letter-portrait", "Upright", {612, 792, "P"}, kA4, kUpright},
      {"upright-letter-landscape", "Upright", {792, 612, "L"}, kA4, kLandscape},
      {"wide-a4-portrait", "Wide", {595, 842, "P"}, kA4, kUpright},
      {"wide-a4-landscape", "Wide", {842, 595, "L"}, kA4, kLandscape},
      {"wide-letter-portrait", "Wide", {612, 792, "P"}, kA4, kUpright},
      {"wide-letter-landscape", "Wide", {792, 612, "L"}, kA4, kLandscape},
      // A square page fits either way: here the preset's orientation decides.
      {"upright-square", "Upright", {500, 500, "S"}, kA4, kUpright},
      {"wide-square", "Wide", {500, 500, "S"}, kA4, kLandscape},
  };
  for (const Case& c : cases) {
    job(std::string(c.name) + "&" + c.queue + "&1&x.pdf", test::makeTextPdf({c.page}));
  }
  auto printed = print(cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto it = printed.find(c.name);
    ASSERT_NE(it, printed.end());
    const std::vector<RenderedPage>& pages = it->second.second;
    ASSERT_EQ(pages.size(), 1u) << it->second.first.options;
    expectPage(pages[0], c.paper, c.look);
    if (!pages[0].words.empty()) {
      EXPECT_EQ(pages[0].words[0].text, "FIRST");
    }
  }
}

TEST_F(Render, CopiesComeAsWholeSetsInOrder) {
  job("copies&Upright&2&x.pdf",
      test::makeTextPdf({{595, 842, "A"}, {595, 842, "B"}, {595, 842, "C"}}));
  auto printed = print(1);
  ASSERT_EQ(printed.count("copies"), 1u);
  const auto& [captured, pages] = printed["copies"];
  // The queue makes its copies in the filters (6 pages) or has the device
  // make them (3 pages and the copy count); either way each set is whole.
  std::vector<std::string> want = {"A", "B", "C"};
  if (pages.size() == 6) want = {"A", "B", "C", "A", "B", "C"};
  ASSERT_EQ(pages.size(), want.size()) << captured.options;
  if (pages.size() == 3) {
    EXPECT_EQ(captured.copies, 2);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    expectPage(pages[i], kA4, kUpright);
    ASSERT_GE(pages[i].words.size(), 2u);
    EXPECT_EQ(pages[i].words[1].text, want[i]);
  }
}

TEST_F(Render, EachPageTurnsOnItsOwnWhenTheFirstDiffers) {
  // The first page decides fitting (A4 on A4: none); every page is turned
  // by its own shape.
  job("mixed&Wide&1&x.pdf", test::makeTextPdf({{842, 595, "X"}, {595, 842, "Y"}, {595, 842, "Z"}}));
  job("mixed2&Upright&1&x.pdf",
      test::makeTextPdf({{595, 842, "X"}, {842, 595, "Y"}, {842, 595, "Z"}}));
  auto printed = print(2);
  struct Want {
    const char* job;
    std::vector<const char*> looks;
  };
  for (const Want& w : {Want{"mixed", {kLandscape, kUpright, kUpright}},
                        Want{"mixed2", {kUpright, kLandscape, kLandscape}}}) {
    SCOPED_TRACE(w.job);
    const std::vector<RenderedPage>& pages = printed[w.job].second;
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      expectPage(pages[i], kA4, w.looks[i]);
    }
  }
}

}  // namespace
}  // namespace tandel

#include "helper/print_engine.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "helper/preset_reader.h"
#include "tests/helper/fake_print_system.h"
#include "tests/support/host_process.h"

namespace tandel::helper {
namespace {

using platform::DuplexMode;
using platform::PaperSize;
using platform::PlistValue;
using platform::PrintJob;
using test::FakePrintSystem;

PlistValue num(double d) {
  return PlistValue::real(d);
}
PlistValue str(std::string s) {
  return PlistValue::string(std::move(s));
}

// A paper-information dictionary for a sheet of w × h points.
PlistValue paperInfo(double w, double h, int orientation = 1) {
  return PlistValue::dict({{"com.apple.print.PaperInfo.PMUnadjustedPaperRect",
                            PlistValue::array({num(0), num(0), num(h), num(w)})},
                           {"com.apple.print.preset.Orientation", num(orientation)}});
}
PlistValue withTicket(PlistValue info, std::vector<std::pair<std::string, PlistValue>> more = {}) {
  more.emplace_back("com.apple.print.subTicket.paper_info_ticket", std::move(info));
  return PlistValue::dict(std::move(more));
}

class PrintEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    sys.installed = {{"Office", "Office"}, {"Main", "Main"}};
    sys.defaultName = "Main";
  }
  // The last used settings of a printer.
  void preset(const std::string& printer, PlistValue lastUsed) {
    sys.files["/presets/" + presetFileName(printer)] =
        PlistValue::dict({{"com.apple.print.v2.lastUsedSettingsPref", std::move(lastUsed)}});
  }
  FakePrintSystem sys;
};

TEST_F(PrintEngine, PaperAndFit) {
  struct Case {
    const char* what;
    PaperSize stored;
    PaperSize page;
    bool fit;
  };
  std::vector<Case> cases = {
      {"A4 page on A4", {595, 842}, {595.28, 841.89}, false},
      {"letter page on A4", {595, 842}, {612, 792}, true},
      {"landscape stored, portrait page", {842, 595}, {595, 842}, false},
      {"landscape page on portrait paper", {595, 842}, {842, 595}, false},
      {"exactly 2.0 apart", {595, 842}, {597, 840}, false},
      {"2.01 apart", {595, 842}, {597.01, 842}, true},
      {"document without pages", {595, 842}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    preset("Office", withTicket(paperInfo(c.stored.width, c.stored.height)));
    PrintJob job = planPrintJob("Office", 2, c.page, sys);
    EXPECT_EQ(job.printer, "Office") << c.what;
    EXPECT_EQ(job.copies, 2) << c.what;
    ASSERT_TRUE(job.paper) << c.what;
    EXPECT_EQ(*job.paper, c.stored) << c.what << ": the paper is set as stored";
    EXPECT_EQ(job.fit, c.fit) << c.what;
  }
}

TEST_F(PrintEngine, NoPresetLeavesTheQueueDefaults) {
  PrintJob job = planPrintJob("Office", 1, {612, 792}, sys);
  EXPECT_EQ(job, (PrintJob{"Office", 1, std::nullopt, 0, std::nullopt, false, false, {612, 792}}));

  preset("Office", PlistValue::dict({{"something", str("else")}}));  // no paper information
  job = planPrintJob("Office", 1, {612, 792}, sys);
  EXPECT_EQ(job, (PrintJob{"Office", 1, std::nullopt, 0, std::nullopt, false, true, {612, 792}}))
      << "a preset without paper information still says portrait";
  EXPECT_TRUE(sys.logLines.empty());
}

TEST_F(PrintEngine, PaperInformationFirstFoundWins) {
  auto presetPaper = [](PlistValue info) {
    return PlistValue::dict({{"paperInfo", std::move(info)}});
  };
  struct Case {
    const char* what;
    PlistValue lastUsed;
    PaperSize want;
    int orientation;
  };
  std::vector<Case> cases = {
      {"ticket before preset paper",
       withTicket(paperInfo(595, 842),
                  {{"com.apple.print.preset.PaperInfo", presetPaper(paperInfo(612, 792))}}),
       {595, 842},
       0},
      {"preset paper",
       PlistValue::dict(
           {{"com.apple.print.preset.PaperInfo", presetPaper(paperInfo(612, 792, 2))}}),
       {612, 792},
       1},
      {"preset paper inside the preset's settings",
       PlistValue::dict({{"com.apple.print.preset.settings",
                          PlistValue::dict({{"com.apple.print.preset.PaperInfo",
                                             presetPaper(paperInfo(842, 595, 4))}})}}),
       {842, 595},
       1},
  };
  for (const Case& c : cases) {
    preset("Office", c.lastUsed);
    PrintJob job = planPrintJob("Office", 1, {0, 0}, sys);
    ASSERT_TRUE(job.paper) << c.what;
    EXPECT_EQ(*job.paper, c.want) << c.what;
    EXPECT_EQ(job.orientation, c.orientation) << c.what;
  }
}

TEST_F(PrintEngine, Duplex) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, PlistValue>> members;
    std::optional<DuplexMode> want;
  };
  auto settings = [](PlistValue v) {
    return std::pair<std::string, PlistValue>("com.apple.print.preset.settings",
                                              PlistValue::dict({{"OKDuplex", std::move(v)}}));
  };
  std::vector<Case> cases = {
      {"no tumble", {{"OKDuplex", str("DuplexNoTumble")}}, DuplexMode::kNoTumble},
      {"tumble", {{"OKDuplex", str("DuplexTumble")}}, DuplexMode::kTumble},
      {"other text", {{"OKDuplex", str("None")}}, DuplexMode::kOneSided},
      {"not a text", {{"OKDuplex", num(2)}}, DuplexMode::kOneSided},
      {"only in the settings", {settings(str("DuplexTumble"))}, DuplexMode::kTumble},
      {"top level wins",
       {{"OKDuplex", str("DuplexNoTumble")}, settings(str("DuplexTumble"))},
       DuplexMode::kNoTumble},
      {"absent", {}, std::nullopt},
  };
  for (Case& c : cases) {
    preset("Office", PlistValue::dict(std::move(c.members)));
    EXPECT_EQ(planPrintJob("Office", 1, {0, 0}, sys).duplex, c.want) << c.what;
  }
}

TEST_F(PrintEngine, UnknownPrinterFallsBackToTheDefaultAndItsPreset) {
  preset("Main", withTicket(paperInfo(595, 842, 2), {{"OKDuplex", str("DuplexNoTumble")}}));
  PrintJob job = planPrintJob("Nowhere", 3, {595, 842}, sys);
  EXPECT_EQ(
      job, (PrintJob{
               "Main", 3, DuplexMode::kNoTumble, 1, PaperSize{595, 842}, false, true, {595, 842}}));
  EXPECT_EQ(sys.logLines,
            (std::vector<std::string>{"指定のプリンタはインストールされていません: Nowhere",
                                      "デフォルトプリンタを使用"}));

  sys.defaultName.reset();
  sys.logLines.clear();
  job = planPrintJob("Nowhere", 1, {595, 842}, sys);
  EXPECT_EQ(job, (PrintJob{"Nowhere", 1, std::nullopt, 0, std::nullopt, false, false, {595, 842}}));
  EXPECT_EQ(sys.logLines.size(), 2u);
}

TEST_F(PrintEngine, APrinterNamedInAnotherLetterCaseGetsItsQueuesPreset) {
  preset("Office", withTicket(paperInfo(595, 842, 2), {{"OKDuplex", str("DuplexTumble")}}));
  PrintJob job = planPrintJob("OFFICE", 1, {595, 842}, sys);
  EXPECT_EQ(job.printer, "Office");
  EXPECT_EQ(job.duplex, DuplexMode::kTumble);
  EXPECT_EQ(job.orientation, 1);
  EXPECT_TRUE(sys.logLines.empty()) << "the printer is installed: no fallback lines";
}

TEST_F(PrintEngine, PrintPdfResult) {
  sys.pages.insert_or_assign("/c/a&Office&1&b.pdf", PaperSize{595, 842});
  EXPECT_EQ(printPdf("/c/a&Office&1&b.pdf", 1, "Office", sys), 1);
  ASSERT_EQ(sys.submitted.size(), 1u);
  EXPECT_EQ(sys.submitted[0].first, "/c/a&Office&1&b.pdf");

  EXPECT_EQ(printPdf("/c/notes.txt", 1, "Office", sys), 0) << "not a PDF";
  sys.defaultName.reset();
  EXPECT_EQ(printPdf("/c/a&Office&1&b.pdf", 1, "Nowhere", sys), 0) << "no printer at all";
  EXPECT_EQ(sys.submitted.size(), 1u);
}

TEST_F(PrintEngine, ARefusedJobLogsTheQueueAndTheReason) {
  test::TempDir dir;
  initLogging(dir / "helper.log");
  sys.pages.insert_or_assign("/c/a&office&10000&b.pdf", PaperSize{595, 842});
  sys.refusal = "Bad copies value 10000.";
  EXPECT_EQ(printPdf("/c/a&office&10000&b.pdf", 10000, "office", sys), 0);
  std::string log = test::readFileOr(dir / "helper.log");
  EXPECT_EQ(log.rfind("ERROR: ", 0), 0u) << log;
  EXPECT_NE(log.find(": Office: Bad copies value 10000.\n"), std::string::npos) << log;
  initLoggingToFds({});
}

}  // namespace
}  // namespace tandel::helper

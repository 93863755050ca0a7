// Printing for real: the helper (and the host that starts it) against a
// private CUPS scheduler whose raw queues record every job they get.
#include <gtest/gtest.h>

#include <thread>

#include "common/paths.h"
#include "helper/preset_reader.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

namespace tandel {
namespace {

using test::CapturedJob;
using test::listDir;
using test::makePdf;
using test::readFileOr;
using test::TempDir;
using test::writeFile;

class HelperCups : public ::testing::Test {
 protected:
  void SetUp() override {
    cups.addQueue("Main", true);
    cups.addQueue("Office");
    cups.addQueue("Home");
  }
  std::string log() const {
    return readFileOr(dir / ".TandelCloudExtension/TandelCloudExtensionPrintHelper.log");
  }
  std::string tmp(const std::string& sub) const {
    return dir / ("Downloads/DaradoDovuvOzovuduruDod/" + sub);
  }
  void job(const std::string& name, const std::string& content = makePdf({{595, 842}})) {
    ASSERT_TRUE(makeDirs(tmp("print")));
    writeFile(tmp("print") + "/" + name, content);
  }
  void preset(const std::string& queue, const std::string& xml) {
    std::string folder = dir / ".config/TandelCloudExtension/PrintPresets";
    ASSERT_TRUE(makeDirs(folder));
    writeFile(folder + "/" + helper::presetFileName(queue), xml);
  }
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> e = cups.clientEnv();
    e["HOME"] = dir.path();
    e["XDG_CONFIG_HOME"] = dir / ".config";
    return e;
  }
  int run(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {test::binDir() + "/TandelCloudExtensionPrintHelper"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, env());
  }
  // Every job the scheduler got, once at least n arrived and it holds none
  // that is still to print: a job printed twice shows as one more.
  std::vector<CapturedJob> settled(size_t n) {
    cups.waitForJobs(n);
    return cups.waitUntilIdle();
  }

  test::PrintServer cups;
  TempDir dir;
};

TEST_F(HelperCups, PrintsAJobOnceInItsCopiesOnItsPrinter) {
  std::string pdf = makePdf({{595, 842}});
  job("a&Office&2&b.pdf", pdf);
  EXPECT_EQ(run(), 0);
  std::vector<CapturedJob> jobs = settled(1);
  ASSERT_EQ(jobs.size(), 1u) << log();
  EXPECT_EQ(jobs[0].queue, "Office");
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(jobs[0].document, pdf);
  EXPECT_EQ(jobs[0].title, "a&Office&2&b.pdf");
  EXPECT_FALSE(jobs[0].hasOption("orientation-requested")) << "no preset: nothing forced";
  EXPECT_FALSE(jobs[0].hasOption("sides")) << "no preset: the queue's own duplex";
  EXPECT_FALSE(jobs[0].hasOption("media"));
  EXPECT_FALSE(jobs[0].hasOption("fit-to-page"));
  EXPECT_NE(log().find("1ファイル 印刷完了\n"), std::string::npos) << log();
  EXPECT_EQ(listDir(tmp("complete")), std::vector<std::string>{"a&Office&2&b.pdf"});
}

TEST_F(HelperCups, PresetGivesDuplexOrientationAndPaper) {
  preset("Office", test::presetXml(595, 842, 2, "DuplexNoTumble"));
  job("a&Office&1&b.pdf", makePdf({{595.28, 841.89}}));
  EXPECT_EQ(run(), 0);
  std::vector<CapturedJob> jobs = settled(1);
  ASSERT_EQ(jobs.size(), 1u) << log();
  EXPECT_EQ(jobs[0].option("sides"), "two-sided-long-edge") << jobs[0].options;
  // A portrait page stands upright on a landscape preset: automatic
  // rotation turns only what is wider than high.
  EXPECT_EQ(jobs[0].option("orientation-requested"), "3") << jobs[0].options;
  EXPECT_EQ(jobs[0].option("media"), "iso_a4_210x297mm") << "A4 goes by its standard name";
  EXPECT_FALSE(jobs[0].hasOption("fit-to-page")) << jobs[0].options;
  EXPECT_FALSE(jobs[0].hasOption("print-scaling")) << jobs[0].options;
}

TEST_F(HelperCups, ALetterPageOnA4PaperIsFitted) {
  preset("Office", test::presetXml(595, 842, 1, "DuplexTumble"));
  job("a&Office&1&letter.pdf", makePdf({{612, 792}}));
  EXPECT_EQ(run(), 0);
  std::vector<CapturedJob> jobs = settled(1);
  ASSERT_EQ(jobs.size(), 1u) << log();
  EXPECT_EQ(jobs[0].option("fit-to-page"), "true") << jobs[0].options;
  EXPECT_EQ(jobs[0].option("print-scaling"), "fit") << jobs[0].options;
  EXPECT_EQ(jobs[0].option("sides"), "two-sided-short-edge") << jobs[0].options;
  EXPECT_EQ(jobs[0].option("orientation-requested"), "3") << jobs[0].options;
}

TEST_F(HelperCups, PaperThatIsNoStandardSizeGoesAsACustomSize) {
  // 100 × 150 mm, as the preset rounds it to whole points.
  preset("Office", test::presetXml(283, 425, 1, ""));
  job("a&Office&1&photo.pdf", makePdf({{283.46, 425.2}}));
  EXPECT_EQ(run(), 0);
  std::vector<CapturedJob> jobs = settled(1);
  ASSERT_EQ(jobs.size(), 1u) << log();
  EXPECT_EQ(jobs[0].option("media"), "Custom.283x425") << jobs[0].options;
  EXPECT_FALSE(jobs[0].hasOption("fit-to-page")) << jobs[0].options;
}

TEST_F(HelperCups, TheUsersSavedOptionsStandWhereThePresetIsSilent) {
  // What `lpoptions -p Office -o sides=two-sided-long-edge` saves.
  ASSERT_TRUE(makeDirs(dir / ".cups"));
  writeFile(dir / ".cups/lpoptions",
            "Dest Office sides=two-sided-long-edge print-color-mode=monochrome\n");
  job("a&Office&1&b.pdf");
  EXPECT_EQ(run(), 0);
  // A preset that names no duplex keeps the user's two-sided as well; one
  // that does wins.
  preset("Home", test::presetXml(595, 842, 1, ""));
  preset("Main", test::presetXml(595, 842, 1, "None"));
  writeFile(dir / ".cups/lpoptions",
            "Dest Office sides=two-sided-long-edge print-color-mode=monochrome\n"
            "Dest Home sides=two-sided-short-edge\nDest Main sides=two-sided-long-edge\n");
  job("b&Home&1&b.pdf");
  job("c&Main&1&b.pdf");
  EXPECT_EQ(run(), 0);
  std::vector<CapturedJob> jobs = settled(3);
  ASSERT_EQ(jobs.size(), 3u) << log();
  EXPECT_EQ(jobs[0].option("sides"), "two-sided-long-edge") << jobs[0].options;
  EXPECT_EQ(jobs[0].option("print-color-mode"), "monochrome") << jobs[0].options;
  EXPECT_EQ(jobs[1].queue, "Home");
  EXPECT_EQ(jobs[1].option("sides"), "two-sided-short-edge") << jobs[1].options;
  EXPECT_EQ(jobs[2].queue, "Main");
  EXPECT_EQ(jobs[2].option("sides"), "one-sided") << jobs[2].options;
}

TEST_F(HelperCups, APrinterNamedInAnotherLetterCasePrintsWithItsQueuesPreset) {
  preset("Office", test::presetXml(595, 842, 1, "DuplexTumble"));
  job("a&oFFICE&1&b.pdf");
  EXPECT_EQ(run(), 0);
  std::vector<CapturedJob> jobs = settled(1);
  ASSERT_EQ(jobs.size(), 1u) << log();
  EXPECT_EQ(jobs[0].queue, "Office");
  EXPECT_EQ(jobs[0].option("sides"), "two-sided-short-edge") << jobs[0].options;
  EXPECT_EQ(jobs[0].option("media"), "iso_a4_210x297mm") << jobs[0].options;
}

TEST_F(HelperCups, ARefusedJobLogsTheSchedulersReasonBeforeThePrintError) {
  job("a&Office&10000&b.pdf");
  EXPECT_EQ(run(), 0);
  std::string text = log();
  std::string errorLine = "印刷エラー: " + tmp("complete") + "/a&Office&10000&b.pdf\n";
  size_t error = text.find(errorLine);
  ASSERT_NE(error, std::string::npos) << text;
  // The line just before the print error names the queue and the reason.
  size_t reasonStart = text.rfind('\n', error);
  reasonStart = text.rfind('\n', reasonStart - 1);
  std::string reason = text.substr(reasonStart + 1, error - reasonStart - 1);
  EXPECT_EQ(reason.rfind("ERROR: ", 0), 0u) << reason;
  EXPECT_NE(reason.find(": Office: Bad copies value 10000"), std::string::npos) << reason;
  EXPECT_TRUE(settled(0).empty());
}

TEST_F(HelperCups, AnUnknownPrinterPrintsOnTheDefaultQueueWithItsPreset) {
  preset("Main", test::presetXml(595, 842, 1, "DuplexNoTumble"));
  job("a&Nowhere&1&b.pdf");
  EXPECT_EQ(run(), 0);
  std::vector<CapturedJob> jobs = settled(1);
  ASSERT_EQ(jobs.size(), 1u) << log();
  EXPECT_EQ(jobs[0].queue, "Main");
  EXPECT_EQ(jobs[0].option("sides"), "two-sided-long-edge") << jobs[0].options;
  EXPECT_NE(log().find("1ファイル 印刷完了"), std::string::npos);
}

TEST_F(HelperCups, PrinterKeysWithTheOption) {
  ASSERT_TRUE(makeDirs(dir / ".TandelCloudExtension"));
  writeFile(dir / ".TandelCloudExtension/TandelCloudExtension.ini",
            "[Printer]\nk1=Home\nOffice=Home\n");
  job("a&k1&1&x.pdf");
  job("b&k2&1&x.pdf");
  EXPECT_EQ(run({"--use-printer-hash"}), 0);
  std::vector<CapturedJob> jobs = settled(2);
  ASSERT_EQ(jobs.size(), 2u) << log();
  EXPECT_EQ(jobs[0].queue, "Home");
  EXPECT_EQ(jobs[1].queue, "Main") << "an unknown key is a printer name: the default";
  EXPECT_NE(log().find("対応するプリンタが見つかりません: k2\n"), std::string::npos) << log();

  job("c&Office&1&x.pdf");
  EXPECT_EQ(run(), 0);  // without the option the field is the printer's name
  jobs = settled(3);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[2].queue, "Office");
}

TEST_F(HelperCups, ANonPdfIsNotPrintedAndStaysInComplete) {
  job("a&Office&1&notes.pdf", "this is no PDF\n");
  EXPECT_EQ(run(), 0);
  std::string text = log();
  EXPECT_NE(text.find("ERROR: "), std::string::npos);
  EXPECT_NE(text.find("印刷エラー: " + tmp("complete") + "/a&Office&1&notes.pdf\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("印刷対象ファイルなし"), std::string::npos);
  EXPECT_EQ(listDir(tmp("complete")), std::vector<std::string>{"a&Office&1&notes.pdf"});
  EXPECT_TRUE(settled(0).empty());
}

TEST_F(HelperCups, TwentyInstancesPrintEachJobExactlyOnce) {
  constexpr int kJobs = 20;
  for (int i = 0; i < kJobs; ++i) job("j" + std::to_string(100 + i) + "&Office&1&x.pdf");
  std::vector<std::thread> runs;
  for (int i = 0; i < 20; ++i) runs.emplace_back([this] { EXPECT_EQ(run(), 0); });
  for (auto& t : runs) t.join();
  std::vector<CapturedJob> jobs = settled(kJobs);
  std::map<std::string, int> perTitle;
  for (const CapturedJob& j : jobs) ++perTitle[j.title];
  EXPECT_EQ(perTitle.size(), static_cast<size_t>(kJobs));
  for (const auto& [title, n] : perTitle) EXPECT_EQ(n, 1) << title;
}

// The host: its printer list and the helper it starts.
TEST_F(HelperCups, HostListsTheQueuesAndStartsTheHelper) {
  test::HostProcess host(dir.path(), env());
  host.send(Message{{"command", "setup_option"}, {"tabId", "1"}});
  std::optional<Message> reply = host.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["printers"], "[\"Home\",\"Main\",\"Office\"]");

  job("a&k1&3&x.pdf");
  writeFile(dir / ".TandelCloudExtension/TandelCloudExtension.ini", "[Printer]\nk1=Office\n");
  host.send(Message{{"command", "print"}, {"use_printer_hash", "true"}});
  std::vector<CapturedJob> jobs = settled(1);
  ASSERT_EQ(jobs.size(), 1u) << log();
  EXPECT_EQ(jobs[0].queue, "Office");
  EXPECT_EQ(jobs[0].copies, 3);
  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);
}

TEST(HostPrinterList, NoSchedulerGivesAnEmptyList) {
  TempDir dir;
  test::HostProcess host(dir.path(), {{"CUPS_SERVER", dir / "no-cups.sock"}});
  host.send(Message{{"command", "setup_option"}});
  std::optional<Message> reply = host.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["printers"], "[]");
}

}  // namespace
}  // namespace tandel

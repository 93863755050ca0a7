#include "helper/job_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <set>

#include "common/log.h"
#include "common/paths.h"
#include "tests/support/host_process.h"

namespace tandel::helper {
namespace {

using test::listDir;
using test::readFileOr;
using test::TempDir;
using test::writeFile;

struct Printed {
  std::string path;
  int copies;
  std::string printer;
  bool operator==(const Printed&) const = default;
};

class ScriptedPrinter : public JobPrinter {
 public:
  bool print(const std::string& path, int copies, const std::string& printer) override {
    calls.push_back({path, copies, printer});
    return !failing.contains(printer);
  }
  std::vector<Printed> calls;
  std::set<std::string> failing;
};

class JobRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    initLogging(dir / "helper.log");
    config.printFolder = dir / "print";
    config.completeFolder = dir / "complete";
    ASSERT_TRUE(makeDirs(config.printFolder));
    ASSERT_TRUE(makeDirs(config.completeFolder));
  }
  void job(const std::string& name) { writeFile(config.printFolder + "/" + name, "%PDF-1.4\n"); }
  std::string complete(const std::string& name) { return config.completeFolder + "/" + name; }
  std::string log() { return readFileOr(dir / "helper.log"); }

  TempDir dir;
  JobRunnerConfig config;
  ScriptedPrinter printer;
};

TEST_F(JobRunner, EmptyFolder) {
  EXPECT_EQ(runPrintJobs(config, printer), 0);
  std::string text = log();
  EXPECT_NE(text.find("印刷開始: " + config.printFolder + "\n"), std::string::npos);
  EXPECT_EQ(text.find("印刷開始: " + config.printFolder + "\n\n"), std::string::npos);
  EXPECT_NE(text.find("印刷対象ファイルなし\n"), std::string::npos);
  EXPECT_TRUE(printer.calls.empty());
}

TEST_F(JobRunner, NamingCases) {
  job("a&Office&2&b.pdf");
  job("report.pdf");
  job("a&b&c&d&e.pdf");
  job("a&b&2&c.PDF");
  ASSERT_TRUE(makeDirs(config.printFolder + "/x.pdf"));
  job("c&Office&0&x.pdf");
  job("d&Office&-3&x.pdf");
  job("e&Office&two&x.pdf");
  job("f&Office& 2&x.pdf");
  job("g&Office&&x.pdf");
  job("h&Office&+2&x.pdf");

  EXPECT_EQ(runPrintJobs(config, printer), 7);
  EXPECT_EQ(printer.calls, (std::vector<Printed>{{complete("a&Office&2&b.pdf"), 2, "Office"},
                                                 {complete("c&Office&0&x.pdf"), 1, "Office"},
                                                 {complete("d&Office&-3&x.pdf"), 1, "Office"},
                                                 {complete("e&Office&two&x.pdf"), 1, "Office"},
                                                 {complete("f&Office& 2&x.pdf"), 1, "Office"},
                                                 {complete("g&Office&&x.pdf"), 1, "Office"},
                                                 {complete("h&Office&+2&x.pdf"), 2, "Office"}}));
  // Not jobs: they stay in the print folder.
  EXPECT_EQ(listDir(config.printFolder), (std::vector<std::string>{"a&b&2&c.PDF", "x.pdf"}));
  // Moved but not printed, and pruned in the same run; printed jobs stay.
  std::vector<std::string> left = listDir(config.completeFolder);
  EXPECT_EQ(left.size(), 7u);
  EXPECT_EQ(std::count(left.begin(), left.end(), "report.pdf"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "a&b&c&d&e.pdf"), 0);
  EXPECT_NE(log().find("7ファイル 印刷完了\n"), std::string::npos);
}

TEST_F(JobRunner, ByteOrderAndFailures) {
  job("a&p&1&x.pdf");
  job("B&p&1&x.pdf");
  job("c&broken&1&x.pdf");
  printer.failing = {"broken"};
  EXPECT_EQ(runPrintJobs(config, printer), 2);
  ASSERT_EQ(printer.calls.size(), 3u);
  EXPECT_EQ(printer.calls[0].path, complete("B&p&1&x.pdf"));
  EXPECT_EQ(printer.calls[1].path, complete("a&p&1&x.pdf"));
  EXPECT_NE(log().find("ERROR: "), std::string::npos);
  EXPECT_NE(log().find(": 印刷エラー: " + complete("c&broken&1&x.pdf") + "\n"), std::string::npos);
  EXPECT_TRUE(test::fileExists(complete("c&broken&1&x.pdf"))) << "a failed job stays";
}

TEST_F(JobRunner, PrinterTable) {
  config.printerTable = {{"hash1", "Office"}};
  job("a&hash1&1&x.pdf");
  job("b&hash2&1&x.pdf");

  runPrintJobs(config, printer);  // without the option the field is the name
  ASSERT_EQ(printer.calls.size(), 2u);
  EXPECT_EQ(printer.calls[0].printer, "hash1");
  EXPECT_EQ(printer.calls[1].printer, "hash2");
  EXPECT_EQ(log().find("対応するプリンタが見つかりません"), std::string::npos);

  printer.calls.clear();
  config.usePrinterHash = true;
  job("a&hash1&1&x.pdf");
  job("b&hash2&1&x.pdf");
  runPrintJobs(config, printer);
  ASSERT_EQ(printer.calls.size(), 2u);
  EXPECT_EQ(printer.calls[0].printer, "Office");
  EXPECT_EQ(printer.calls[1].printer, "hash2");
  EXPECT_NE(log().find("対応するプリンタが見つかりません: hash2\n"), std::string::npos);
}

TEST_F(JobRunner, FailedMoveIsSkippedForTheRun) {
  // A directory of the job's name in the complete folder makes the rename fail.
  job("a&p&1&x.pdf");
  job("b&p&1&x.pdf");
  ASSERT_TRUE(makeDirs(complete("a&p&1&x.pdf") + "/inside"));
  EXPECT_EQ(runPrintJobs(config, printer), 1);
  EXPECT_TRUE(test::fileExists(config.printFolder + "/a&p&1&x.pdf")) << "tried again next run";
  ASSERT_EQ(printer.calls.size(), 1u);
  EXPECT_EQ(printer.calls[0].path, complete("b&p&1&x.pdf"));
}

void setAge(const std::string& path, std::chrono::system_clock::time_point now,
            std::chrono::seconds age) {
  auto t = std::chrono::duration_cast<std::chrono::microseconds>((now - age).time_since_epoch());
  struct timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = static_cast<time_t>(t.count() / 1000000);
  tv[0].tv_usec = tv[1].tv_usec = static_cast<suseconds_t>(t.count() % 1000000);
  ASSERT_EQ(::lutimes(path.c_str(), tv), 0) << path;
}

TEST_F(JobRunner, Prune) {
  using std::chrono::minutes;
  // Whole microseconds, so that the file times hold the ages exactly.
  auto now =
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  auto file = [&](const std::string& name, minutes age) {
    writeFile(complete(name), "x");
    setAge(complete(name), now, age);
  };
  file("a&p&1&fresh.pdf", minutes(59));
  file("a&p&1&hour.pdf", minutes(60));
  file("a&p&1&old.pdf", minutes(61));
  file("report.pdf", minutes(0));
  file("a&p&1&x.PDF", minutes(0));
  file("a&p&1&notes.txt", minutes(0));
  ASSERT_TRUE(makeDirs(complete("empty")));
  ASSERT_TRUE(makeDirs(complete("full")));
  writeFile(complete("full") + "/inner", "x");

  pruneCompleteFolder(config.completeFolder, now);
  EXPECT_EQ(listDir(config.completeFolder),
            (std::vector<std::string>{"a&p&1&fresh.pdf", "a&p&1&hour.pdf", "full"}));
  std::string text = log();
  EXPECT_NE(text.find(": remove " + complete("full") + ": Directory not empty\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tandel::helper

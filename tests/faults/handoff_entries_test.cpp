// What another account can put into the hand-off folders (downloads,
// receipt, print, and so complete) and into the claim checker's folder,
// under the names the programs look for: links to files and folders
// outside, dangling links, FIFOs, sockets, unreadable files, and good files
// with awkward names. The real host and the real print helper (on a private
// scheduler) handle them: no hang, nothing outside read or written (an
// access spy on the outside folders), a log line naming each entry, and
// the good files still handled.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/hostile_entries.h"
#include "tests/support/print_server.h"

namespace tandel {
namespace {

using std::chrono::seconds;
using test::Hostile;
using test::listDir;
using test::readFileOr;
using test::TempDir;
using test::writeFile;

// No desktop at all: a save panel cannot be shown, whatever the test runs
// under.
const std::map<std::string, std::string> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// Entries that are not regular files, as planted.
const std::vector<Hostile> kNotRegular = {Hostile::kLinkToOutsideFile,
                                          Hostile::kLinkToOutsideFolder, Hostile::kDanglingLink,
                                          Hostile::kFifo, Hostile::kSocket};

// Good files whose names a careless program trips over: not UTF-8, a line
// break, the longest name a folder takes. `stem` and `tail` go around the
// awkward part.
std::vector<std::string> awkwardNames(const std::string& stem, const std::string& tail) {
  return {stem + "\xff\xfe" + tail, stem + "new\nline" + tail,
          stem + std::string(255 - stem.size() - tail.size(), 'n') + tail};
}

bool waitFor(const std::function<bool()>& done, seconds timeout = seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The entry's kind as lstat sees it, to show it was left as it was.
mode_t kindOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class HandoffEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareOutside(outside_.path());
    spy_ = std::make_unique<test::AccessSpy>(
        std::vector<std::string>{outside_.path(), outside_ / "dir"});
  }
  // Nothing outside was opened, read or written, and it is all as it was.
  void TearDown() override {
    EXPECT_EQ(spy_->seen(), std::vector<std::string>{});
    EXPECT_EQ(readFileOr(outside_ / "secret.txt"), "SECRET");
    EXPECT_EQ(listDir(outside_ / "dir"), std::vector<std::string>{"secret.xml"});
    EXPECT_EQ(listDir(outside_.path()), (std::vector<std::string>{"dir", "secret.txt"}));
  }

  std::string tmp(const std::string& sub) const {
    return home_ / ("Downloads/DaradoDovuvOzovuduruDod/" + sub);
  }
  void plant(Hostile kind, const std::string& path) { test::plant(kind, path, outside_.path()); }
  // Whether the error log holds the text (it is written by other threads).
  bool logged(const std::string& text, const std::string& log) {
    return test::waitForText(log, text, seconds(15));
  }

  TempDir home_;
  TempDir outside_;
  std::unique_ptr<test::AccessSpy> spy_;
};

// Claim files: a non-regular entry under a claim file's name is passed over
// with a line naming it; good files, awkward names included, reach the
// checker's folder; an unreadable one stays with the move error line.
TEST_F(HandoffEntries, ReceiptFolder) {
  const std::string receipt = tmp("receipt");
  const std::string checker = home_ / "checker";
  ASSERT_TRUE(makeDirs(receipt));
  ASSERT_TRUE(makeDirs(checker));
  std::map<std::string, mode_t> planted;
  for (size_t i = 0; i < kNotRegular.size(); ++i) {
    const std::string name = "h" + std::to_string(i) + "_x_y.UKE";
    plant(kNotRegular[i], receipt + "/" + name);
    planted[name] = kindOf(receipt + "/" + name);
  }
  const bool root = ::geteuid() == 0;
  if (root) {
    std::printf("skipped: an unreadable claim file, as root reads every file\n");
  } else {
    plant(Hostile::kUnreadable, receipt + "/u_x_y.UKE");
  }
  std::vector<std::string> good = awkwardNames("1_2_", ".UKE");
  good.push_back("9_9_9.UKE");
  for (const std::string& n : good) writeFile(receipt + "/" + n, "claim " + n);

  test::HostProcess host(home_.path(), kNoDisplay);
  host.send({{"command", "receipt"}, {"receipt_check_path", checker}});
  EXPECT_TRUE(waitFor([&] { return listDir(checker).size() == good.size(); }));
  for (const std::string& n : good) EXPECT_EQ(readFileOr(checker + "/" + n), "claim " + n);
  const std::string log = test::hostLog(home_.path());
  for (const auto& [name, kind] : planted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(logged("skip " + receipt + "/" + name + ": not a regular file", log));
    EXPECT_EQ(kindOf(receipt + "/" + name), kind) << "left as it was";
  }
  if (!root) {
    EXPECT_TRUE(
        logged("ファイル移動エラー: open " + receipt + "/u_x_y.UKE: Permission denied", log));
  }
  // The host answers on.
  host.send({{"command", "extension_version_check"}});
  std::optional<Message> reply = host.read(seconds(15));
  ASSERT_TRUE(reply);
  EXPECT_EQ(member(*reply, "version"), "1.0.8");
}

// The checker's folder: what stands there under a claim file's name is
// neither followed nor written into; the claim file stays, with the move
// error line naming the entry, and the other claim files go on.
TEST_F(HandoffEntries, ClaimCheckersFolder) {
  const std::string receipt = tmp("receipt");
  const std::string checker = home_ / "checker";
  ASSERT_TRUE(makeDirs(receipt));
  ASSERT_TRUE(makeDirs(checker));
  std::vector<Hostile> kinds = kNotRegular;
  kinds.push_back(Hostile::kHardLinkToOutsideFile);
  std::map<std::string, Hostile> planted;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string name = "d" + std::to_string(i) + "_x_y.UKE";
    writeFile(receipt + "/" + name, "claim " + name);
    plant(kinds[i], checker + "/" + name);
    planted[name] = kinds[i];
  }
  writeFile(receipt + "/z_x_y.UKE", "claim z");

  test::HostProcess host(home_.path(), kNoDisplay);
  host.send({{"command", "receipt"}, {"receipt_check_path", checker}});
  EXPECT_TRUE(waitFor([&] { return readFileOr(checker + "/z_x_y.UKE") == "claim z"; }));
  const std::string log = test::hostLog(home_.path());
  for (const auto& [name, kind] : planted) {
    SCOPED_TRACE(test::hostileName(kind));
    const std::string why =
        kind == Hostile::kHardLinkToOutsideFile ? ": has other hard links" : ": not a regular file";
    EXPECT_TRUE(logged("ファイル移動エラー: open " + checker + "/" + name + why, log));
    EXPECT_EQ(readFileOr(receipt + "/" + name), "claim " + name) << "the claim file stays";
  }
  host.send({{"command", "extension_version_check"}});
  std::optional<Message> reply = host.read(seconds(15));
  ASSERT_TRUE(reply);
  EXPECT_EQ(member(*reply, "version"), "1.0.8");
}

// Downloads: a non-regular entry under a download's name is never offered
// in a save panel; the pass goes on to the good download (which, without a
// display, ends at its panel and stays).
TEST_F(HandoffEntries, DownloadsFolder) {
  const std::string downloads = tmp("downloads");
  ASSERT_TRUE(makeDirs(downloads));
  std::map<std::string, mode_t> planted;
  for (size_t i = 0; i < kNotRegular.size(); ++i) {
    const std::string name = "0&p&1&h" + std::to_string(i) + ".pdf";
    plant(kNotRegular[i], downloads + "/" + name);
    planted[name] = kindOf(downloads + "/" + name);
  }
  writeFile(downloads + "/9&p&1&good.pdf", "%PDF-1.4 good");

  test::HostProcess host(home_.path(), kNoDisplay);
  host.send({{"command", "save"}});
  host.send({{"command", "extension_version_check"}});
  std::optional<Message> reply = host.read(seconds(20));
  ASSERT_TRUE(reply) << host.stderrText();
  EXPECT_EQ(member(*reply, "version"), "1.0.8");
  const std::string log = test::hostLog(home_.path());
  for (const auto& [name, kind] : planted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(logged("skip " + downloads + "/" + name + ": not a regular file", log));
    EXPECT_EQ(kindOf(downloads + "/" + name), kind) << "left as it was";
  }
  // The good download reached the panel: the one save error is its.
  const std::string text = readFileOr(log);
  size_t first = text.find("ファイル保存エラー: ");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("ファイル保存エラー: ", first + 1), std::string::npos);
  EXPECT_EQ(readFileOr(downloads + "/9&p&1&good.pdf"), "%PDF-1.4 good");
}

// The print folder: every entry with a job's name is moved into complete/
// (a rename, which follows nothing); only regular files go to the printer,
// the others get a line with the reason and the print error line. Good
// jobs, awkward names included, are printed, and the run ends.
TEST_F(HandoffEntries, PrintFolder) {
  test::PrintServer printers;
  printers.addQueue("Office", true);
  const std::string print = tmp("print"), complete = tmp("complete");
  ASSERT_TRUE(makeDirs(print));
  std::vector<std::string> hostile;
  for (size_t i = 0; i < kNotRegular.size(); ++i) {
    hostile.push_back("h" + std::to_string(i) + "&Office&1&x.pdf");
    plant(kNotRegular[i], print + "/" + hostile.back());
  }
  const bool root = ::geteuid() == 0;
  if (root) {
    std::printf("skipped: an unreadable job, as root reads every file\n");
  } else {
    plant(Hostile::kUnreadable, print + "/u&Office&1&x.pdf");
  }
  const std::string pdf = test::makePdf({{595, 842}});
  std::vector<std::string> good = awkwardNames("a&Office&1&", ".pdf");
  good.push_back("z&Office&1&good.pdf");
  for (const std::string& n : good) writeFile(print + "/" + n, pdf);

  std::map<std::string, std::string> env = printers.clientEnv();
  env["HOME"] = home_.path();
  env["XDG_CONFIG_HOME"] = home_ / ".config";
  {
    test::HostProcess run(home_.path(), env, test::binDir() + "/TandelCloudExtensionPrintHelper");
    test::ExitStatus st = run.wait(seconds(60));
    ASSERT_TRUE(st.exited) << "the helper did not end";
    EXPECT_EQ(st.code, 0);
  }
  std::vector<test::CapturedJob> jobs = printers.waitUntilIdle();
  EXPECT_EQ(jobs.size(), good.size());
  for (const test::CapturedJob& j : jobs) {
    EXPECT_EQ(j.document, pdf);
    EXPECT_EQ(j.queue, "Office");
  }
  const std::string log = home_ / ".TandelCloudExtension/TandelCloudExtensionPrintHelper.log";
  const std::string text = readFileOr(log);
  for (const std::string& n : hostile) {
    SCOPED_TRACE(n);
    const std::string path = complete + "/" + n;
    const size_t why = text.find("open " + path + ": not a regular file");
    EXPECT_NE(why, std::string::npos);
    EXPECT_NE(text.find("印刷エラー: " + path, why), std::string::npos);
  }
  if (!root) {
    EXPECT_NE(text.find("open " + complete + "/u&Office&1&x.pdf: Permission denied"),
              std::string::npos);
  }
  EXPECT_NE(text.find(std::to_string(good.size()) + "ファイル 印刷完了"), std::string::npos);
  EXPECT_EQ(listDir(print), std::vector<std::string>{}) << "every job left the print folder";
}

}  // namespace
}  // namespace tandel

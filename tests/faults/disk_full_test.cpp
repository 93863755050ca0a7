// A full disk under HOME and the shared folder (a small tmpfs the test
// mounts): settings writes, claim-file moves, the helper's job moves, the
// bridge's CSV and request files and log rotation never leave a cut or
// empty file where a good one was, and each failure is reported the way the
// code reports it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/message.h"
#include "common/paths.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

namespace tandel {
namespace {

using test::listDir;
using test::readFileOr;
using test::writeFile;

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    char tmpl[] = "/tmp/tandel-full-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    if (::mount("tandel-full", home_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=16m,mode=0755") != 0) {
      const int err = errno;
      ::rmdir(home_.c_str());
      home_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(err);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(::umount2(home_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
    if (!home_.empty()) ::rmdir(home_.c_str());
  }

  std::string at(const std::string& rel) const { return home_ + "/" + rel; }
  std::string tmp(const std::string& sub) const {
    return at("Downloads/DaradoDovuvOzovuduruDod/" + sub);
  }
  std::map<std::string, std::string> env() const {
    return {{"CUPS_SERVER", "/nonexistent/tandel-no-scheduler.sock"}};
  }

  // Takes every free byte but `leave` (rounded to pages by tmpfs).
  void fill(off_t leave) {
    const std::string filler = at(".filler");
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(1 << 16, 'f');
    off_t size = 0;
    while (true) {
      ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      size += n;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, size > leave ? size - leave : 0), 0);
    ::close(fd);
  }
  // Room kept for the host's log in its file, so that failures can still be
  // logged once the disk is full.
  void reserveLog() {
    ASSERT_TRUE(makeDirs(at(".TandelCloudExtension")));
    int fd = ::open(test::hostLog(home_).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 256 << 10), 0) << std::strerror(errno);
    ::close(fd);
  }
  void unfill() { ::unlink(at(".filler").c_str()); }

  // Sends the message and waits until the host has handled it: the reader
  // handles one message after the other, so the probe's reply comes after.
  void handled(test::HostProcess& host, const Message& m) {
    host.send(m);
    host.send({{"command", "extension_version_check"}, {"tabId", "probe"}});
    while (std::optional<Message> r = host.read()) {
      if (member(*r, "tabId") == "probe" && member(*r, "command") == "extension_version_check") {
        return;
      }
    }
    ADD_FAILURE() << "the host did not answer the probe";
  }

  // Names left in a folder other than the expected ones (temporaries, cut
  // copies).
  static std::vector<std::string> extra(const std::string& folder,
                                        const std::vector<std::string>& expected) {
    std::vector<std::string> out;
    for (const std::string& n : listDir(folder)) {
      if (std::find(expected.begin(), expected.end(), n) == expected.end()) out.push_back(n);
    }
    return out;
  }

  std::string home_;
  bool mounted_ = false;
};

Message saveOption(const std::string& value) {
  return {{"command", "save_option"},
          {"printers", R"([{"id":"k","assigned":")" + value + R"("}])"}};
}

// The settings file is replaced in one step: a write that cannot finish
// leaves the old file whole, and is not reported (as any failed write).
TEST_F(DiskFull, ASettingsWriteKeepsTheOldFile) {
  const std::string folder = at(".TandelCloudExtension");
  const std::string ini = folder + "/TandelCloudExtension.ini";
  test::HostProcess host(home_, env());
  handled(host, saveOption("Office"));
  const std::string good = readFileOr(ini);
  ASSERT_NE(good.find("k=Office"), std::string::npos) << good;

  fill(8 << 10);
  const std::string big(256 << 10, 'v');
  handled(host, saveOption(big));
  EXPECT_EQ(readFileOr(ini), good);
  // No temporary copy is left beside it.
  for (const std::string& n : listDir(folder)) {
    EXPECT_NE(n.rfind(".TandelCloudExtension.ini.", 0), 0u) << "left behind: " << n;
  }

  unfill();
  handled(host, saveOption(big));
  EXPECT_NE(readFileOr(ini).find("k=" + big), std::string::npos);
}

// A claim file that does not fit stays in the receipt folder, and the copy
// of that name the checker already had is not replaced by a cut one.
TEST_F(DiskFull, AClaimFileMoveKeepsTheCheckersCopyAndTheClaim) {
  const std::string receipt = tmp("receipt"), checker = at("checker");
  ASSERT_TRUE(makeDirs(receipt));
  ASSERT_TRUE(makeDirs(checker));
  writeFile(checker + "/1_2_3.UKE", "the checker's copy");
  const std::string replacing(512 << 10, 'r'), fresh(512 << 10, 'n');
  writeFile(receipt + "/1_2_3.UKE", replacing);
  writeFile(receipt + "/4_5_6.UKE", fresh);
  reserveLog();
  test::HostProcess host(home_, env());
  const Message receiptCommand{{"command", "receipt"}, {"receipt_check_path", checker}};

  fill(0);
  host.send(receiptCommand);
  ASSERT_TRUE(test::waitForText(test::hostLog(home_), "4_5_6.UKE", std::chrono::seconds(10)))
      << readFileOr(test::hostLog(home_));
  EXPECT_NE(readFileOr(test::hostLog(home_)).find("ファイル移動エラー: "), std::string::npos);
  const std::string kept = readFileOr(checker + "/1_2_3.UKE");
  EXPECT_TRUE(kept == "the checker's copy") << kept.size() << " bytes: " << kept.substr(0, 40);
  // A claim new to the checker is left as far as it was copied (the copy
  // routine's rule for a new target); no temporary copy is left.
  EXPECT_EQ(extra(checker, {"1_2_3.UKE", "4_5_6.UKE"}), std::vector<std::string>{});
  EXPECT_TRUE(readFileOr(receipt + "/1_2_3.UKE") == replacing);
  EXPECT_TRUE(readFileOr(receipt + "/4_5_6.UKE") == fresh);

  // With room again the next run moves both.
  unfill();
  host.send(receiptCommand);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!listDir(receipt).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(listDir(receipt), std::vector<std::string>{});
  EXPECT_TRUE(readFileOr(checker + "/1_2_3.UKE") == replacing);
  EXPECT_TRUE(readFileOr(checker + "/4_5_6.UKE") == fresh);
  EXPECT_EQ(extra(checker, {"1_2_3.UKE", "4_5_6.UKE"}), std::vector<std::string>{});
}

// The helper renames jobs within one file system: a full disk does not cut
// them; printing fails (no scheduler here) and the jobs wait in complete/.
TEST_F(DiskFull, TheHelperMovesJobsWhole) {
  const std::string print = tmp("print"), complete = tmp("complete");
  ASSERT_TRUE(makeDirs(print));
  ASSERT_TRUE(makeDirs(at(".TandelCloudExtension")));
  const std::string pdf = test::makePdf({{595, 842}});
  const std::vector<std::string> jobs = {"a&Office&1&x.pdf", "b&Office&2&x.pdf"};
  for (const std::string& j : jobs) writeFile(print + "/" + j, pdf);
  fill(0);
  auto e = env();
  e["HOME"] = home_;
  EXPECT_EQ(test::runProgram({test::binDir() + "/TandelCloudExtensionPrintHelper"}, e), 0);
  EXPECT_EQ(listDir(print), std::vector<std::string>{});
  EXPECT_EQ(listDir(complete), jobs);
  for (const std::string& j : jobs) EXPECT_TRUE(readFileOr(complete + "/" + j) == pdf) << j;
  unfill();
}

// A bridge request whose CSV or request file does not fit is answered with
// the bridge's error reply, and the module finds no cut file to take.
TEST_F(DiskFull, BridgeFilesThatDoNotFitAreAnsweredWithAnError) {
  struct Case {
    const char* name;
    Message extra;
    const char* content;  // the error reply's text
    // Files in csv/ and req/ afterwards: size and first bytes.
    std::map<std::string, std::string> left;
  };
  const std::string big(512 << 10, 'c');
  const std::vector<Case> cases = {
      {"CSV data",
       {{"fileContent", big}},
       "電処モジュール用のCSVデータファイルを保存できませんでした",
       {}},
      {"request file",
       {{"fileContent", "a,b"}, {"note", big}},
       "電処モジュールへのコマンドを保存できませんでした",
       {{"csv/s7_k_regist_patient.csv", "3 bytes: a,b"}}},
  };
  const std::string shared = at("VadideRededUdoviroraDivode");
  test::HostProcess host(home_, env());
  host.send({{"command", "sw_port_init"},
             {"tabId", "7"},
             {"sessionId", "s7"},
             {"densho_enabled", "true"},
             {"densho_dir_path", shared},
             {"check_save_file", "false"}});
  handled(host, {{"command", "dir_exists"}, {"tabId", "7"}, {"value", shared}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unfill();
    fill(16 << 10);
    Message m{{"command", "densho"},
              {"tabId", "7"},
              {"sessionId", "s7"},
              {"appKey", "k"},
              {"request", "regist_patient"}};
    for (const auto& [k, v] : c.extra) m[k] = v;
    host.send(m);
    std::optional<Message> reply;
    while ((reply = host.read())) {
      if (member(*reply, "command") == "densho_error") break;
    }
    ASSERT_TRUE(reply) << "no error reply";
    EXPECT_EQ(member(*reply, "content"), c.content);
    EXPECT_EQ(member(*reply, "request"), "regist_patient");
    // What the failed request left for the module: files written whole
    // before the failure stay (the bridge's rule), the one that did not fit
    // is not there at all, cut or empty, and no temporary is left beside.
    std::map<std::string, std::string> left;
    for (const char* sub : {"csv", "req"}) {
      for (const std::string& n : listDir(shared + "/" + sub)) {
        const std::string content = readFileOr(shared + "/" + sub + "/" + n);
        left[std::string(sub) + "/" + n] =
            std::to_string(content.size()) + " bytes: " + content.substr(0, 16);
      }
    }
    EXPECT_EQ(left, c.left);
  }
  unfill();
}

// The log that reaches its limit is moved aside whole before the new one
// starts, also when the new one cannot take a byte.
TEST_F(DiskFull, LogRotationKeepsTheOldLogWhole) {
  const std::string folder = at(".TandelCloudExtension");
  ASSERT_TRUE(makeDirs(folder));
  std::string old;
  while (old.size() < 10u * 1024 * 1024 - 100) old += std::string(99, 'l') + "\n";
  old += "the last line of the old log\n";
  writeFile(test::hostLog(home_), old);
  fill(0);
  {
    test::HostProcess host(home_, env());
    handled(host, {{"command", "no_such_command"}});
  }
  std::vector<std::string> backups;
  for (const std::string& n : listDir(folder)) {
    if (n.rfind("TandelCloudExtension-", 0) == 0 && n.ends_with(".log")) backups.push_back(n);
  }
  ASSERT_EQ(backups.size(), 1u) << ::testing::PrintToString(listDir(folder));
  EXPECT_TRUE(readFileOr(folder + "/" + backups[0]) == old) << "the old log was cut";
  unfill();
}

}  // namespace
}  // namespace tandel

// The real host with a temporary HOME: claim files moved on `receipt` and
// `sw_port_init`, and a `save` without any display that keeps the download.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "common/paths.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

using test::fileExists;
using test::HostProcess;
using test::listDir;
using test::readFileOr;
using test::TempDir;
using test::writeFile;
using Lines = std::vector<std::string>;

bool waitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// No desktop at all, whatever the test runs under.
const std::map<std::string, std::string> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

TEST(HostHandoff, ClaimFilesMoveIntoTheCheckersFolderOnReceiptAndSwPortInit) {
  struct Case {
    const char* what;
    Message message;
  };
  const Case cases[] = {
      {"receipt", {{"command", "receipt"}}},
      {"sw_port_init",
       {{"command", "sw_port_init"}, {"receipt_check_enabled", "true"}, {"tabId", "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const std::string receipt = home / "Downloads/DaradoDovuvOzovuduruDod/receipt";
    const std::string checker = home / "checker";
    ASSERT_TRUE(makeDirs(receipt).ok());
    ASSERT_TRUE(makeDirs(checker).ok());
    writeFile(receipt + "/1_2_3.UKE", "claim one");
    writeFile(receipt + "/4_5_6.uke", "claim two");
    writeFile(receipt + "/7_8.UKE", "not a claim file");

    HostProcess host(home.path(), kNoDisplay);
    Message m = c.message;
    m["receipt_check_path"] = checker;
    host.send(m);
    if (m["command"] == "sw_port_init") {
      std::optional<Message> reply = host.read();
      ASSERT_TRUE(reply);
      EXPECT_EQ(member(*reply, "os"), "darwin");
    }
    EXPECT_TRUE(waitFor([&] { return listDir(checker).size() == 2; }));
    EXPECT_TRUE(waitFor([&] { return listDir(receipt) == Lines{"7_8.UKE"}; }));
    EXPECT_EQ(readFileOr(checker + "/1_2_3.UKE"), "claim one");
    EXPECT_EQ(readFileOr(checker + "/4_5_6.uke"), "claim two");
    host.closeInput();
    test::ExitStatus st = host.wait();
    EXPECT_TRUE(st.exited && st.code == 0);
  }
}

TEST(HostHandoff, ASaveWithoutADisplayKeepsTheDownloadAndTheHostAnswersOn) {
  TempDir home;
  const std::string downloads = home / "Downloads/DaradoDovuvOzovuduruDod/downloads";
  ASSERT_TRUE(makeDirs(downloads).ok());
  writeFile(downloads + "/1&p&1&紹介状.pdf", "%PDF-1.4 letter");

  HostProcess host(home.path(), kNoDisplay);
  host.send({{"command", "save"}});
  host.send({{"command", "extension_version_check"}});
  std::optional<Message> reply = host.read();
  ASSERT_TRUE(reply) << host.stderrText();
  EXPECT_EQ(member(*reply, "version"), "1.0.8");
  EXPECT_EQ(readFileOr(downloads + "/1&p&1&紹介状.pdf"), "%PDF-1.4 letter");
  EXPECT_NE(readFileOr(test::hostLog(home.path())).find("ファイル保存エラー: "), std::string::npos);
  host.closeInput();
  test::ExitStatus st = host.wait();
  EXPECT_TRUE(st.exited && st.code == 0);
}

}  // namespace
}  // namespace tandel

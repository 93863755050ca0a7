// The host's print launch: where it looks for the helper, how it starts it,
// and that finished helpers do not linger.
#include "host/handoff/print_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/host_process.h"
#include "tests/support/process_inspect.h"

namespace tandel {
namespace {

using test::readFileOr;
using test::TempDir;
using test::writeFile;

TEST(PrintLaunch, ExecutablePath) {
  Result<std::string> cwd = std::string("/start");
  Result<std::string> noCwd = Error{"getwd: No such file or directory"};
  struct Case {
    std::string exe;
    const Result<std::string>* cwd;
    std::string want;  // "!" + error text for a failure
  };
  std::vector<Case> cases = {
      {"/opt/app/TandelCloudExtension", &cwd, "/opt/app/TandelCloudExtension"},
      {"/opt/app/TandelCloudExtension", &noCwd, "/opt/app/TandelCloudExtension"},
      {"./TandelCloudExtension", &cwd, "/start/TandelCloudExtension"},
      {"bin/TandelCloudExtension", &cwd, "/start/bin/TandelCloudExtension"},
      {"./", &cwd, "/start/./"},
      {"./TandelCloudExtension", &noCwd, "!getwd: No such file or directory"},
      {"", &cwd, "!cannot find executable path"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = absoluteExecutablePath(c.exe, *c.cwd);
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(got.ok()) << c.exe;
      EXPECT_EQ(got.error().text, c.want.substr(1)) << c.exe;
    } else {
      ASSERT_TRUE(got.ok()) << c.exe;
      EXPECT_EQ(*got, c.want) << c.exe;
    }
  }
}

TEST(PrintLaunch, PrinterListJson) {
  EXPECT_EQ(printerListJson({}), "[]");
  EXPECT_EQ(printerListJson({"Office", "Home_2"}), "[\"Office\",\"Home_2\"]");
  EXPECT_EQ(printerListJson({"受付\"A\""}), "[\"受付\\\"A\\\"\"]");
}

// The host copied into a folder of its own, beside a stand-in helper that
// records its arguments, one file per start.
class HostBesideHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "app");
    std::filesystem::copy_file(test::binDir() + "/TandelCloudExtension",
                               dir / "app/TandelCloudExtension");
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "starts");
  }
  void standInHelper() {
    std::string script = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " + dir / "starts" +
                         "/.$$ && mv " + dir / "starts" + "/.$$ " + dir / "starts" + "/$$\n";
    writeFile(dir / "app/TandelCloudExtensionPrintHelper", script);
    ::chmod((dir / "app/TandelCloudExtensionPrintHelper").c_str(), 0755);
  }
  std::vector<std::string> starts(size_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> out;
    while (std::chrono::steady_clock::now() < deadline) {
      out.clear();
      for (const std::string& name : test::listDir(dir / "starts")) {
        if (name[0] != '.') out.push_back(readFileOr(dir / "starts/" + name));
      }
      if (out.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Whether the process has ended and been collected within a generous
  // time.
  static bool reaped(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!test::processGone(pid)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  TempDir dir;
};

TEST_F(HostBesideHelper, StartsTheHelperBesideItselfWithTheOption) {
  standInHelper();
  test::HostProcess host(dir / "home", {}, dir / "app/TandelCloudExtension");
  host.send(Message{{"command", "print"}, {"use_printer_hash", "true"}});
  host.send(Message{{"command", "print"}, {"use_printer_hash", "True"}});
  host.send(Message{{"command", "print"}});
  host.send(Message{
      {"command", "sw_port_init"}, {"use_printer_hash", "true"}, {"check_save_file", "false"}});
  ASSERT_TRUE(host.read()) << "the sw_port_init reply";
  EXPECT_EQ(starts(4), (std::vector<std::string>{"0|", "0|", "1|--use-printer-hash|",
                                                 "1|--use-printer-hash|"}));
  // Each stand-in named its record by its pid. Once it has exited, only the
  // host's reaping makes it gone: a zombie is still there.
  for (const std::string& name : test::listDir(dir / "starts")) {
    if (name[0] == '.') continue;
    EXPECT_TRUE(reaped(std::stoi(name))) << "helper " << name << " left as a zombie";
  }
  EXPECT_EQ(test::uncollectedChildren(host.pid()), 0);
  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);
}

// The helper the real host starts holds the standard descriptors only:
// nothing the host had open (log, settings, watches) reaches it.
TEST_F(HostBesideHelper, TheHelperGetsOnlyTheStandardDescriptors) {
  std::filesystem::copy_file(test::binDir() + "/tandel_fd_lister",
                             dir / "app/TandelCloudExtensionPrintHelper");
  const std::string list = dir / "fds";
  test::HostProcess host(dir / "home", {{"TANDEL_FD_LIST", list}},
                         dir / "app/TandelCloudExtension");
  // A settings write and a printer-list look-up first, so that whatever they
  // open has been opened once.
  host.send(Message{{"command", "save_option"}, {"printers", R"([{"id":"a","assigned":"b"}])"}});
  host.send(Message{{"command", "print"}});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!test::fileExists(list) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(readFileOr(list, "<no list>"), "0 1 2\n");
  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);
}

TEST_F(HostBesideHelper, AMissingHelperIsOneErrorLinePerCommand) {
  test::HostProcess host(dir / "home", {}, dir / "app/TandelCloudExtension");
  host.send(Message{{"command", "print"}});
  host.send(Message{{"command", "print"}, {"use_printer_hash", "true"}});
  host.send(Message{{"command", "extension_version_check"}});
  std::optional<Message> reply = host.read();
  ASSERT_TRUE(reply) << "later commands still work";
  EXPECT_EQ((*reply)["version"], "1.0.8");
  std::string log = readFileOr(test::hostLog(dir / "home"));
  size_t n = 0;
  for (size_t at = log.find("プリントヘルパーエラー: "); at != std::string::npos;
       at = log.find("プリントヘルパーエラー: ", at + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 2u) << log;
  EXPECT_NE(log.find((dir / "app/TandelCloudExtensionPrintHelper")), std::string::npos) << log;
}

}  // namespace
}  // namespace tandel

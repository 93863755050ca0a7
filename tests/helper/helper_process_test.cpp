// The real helper with a temporary HOME and no reachable print scheduler:
// options, logs, the single-instance lock, many instances at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "common/file_lock.h"
#include "common/paths.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

namespace tandel {
namespace {

using test::listDir;
using test::readFileOr;
using test::TempDir;
using test::writeFile;

class HelperProcess : public ::testing::Test {
 protected:
  std::string helper() const { return test::binDir() + "/TandelCloudExtensionPrintHelper"; }
  std::string settings() const { return dir / ".TandelCloudExtension"; }
  std::string log() const {
    return readFileOr(settings() + "/TandelCloudExtensionPrintHelper.log");
  }
  std::string tmp(const std::string& sub) const {
    return dir / ("Downloads/DaradoDovuvOzovuduruDod/" + sub);
  }
  void job(const std::string& name) {
    ASSERT_TRUE(makeDirs(tmp("print")));
    writeFile(tmp("print") + "/" + name, "%PDF-1.4\n");
  }
  int run(const std::vector<std::string>& args = {}, std::string* output = nullptr) {
    std::vector<std::string> argv = {helper()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, env(), output);
  }
  std::map<std::string, std::string> env() const {
    // No scheduler answers on this socket.
    return {{"HOME", dir.path()}, {"CUPS_SERVER", dir / "no-printers.sock"}};
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  TempDir dir;
};

TEST_F(HelperProcess, FirstRunCreatesItsFilesAndLogsAnEmptyPass) {
  EXPECT_EQ(run(), 0);
  struct stat st {};
  ASSERT_EQ(::stat((settings() + "/TandelCloudExtensionPrintHelper.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(test::fileExists(settings() + "/TandelCloudExtension.ini"));
  EXPECT_TRUE(dirExists(tmp("print")));
  EXPECT_TRUE(dirExists(tmp("complete")));
  std::string text = log();
  EXPECT_NE(text.find("印刷開始: " + tmp("print") + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("印刷対象ファイルなし\n"), std::string::npos) << text;
}

TEST_F(HelperProcess, CommandLineEnds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage;
  };
  std::vector<Case> cases = {
      {{"-bogus"}, 2, true},
      {{"-use-printer-hash=perhaps"}, 2, true},
      {{"-h"}, 0, true},
      {{"--use-printer-hash", "ignored", "-bogus"}, 0, false},
      {{"-use-printer-hash=false"}, 0, false},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.args, &out), c.status) << c.args[0];
    EXPECT_EQ(out.find("use printer hash name?") != std::string::npos, c.usage) << c.args[0];
  }
}

TEST_F(HelperProcess, SettingsChooseTheDownloadFolder) {
  std::string elsewhere = dir / "elsewhere";
  ASSERT_TRUE(makeDirs(elsewhere));
  ASSERT_TRUE(makeDirs(settings()));
  writeFile(settings() + "/TandelCloudExtension.ini",
            "[Download]\nBase=" + dir.path() + "\nLocation=%(Base)s/elsewhere\n");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(dirExists(elsewhere + "/DaradoDovuvOzovuduruDod/print"));
  EXPECT_FALSE(dirExists(tmp("print")));

  writeFile(settings() + "/TandelCloudExtension.ini", "[Download]\nLocation=" + dir / "missing\n");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(dirExists(tmp("print")));
  EXPECT_EQ(log().find("INIファイル"), std::string::npos);

  writeFile(settings() + "/TandelCloudExtension.ini", "[Download\nLocation=x\n");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log().find("ERROR: "), std::string::npos);
  EXPECT_NE(log().find("INIファイルのロードに失敗しました: "), std::string::npos);
}

TEST_F(HelperProcess, ASecondInstanceWhileTheLockIsHeldDoesNothing) {
  ASSERT_TRUE(makeDirs(settings()));
  Result<std::optional<FileLock>> held =
      FileLock::tryLockExclusive(settings() + "/TandelCloudExtensionPrintHelper.lock");
  ASSERT_TRUE(held && held->has_value());
  job("a&Office&1&x.pdf");
  std::string out;
  EXPECT_EQ(run({}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(log(), "");
  EXPECT_EQ(listDir(tmp("print")), std::vector<std::string>{"a&Office&1&x.pdf"});
}

TEST_F(HelperProcess, ALockErrorIsLoggedAndEndsTheRun) {
  ASSERT_TRUE(makeDirs(settings()));
  // A lock file that cannot be created: its path leads into a missing folder.
  ASSERT_EQ(::symlink((dir / "missing/lock").c_str(),
                      (settings() + "/TandelCloudExtensionPrintHelper.lock").c_str()),
            0);
  job("a&Office&1&x.pdf");
  EXPECT_EQ(run(), 0);
  std::string text = log();
  EXPECT_NE(text.find("ERROR: "), std::string::npos);
  EXPECT_NE(text.find("ロックファイルエラー: open "), std::string::npos) << text;
  EXPECT_EQ(text.find("印刷開始"), std::string::npos);
  EXPECT_EQ(listDir(tmp("print")), std::vector<std::string>{"a&Office&1&x.pdf"});
}

TEST_F(HelperProcess, WithoutALogFileTraceGoesToStandardOutput) {
  ASSERT_TRUE(makeDirs(settings() + "/TandelCloudExtensionPrintHelper.log"));  // a folder
  std::string out;
  EXPECT_EQ(run({}, &out), 0);
  EXPECT_NE(out.find("TRACE: "), std::string::npos) << out;
  EXPECT_NE(out.find("印刷開始: " + tmp("print")), std::string::npos) << out;
}

TEST_F(HelperProcess, TwentyInstancesAtOnceTakeEachJobOnce) {
  // Without a scheduler every job fails to print: its one error line shows
  // that exactly one instance took it.
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("j" + std::to_string(100 + i) + "&Office&1&x.pdf");
    job(names.back());
  }
  std::vector<std::thread> runs;
  std::vector<int> status(20, -1);
  for (int i = 0; i < 20; ++i) {
    runs.emplace_back([this, &status, i] { status[static_cast<size_t>(i)] = run(); });
  }
  for (auto& t : runs) t.join();
  for (int s : status) EXPECT_EQ(s, 0);

  std::string text = log();
  for (const std::string& n : names) {
    EXPECT_EQ(count(text, "印刷エラー: " + tmp("complete") + "/" + n + "\n"), 1u) << n;
  }
  EXPECT_TRUE(listDir(tmp("print")).empty());
}

}  // namespace
}  // namespace tandel

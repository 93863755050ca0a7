// How the host ends: every exit status, the crash handler and the log fallback.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

using namespace std::chrono_literals;
using test::frame;
using test::HostProcess;
using test::readFileOr;
using test::TempDir;

TEST(HostExit, EndOfInputAnywhereEndsWithStatusZero) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string out;  // what the host writes before it ends
  } cases[] = {
      {"between frames", "", ""},
      {"inside the prefix", std::string("\x05\x00", 2), ""},
      {"inside the body: the part is dispatched",
       frame(R"({"command":"extension_version_check"})").substr(0, 20), ""},
      {"after a whole frame", frame(R"({"command":"extension_version_check"})"),
       frame(R"({"build":"1","command":"extension_version_check","version":"1.0.8"})")},
  };
  for (const auto& c : cases) {
    TempDir home;
    HostProcess host(home.path());
    host.writeRaw(c.bytes);
    host.closeInput();
    EXPECT_EQ(host.readToEnd(), c.out) << c.name;
    test::ExitStatus st = host.wait();
    EXPECT_TRUE(st.exited) << c.name;
    EXPECT_EQ(st.code, 0) << c.name;
  }
}

TEST(HostExit, AFailedBodyReadEndsWithStatusOneAndLogsTheFailure) {
  TempDir home;
  // stdin and stdout on one end of a socket pair: closing the other end while
  // a reply waits unread in it resets the connection under the host's read.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(sv[0], 0);
    ::dup2(sv[0], 1);
    ::close(sv[1]);
    ::setenv("HOME", home.path().c_str(), 1);
    std::string exe = test::binDir() + "/TandelCloudExtension";
    ::execl(exe.c_str(), exe.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(sv[0]);
  std::string f = frame(R"({"command":"extension_version_check"})");
  ASSERT_EQ(::write(sv[1], f.data(), f.size()), static_cast<ssize_t>(f.size()));
  std::string partial = frame(std::string(1000, ' ')).substr(0, 500);
  ASSERT_EQ(::write(sv[1], partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
  // Once the reply waits unread in sv[1], closing it resets the connection.
  pollfd replied{sv[1], POLLIN, 0};
  ASSERT_EQ(::poll(&replied, 1, 20000), 1) << "no reply";
  ::close(sv[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(readFileOr(test::hostLog(home.path())).find("Connection reset by peer"),
            std::string::npos);
}

TEST(HostExit, ACrashIsLoggedWithItsFramesAndEndsWithStatusZero) {
  TempDir home;
  HostProcess host(home.path());
  host.expectCrash();
  host.send({{"command", "extension_version_check"}});
  ASSERT_TRUE(host.read());
  ::kill(host.pid(), SIGSEGV);
  test::ExitStatus st = host.wait();
  EXPECT_TRUE(st.exited);
  EXPECT_EQ(st.code, 0);
  std::string log = readFileOr(test::hostLog(home.path()));
  EXPECT_NE(log.find("エラーが発生したため終了しました: signal: Segmentation fault"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" 0: /"), std::string::npos) << log;  // frame 0 with its full path
  EXPECT_NE(log.find("crash.cpp:"), std::string::npos) << log;
}

TEST(HostExit, WithoutALogFileBothLogsGoToStandardErrorNeverToTheChannel) {
  TempDir home;
  std::string dir = home / ".TandelCloudExtension";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir + "/TandelCloudExtension.log").c_str(), 0755), 0);  // cannot be opened
  HostProcess host(home.path());
  host.send({{"command", "unknown_here"}});
  host.send({{"command", "extension_version_check"}});
  EXPECT_EQ(host.readBody(),
            R"({"build":"1","command":"extension_version_check","version":"1.0.8"})");
  host.closeInput();
  EXPECT_EQ(host.readToEnd(), "");
  EXPECT_EQ(host.wait().code, 0);
  std::string err = host.stderrText();
  EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
  EXPECT_NE(err.find("Unable to create and/or open log file. Will log to Stdout and Stderr. "
                     "Error: "),
            std::string::npos)
      << err;
  EXPECT_LT(err.find("Unable to create"), err.find('\n'));  // the first line
  EXPECT_NE(err.find("TRACE: "), std::string::npos);
  EXPECT_NE(err.find(": unknown_here\n"), std::string::npos);
}

TEST(HostExit, AFullLogFileIsRotatedBeforeTheNextLine) {
  TempDir home;
  std::string dir = home / ".TandelCloudExtension";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  std::string log = dir + "/TandelCloudExtension.log";
  test::writeFile(log, std::string(10 * 1024 * 1024 - 10, 'x'));
  for (const char* old :
       {"2020-01-01T00-00-00.000", "2021-01-01T00-00-00.000", "2022-01-01T00-00-00.000"}) {
    test::writeFile(dir + "/TandelCloudExtension-" + old + ".log", "old");
  }
  HostProcess host(home.path());
  host.send({{"command", "a_line_for_the_trace_log"}});
  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);
  std::vector<std::string> names = test::listDir(dir);
  // The oldest backup is gone; the full file became a backup named with the time.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "TandelCloudExtension-2021-01-01T00-00-00.000.log");
  EXPECT_EQ(names[1], "TandelCloudExtension-2022-01-01T00-00-00.000.log");
  EXPECT_EQ(names[2].substr(0, 21), "TandelCloudExtension-");
  EXPECT_EQ(names[2].size(),
            std::string("TandelCloudExtension-2026-12-16T23-11-58.123.log").size());
  EXPECT_EQ(names[3], "TandelCloudExtension.ini");
  EXPECT_EQ(names[4], "TandelCloudExtension.log");
  EXPECT_NE(readFileOr(log).find("a_line_for_the_trace_log"), std::string::npos);
  EXPECT_EQ(readFileOr(dir + "/" + names[2]).size(), 10u * 1024 * 1024 - 10);
}

}  // namespace
}  // namespace tandel

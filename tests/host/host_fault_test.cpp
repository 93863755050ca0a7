// Faults set off on purpose in a test build of the host: the crash path
// must log and end even when the log's lock is held or the stack is gone,
// and the sanitizer stages must see memory faults and leaks.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

using test::HostProcess;
using test::TempDir;

std::string faultHost() {
  return test::binDir() + "/TandelCloudExtensionFaultProbe";
}

TEST(HostFaults, AFatalSignalIsLoggedWithItsFramesWhateverHoldsTheLogOrTheStack) {
  struct Case {
    const char* command;
    const char* why;
  } cases[] = {
      {"test_segv_log_locked", "another thread holds the log writer's lock for good"},
      {"test_stack_overflow", "a runaway recursion leaves no stack to run on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir home;
    HostProcess host(home.path(), {}, faultHost());
    host.expectCrash();
    host.send({{"command", "extension_version_check"}});
    ASSERT_TRUE(host.read());  // the log file is open and written
    host.send({{"command", c.command}});
    // A handler that waited for the lock, or had no stack, would hang or die
    // by the signal instead.
    test::ExitStatus st = host.wait(std::chrono::seconds(10));
    ASSERT_TRUE(st.exited) << "signal " << st.signal;
    EXPECT_EQ(st.code, 0);
    std::string log = test::readFileOr(test::hostLog(home.path()));
    EXPECT_NE(log.find("エラーが発生したため終了しました: signal: Segmentation fault\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" 0: /"), std::string::npos) << log;
    EXPECT_NE(log.find("fault_host_main.cpp:"), std::string::npos) << log;
    // Every crash line has the form of the other error lines, location included.
    size_t first = log.find("エラーが発生した");
    size_t lineStart = log.rfind('\n', first);
    std::string head = log.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                  first - (lineStart == std::string::npos ? 0 : lineStart + 1));
    EXPECT_EQ(head.rfind("ERROR: ", 0), 0u) << head;
    EXPECT_NE(head.find(" log.cpp:"), std::string::npos) << head;
  }
}

TEST(HostFaults, TheAddressSanitizerStageCatchesMemoryFaultsAndLeaksInTheHost) {
  if (std::string(TANDEL_SANITIZE).find("address") == std::string::npos) {
    GTEST_SKIP() << "needs the ASan build";
  }
  struct Case {
    const char* command;
    const char* report;
  } cases[] = {
      {"test_heap_overflow", "heap-buffer-overflow"},
      {"test_leak", "detected memory leaks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir home;
    HostProcess host(home.path(), {}, faultHost());
    host.expectSanitizerReport();
    host.send({{"command", c.command}});
    host.closeInput();  // a leak shows at the end
    test::ExitStatus st = host.wait(std::chrono::seconds(30));
    ASSERT_TRUE(st.exited || st.signal != 0) << "the host did not end";
    EXPECT_FALSE(st.exited && st.code == 0) << "a sanitizer report must fail the run";
    std::string reports = host.sanitizerReports() + host.stderrText();
    EXPECT_TRUE(test::hasSanitizerReport(reports)) << reports;
    EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
  }
}

}  // namespace
}  // namespace tandel

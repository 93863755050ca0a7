// Starting and collecting children as every layer must: the child runs with
// the arguments given, and once it has ended, however, it is collected (no
// zombie stays) without anyone waiting for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/host_process.h"

namespace tandel::platform {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Gone from the process table: ended and collected. A zombie still answers
// kill(pid, 0).
bool collected(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(SpawnReapContract, EndedChildrenAreCollectedHoweverTheyEnd) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string script;
    bool killed;  // ended by the test with a signal
  };
  const Case cases[] = {
      {"exits with 0", "exit 0", false},
      {"exits with a failure", "exit 7", false},
      {"is killed", "sleep 60", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string marker = dir / "ran";
    ::unlink(marker.c_str());
    Result<pid_t> pid = spawnDetached(
        {"/bin/sh", "-c", "echo \"$0 $1\" > '" + marker + "'; " + c.script, "a b", "c"});
    ASSERT_TRUE(pid.ok()) << pid.error().text;
    ASSERT_GT(*pid, 0);
    // The arguments arrive one by one, blanks kept.
    ASSERT_TRUE(waitUntil([&] { return test::readFileOr(marker) == "a b c\n"; }));
    if (c.killed) {
      ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    }
    EXPECT_TRUE(waitUntil([&] { return collected(*pid); })) << "pid " << *pid;
  }
}

TEST(SpawnReapContract, ABurstOfChildrenLeavesNoZombie) {
  std::vector<pid_t> pids;
  for (int i = 0; i < 30; ++i) {
    Result<pid_t> pid = spawnDetached({"/bin/sh", "-c", "exit 0"});
    ASSERT_TRUE(pid.ok()) << pid.error().text;
    pids.push_back(*pid);
  }
  for (pid_t pid : pids) EXPECT_TRUE(waitUntil([&] { return collected(pid); })) << "pid " << pid;
}

TEST(SpawnReapContract, AProgramThatCannotStartIsAnErrorNotAChild) {
  test::TempDir dir;
  const std::string notExecutable = dir / "plain.txt";
  test::writeFile(notExecutable, "#!/bin/sh\nexit 0\n");  // mode 0644
  struct Case {
    const char* what;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"no program given", {}},
      {"missing file", {dir / "missing"}},
      {"not executable", {notExecutable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<pid_t> pid = spawnDetached(c.argv);
    EXPECT_FALSE(pid.ok());
  }
}

}  // namespace
}  // namespace tandel::platform

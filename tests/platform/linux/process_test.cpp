// Starting children as the host does: with only the standard descriptors,
// every setup step checked, and all of them collected by one thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/browser.h"
#include "platform/process.h"
#include "tests/platform/linux/spawn_failures.h"
#include "tests/support/host_process.h"

extern char** environ;

namespace tandel {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

size_t threadCount() {
  return test::listDir("/proc/self/task").size();
}

// Gone from the process table: ended and collected (a zombie still counts).
bool collected(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(SpawnDetached, ChildrenAreCollectedByOneThreadWhateverTheirNumber) {
  // One start first: whatever threads starting children needs at all (a
  // sanitizer's runtime brings its own) are there before counting.
  Result<pid_t> first = platform::spawnDetached({"/bin/true"});
  ASSERT_TRUE(first.ok()) << first.error().text;
  ASSERT_TRUE(waitUntil([&] { return collected(*first); }));
  const size_t before = threadCount();
  std::vector<pid_t> running;
  for (int i = 0; i < 20; ++i) {
    Result<pid_t> pid = platform::spawnDetached({"/bin/sleep", "60"});
    ASSERT_TRUE(pid.ok()) << pid.error().text;
    running.push_back(*pid);
  }
  // Twenty children alive at once cost no further thread, not one each.
  EXPECT_LE(threadCount(), before);
  for (pid_t pid : running) ::kill(pid, SIGKILL);
  for (pid_t pid : running) EXPECT_TRUE(waitUntil([&] { return collected(pid); })) << pid;

  std::vector<pid_t> brief;
  for (int i = 0; i < 50; ++i) {
    Result<pid_t> pid = platform::spawnDetached({"/bin/true"});
    ASSERT_TRUE(pid.ok()) << pid.error().text;
    brief.push_back(*pid);
  }
  for (pid_t pid : brief) EXPECT_TRUE(waitUntil([&] { return collected(pid); })) << pid;
  EXPECT_LE(threadCount(), before);
}

// Where no thread can be started (the account's process limit reached), a
// start fails with its error; the process goes on. The check runs in a fresh
// copy of this program that gives up root, for root is never held to the
// limit.
TEST(SpawnDetached, NoThreadForTheReaperFailsTheStartNotTheProcess) {
  if (std::getenv("TANDEL_NO_THREADS")) {
    rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(3);
    }
    Result<pid_t> pid = platform::spawnDetached({"/bin/true"});
    if (pid.ok()) ::_exit(1);
    std::fprintf(stderr, "%s\n", pid.error().text.c_str());
    ::_exit(pid.error().text.find("cannot start the thread") != std::string::npos ? 0 : 2);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up for an account of its own";
  // Everything the child needs is made before fork: between fork and exec
  // only plain system calls run.
  std::vector<std::string> env = {"TANDEL_NO_THREADS=1"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execle("/proc/self/exe", "process_test",
             "--gtest_filter=SpawnDetached.NoThreadForTheReaperFailsTheStartNotTheProcess",
             static_cast<char*>(nullptr), envp.data());
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SpawnDetached, AFailedSetupStepFailsTheStartAndStartsNothing) {
  test::TempDir dir;
  const std::string marker = dir / "started";
  const std::vector<std::string> argv = {"/bin/sh", "-c", "echo > '" + marker + "'"};
  for (const char* step : {"posix_spawn_file_actions_init", "posix_spawn_file_actions_addopen",
                           "posix_spawn_file_actions_addclosefrom_np", "posix_spawnattr_init",
                           "posix_spawnattr_setsigdefault", "posix_spawnattr_setsigmask",
                           "posix_spawnattr_setflags"}) {
    SCOPED_TRACE(step);
    test::failSpawnStep(step);
    Result<pid_t> pid = platform::spawnDetached(argv);
    test::failSpawnStep("");
    ASSERT_FALSE(pid.ok());
    EXPECT_EQ(pid.error().code, ENOMEM);
    EXPECT_EQ(pid.error().text, std::string(step) + " /bin/sh: Cannot allocate memory");
  }
  // The same start with every step working runs; none of the failed ones did.
  const std::string control = dir / "control";
  ASSERT_TRUE(platform::spawnDetached({"/bin/sh", "-c", "echo > '" + control + "'"}).ok());
  EXPECT_TRUE(waitUntil([&] { return test::fileExists(control); }));
  EXPECT_FALSE(test::fileExists(marker));
}

// A descriptor that something in the process left without close-on-exec
// stays with the process: children see 0, 1 and 2 only.
TEST(SpawnDetached, ChildrenHoldOnlyTheStandardDescriptors) {
  test::TempDir dir;
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(leaked, 3);
  const std::string list = dir / "fds";
  ASSERT_EQ(::setenv("TANDEL_FD_LIST", list.c_str(), 1), 0);
  ASSERT_TRUE(platform::spawnDetached({TANDEL_FD_LISTER}).ok());
  EXPECT_TRUE(waitUntil([&] { return test::fileExists(list); }));
  EXPECT_EQ(test::readFileOr(list), "0 1 2\n");

  // The browser that shows a PDF, found on PATH.
  ::mkdir((dir / "bin").c_str(), 0755);
  ASSERT_EQ(::symlink(TANDEL_FD_LISTER, (dir / "bin/google-chrome-stable").c_str()), 0);
  const std::string browserList = dir / "browser-fds";
  ASSERT_EQ(::setenv("TANDEL_FD_LIST", browserList.c_str(), 1), 0);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_EQ(::setenv("PATH", (dir / "bin").c_str(), 1), 0);
  platform::openFile(dir / "answer.pdf");
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_TRUE(waitUntil([&] { return test::fileExists(browserList); }));
  EXPECT_EQ(test::readFileOr(browserList), "0 1 2\n");
  ::unsetenv("TANDEL_FD_LIST");
  ::close(leaked);
}

}  // namespace
}  // namespace tandel

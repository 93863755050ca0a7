// The running executable as every layer must name it: an absolute path to
// the very file that was started, however it was started.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"
#include "tests/support/host_process.h"

extern char** environ;

namespace tandel::platform {
namespace {

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Runs the reporter as `program` (a path that leads to it) and returns what
// it named.
std::string reportedBy(const std::string& program, const std::string& out) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(out.c_str()),
                             nullptr};
  pid_t pid = -1;
  {
    std::unique_lock guard = test::spawnGuard();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return "";
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "";
  }
  return test::readFileOr(out);
}

TEST(ExecutablePathContract, NamesThisProgramAbsolutely) {
  const std::string self = selfExecutablePath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/') << self;
  EXPECT_TRUE(sameFile(self, TANDEL_CONTRACT_TEST_EXE)) << self;
}

// The host finds the print helper beside the file it was started from, even
// when it was started through a link or from another folder.
TEST(ExecutablePathContract, NamesTheStartedFileThroughALinkAndAfterAFolderChange) {
  test::TempDir dir;
  const std::string link = dir / "reporter-link";
  ASSERT_EQ(::symlink(TANDEL_EXE_PATH_REPORTER, link.c_str()), 0);
  struct Case {
    const char* what;
    std::string program;
  };
  const Case cases[] = {
      {"started by its own path", TANDEL_EXE_PATH_REPORTER},
      {"started through a link", link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string named = reportedBy(c.program, dir / "named");
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named.front(), '/') << named;
    EXPECT_TRUE(sameFile(named, TANDEL_EXE_PATH_REPORTER)) << named;
  }
}

}  // namespace
}  // namespace tandel::platform

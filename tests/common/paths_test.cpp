#include "common/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

TEST(CleanPath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},         {"/", "/"},
      {"a//b/", "a/b"},  {"/a/./b/../c", "/a/c"},
      {"/..", "/"},      {"../a", "../a"},
      {"a/../..", ".."}, {"/home/u/Downloads/", "/home/u/Downloads"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

TEST(DirName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/", "/a/b"}, {"/a/b", "/a"}, {"b", "."}, {"", "."}, {"/", "/"}, {"/a//", "/a"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(dirName(in), want) << in;
}

TEST(Exists, TellsMissingFromUnreadable) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);  // a link to itself
  struct Case {
    const char* what;
    std::string path;
    bool exists;
    bool isDir;
  } cases[] = {
      {"a folder", "/", true, true},
      {"a file", dir / "file", true, false},
      {"missing", dir / "no/such/path", false, false},
      // Status that cannot be read for another reason counts as existing.
      {"under a file (ENOTDIR)", dir / "file/x", true, false},
      {"a link loop (ELOOP)", dir / "loop", true, false},
      {"a name too long (ENAMETOOLONG)", dir / std::string(300, 'n'), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Exists(c.path), c.exists) << c.what;
    EXPECT_EQ(dirExists(c.path), c.isDir) << c.what;
  }
}

}  // namespace
}  // namespace tandel

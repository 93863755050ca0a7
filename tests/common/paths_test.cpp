#include "common/paths.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE(Exists("/"));
  EXPECT_FALSE(Exists("/no/such/path/here"));
  EXPECT_TRUE(dirExists("/"));
  EXPECT_FALSE(dirExists("/proc/self/exe"));
}

}  // namespace
}  // namespace tandel

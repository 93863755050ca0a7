/*
 * Checks directEntryAsGiven. It maps a path that a notifier reports under a root's resolved form
 * back onto the root as it was given, but only for entries lying directly in that root. The root
 * itself, deeper entries, the given spelling, prefix-sharing siblings, dot entries and empty input
 * all give nullopt.
 */
#include "common/watch_root.h"

#include <gtest/gtest.h>

namespace tandel {
namespace {

TEST(DirectEntryAsGiven, Table) {
  // Two roots given through a link (as /var is on the other platform), one
  // given as it is, and the file system's root.
  const std::vector<WatchRoot> roots = {
      {"/var/folders/x/shared/res", "/private/var/folders/x/shared/res"},
      {"/var/folders/x/shared/pdf/", "/private/var/folders/x/shared/pdf/"},
      {"/Users/u/shared/res", "/Users/u/shared/res"},
  };
  // A want of nullopt means the reported path is not a direct entry of any root.
  struct Case {
    const char* what;
    const char* reported;
    std::optional<std::string> want;
  } cases[] = {
      {"an entry of a resolved root", "/private/var/folders/x/shared/res/a.xml",
       "/var/folders/x/shared/res/a.xml"},
      {"a root given with a trailing slash", "/private/var/folders/x/shared/pdf/p.pdf",
       "/var/folders/x/shared/pdf/p.pdf"},
      {"an entry that is a folder, with a trailing slash", "/private/var/folders/x/shared/res/sub/",
       "/var/folders/x/shared/res/sub"},
      {"a root that needed no mapping", "/Users/u/shared/res/b.xml", "/Users/u/shared/res/b.xml"},
      {"a name with spaces and Japanese", "/Users/u/shared/res/応答 1.xml",
       "/Users/u/shared/res/応答 1.xml"},
      {"the root itself", "/private/var/folders/x/shared/res", std::nullopt},
      {"the root itself with a trailing slash", "/private/var/folders/x/shared/res/", std::nullopt},
      {"inside a subfolder", "/private/var/folders/x/shared/res/sub/a.xml", std::nullopt},
      {"the given name, which such a notifier never reports", "/var/folders/x/shared/res/a.xml",
       std::nullopt},
      {"a sibling whose name starts like the root", "/private/var/folders/x/shared/res2/a.xml",
       std::nullopt},
      {"the parent's other folder", "/private/var/folders/x/shared/req/a.json", std::nullopt},
      {"another tree", "/tmp/a.xml", std::nullopt},
      {"a dot entry", "/Users/u/shared/res/..", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Trailing slashes on a root or an entry do not change the match, and a matched folder entry
  // loses its trailing slash.
  for (const Case& c : cases) EXPECT_EQ(directEntryAsGiven(c.reported, roots), c.want) << c.what;
}

TEST(DirectEntryAsGiven, TheFileSystemRootAndNoRoots) {
  // With "/" as the root, a direct child maps to itself, while a grandchild is too deep.
  EXPECT_EQ(directEntryAsGiven("/etc", {{"/", "/"}}), "/etc");
  EXPECT_EQ(directEntryAsGiven("/etc/hosts", {{"/", "/"}}), std::nullopt);
  EXPECT_EQ(directEntryAsGiven("/a/b", {}), std::nullopt);
}

// Nested roots: each entry belongs to the root it lies directly in.
TEST(DirectEntryAsGiven, NestedRoots) {
  const std::vector<WatchRoot> roots = {{"/link/a", "/real/a"}, {"/link/a/b", "/real/a/b"}};
  // /real/a/b is the inner root itself but a direct entry of the outer root, so it maps through
  // /link/a to /link/a/b.
  EXPECT_EQ(directEntryAsGiven("/real/a/b", roots), "/link/a/b");
  // /real/a/b/c is too deep for the outer root and maps through the inner one.
  EXPECT_EQ(directEntryAsGiven("/real/a/b/c", roots), "/link/a/b/c");
}

}  // namespace
}  // namespace tandel

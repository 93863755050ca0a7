#include "common/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Folders are made from the leaf up, as far as they are missing; what is
// in the way and no folder is refused.
TEST(MakeDirs, MakesWhatIsMissingAndRefusesWhatIsNoFolder) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  ASSERT_TRUE(makeDirs(dir / "there"));
  struct Case {
    const char* what;
    std::string path;
    int error;  // 0: made, or there already
  } cases[] = {
      {"an existing folder", dir / "there", 0},
      {"a missing leaf", dir / "there/leaf", 0},
      {"three missing levels", dir / "a/b/c", 0},
      {"a trailing slash", dir / "d/e/", 0},
      {"a dot-dot below missing folders", dir / "f/g/../h", 0},
      {"the root", "/", 0},
      {"a file as the leaf", dir / "file", ENOTDIR},
      {"a file on the way", dir / "file/x/y", ENOTDIR},
      {"a name too long on the way", dir / (std::string(300, 'n') + "/x"), ENAMETOOLONG},
      {"no path", "", ENOENT},
  };
  for (const auto& c : cases) {
    Status s = makeDirs(c.path);
    if (c.error == 0) {
      EXPECT_TRUE(s) << c.what << ": " << s.error().text;
      EXPECT_TRUE(dirExists(c.path)) << c.what;
    } else {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().code, c.error) << c.what << ": " << s.error().text;
    }
  }
}

TEST(MakeDirs, EveryFolderItMakesGetsTheMode) {
  test::TempDir dir;
  ASSERT_TRUE(makeDirs(dir / "p/q/r", 0700));
  for (const char* made : {"p", "p/q", "p/q/r"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

// The settings paths are home + "/…" also when home is empty: never a path
// below whatever the working folder happens to be.
TEST(HomePaths, AnEmptyHomeGivesPathsFromTheRoot) {
  EXPECT_EQ(settingsDir(""), "/.TandelCloudExtension");
  EXPECT_EQ(settingsFilePath(""), "/.TandelCloudExtension/TandelCloudExtension.ini");
  EXPECT_EQ(inHome("", "Downloads"), "/Downloads");
  EXPECT_EQ(settingsDir("/home/u"), "/home/u/.TandelCloudExtension");
  EXPECT_EQ(inHome("/home/u/", "Downloads"), "/home/u/Downloads");
}

TEST(WriteFileAtomic, WritesThroughLinksAndKeepsThem) {
  test::TempDir dir;
  ::mkdir((dir / "real").c_str(), 0755);
  ::mkdir((dir / "conf").c_str(), 0755);
  test::writeFile(dir / "real/settings.ini", "old\n");
  ::chmod((dir / "real/settings.ini").c_str(), 0640);
  // A relative link to a relative link to the file.
  ASSERT_EQ(::symlink("../real/middle.ini", (dir / "conf/settings.ini").c_str()), 0);
  ASSERT_EQ(::symlink("settings.ini", (dir / "real/middle.ini").c_str()), 0);

  ASSERT_TRUE(writeFileAtomic(dir / "conf/settings.ini", "new\n").ok());

  struct stat st {};
  ASSERT_EQ(::lstat((dir / "conf/settings.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat((dir / "real/middle.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat((dir / "real/settings.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(test::readFileOr(dir / "real/settings.ini"), "new\n");
  // No temporary file is left beside the link or the file.
  EXPECT_EQ(test::listDir(dir / "conf"), std::vector<std::string>{"settings.ini"});
  EXPECT_EQ(test::listDir(dir / "real"), (std::vector<std::string>{"middle.ini", "settings.ini"}));

  // A dangling link: the file it names is created, the link stays.
  ASSERT_EQ(::symlink("later.ini", (dir / "conf/dangling.ini").c_str()), 0);
  ASSERT_TRUE(writeFileAtomic(dir / "conf/dangling.ini", "made\n").ok());
  ASSERT_EQ(::lstat((dir / "conf/dangling.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::readFileOr(dir / "conf/later.ini"), "made\n");

  // A loop of links is an error, and nothing is written.
  ASSERT_EQ(::symlink("loop2", (dir / "conf/loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir / "conf/loop2").c_str()), 0);
  Status loop = writeFileAtomic(dir / "conf/loop1", "x");
  EXPECT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().code, ELOOP);
}

TEST(WriteFileAtomic, LeavesAFileWithoutWritePermissionAlone) {
  test::TempDir dir;
  test::writeFile(dir / "settings.ini", "old\n");
  ::chmod((dir / "settings.ini").c_str(), 0444);
  Status s = writeFileAtomic(dir / "settings.ini", "new\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, EACCES);
  EXPECT_EQ(test::readFileOr(dir / "settings.ini"), "old\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(test::listDir(dir.path()), std::vector<std::string>{"settings.ini"});

  // A folder in the file's place is no file to replace.
  ::mkdir((dir / "folder").c_str(), 0755);
  EXPECT_FALSE(writeFileAtomic(dir / "folder", "x").ok());
  EXPECT_TRUE(dirExists(dir / "folder"));
}

}  // namespace
}  // namespace tandel

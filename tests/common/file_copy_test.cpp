#include "common/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "common/paths.h"
#include "tests/handoff/scripted_ui.h"
#include "tests/support/host_process.h"
#include "tests/support/hostile_entries.h"

namespace tandel {
namespace {

using test::contentOf;
using test::fileExists;
using test::TempDir;
using test::writeFile;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  return s;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(FileCopy, CopiesEveryByteAndRemovesTheSourceOnlyWhenAsked) {
  // Sizes around the read/write buffer and beyond one kernel step.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{256} << 10, (size_t{256} << 10) + 1, (size_t{3} << 20) + 7}) {
    for (bool remove : {false, true}) {
      SCOPED_TRACE("size " + std::to_string(size) + (remove ? " move" : " copy"));
      TempDir dir;
      const std::string content = pattern(size);
      writeFile(dir / "src", content);
      Status s = _copyFile(dir / "src", dir / "dst", remove);
      ASSERT_TRUE(s.ok()) << s.error().text;
      EXPECT_EQ(contentOf(dir / "dst"), content);
      EXPECT_EQ(fileExists(dir / "src"), !remove);
    }
  }
}

TEST(FileCopy, TruncatesAnExistingTargetAndCreatesNewOnesUnderTheUmask) {
  TempDir dir;
  writeFile(dir / "src", "short");
  writeFile(dir / "old", std::string(100000, 'x'));
  ::chmod((dir / "old").c_str(), 0600);

  mode_t before = ::umask(077);
  Status toNew = moveFile(dir / "src", dir / "new");
  ::umask(022);
  writeFile(dir / "src", "short");
  Status toNew022 = _copyFile(dir / "src", dir / "new022", false);
  Status toOld = _copyFile(dir / "src", dir / "old", false);
  ::umask(before);

  ASSERT_TRUE(toNew.ok() && toNew022.ok() && toOld.ok());
  EXPECT_EQ(modeOf(dir / "new"), 0600u);
  EXPECT_EQ(modeOf(dir / "new022"), 0644u);
  EXPECT_EQ(contentOf(dir / "old"), "short");
  EXPECT_EQ(modeOf(dir / "old"), 0600u);  // an existing file keeps its mode
}

TEST(FileCopy, ATargetThatIsTheSourceItselfIsRefusedAndNothingIsLost) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> target;
  };
  const Case cases[] = {
      {"same path", [](const TempDir& d) { return d / "a&b&c&x.pdf"; }},
      {"other spelling", [](const TempDir& d) { return d / "sub/../a&b&c&x.pdf"; }},
      {"hard link",
       [](const TempDir& d) {
         ::link((d / "a&b&c&x.pdf").c_str(), (d / "hard").c_str());
         return d / "hard";
       }},
      {"symbolic link",
       [](const TempDir& d) {
         ::symlink((d / "a&b&c&x.pdf").c_str(), (d / "soft").c_str());
         return d / "soft";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(makeDirs(dir / "sub").ok());
    writeFile(dir / "a&b&c&x.pdf", "the only copy");
    Status s = moveFile(dir / "a&b&c&x.pdf", c.target(dir));
    ASSERT_FALSE(s.ok());
    EXPECT_FALSE(isNotFound(s.error())) << s.error().text;
    EXPECT_EQ(contentOf(dir / "a&b&c&x.pdf"), "the only copy");
  }
}

TEST(FileCopy, AFailedCopyKeepsTheSourceAndSaysWhetherSomethingWasNotFound) {
  struct Case {
    const char* name;
    std::string source;  // relative to the folder
    std::string target;
    bool notFound;
    std::string targetAfter;  // content of the target afterwards
  };
  const Case cases[] = {
      {"source gone", "gone", "dst", true, "<missing>"},
      {"target folder gone", "src", "nofolder/dst", true, "<missing>"},
      {"target is a folder", "src", "folder", false, "<missing>"},
      {"read-only folder", "src", "readonly/dst", false, "<missing>"},
      {"file too large", "src", "dst", false, std::string(4096, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string content(64 << 10, 'y');
    writeFile(dir / "src", content);
    ASSERT_TRUE(makeDirs(dir / "folder").ok());
    ASSERT_TRUE(makeDirs(dir / "readonly").ok());
    ::chmod((dir / "readonly").c_str(), 0555);
    Status s;
    {
      test::WithoutPermissionOverride asUser;
      std::optional<test::FileSizeLimit> limit;
      if (std::string(c.name) == "file too large") limit.emplace(4096);
      s = moveFile(dir / c.source, dir / c.target);
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(isNotFound(s.error()), c.notFound) << s.error().text;
    EXPECT_EQ(contentOf(dir / "src"), content);
    // A failed copy leaves what it wrote.
    EXPECT_EQ(contentOf(dir / c.target), c.targetAfter);
  }
}

// A copy that cannot finish over a file that holds something (a full disk,
// here the file size limit) leaves that file as it was, and nothing beside it.
TEST(FileCopy, AFailedCopyOverAnExistingFileLeavesItWhole) {
  TempDir dir;
  writeFile(dir / "src", std::string(64 << 10, 'n'));
  writeFile(dir / "dst", "the good copy");
  Status s;
  {
    test::FileSizeLimit limit(4096);
    s = moveFile(dir / "src", dir / "dst");
  }
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(contentOf(dir / "dst"), "the good copy");
  EXPECT_EQ(contentOf(dir / "src"), std::string(64 << 10, 'n'));
  EXPECT_EQ(test::listDir(dir.path()), (std::vector<std::string>{"dst", "src"}));
}

// Sources lie in hand-off folders that others may write into; a claim
// file's target lies in the checker's folder, which others may write into
// too. Neither is followed, waited on or written into unless it is a
// regular file; a place the user chose is followed through a link, but a
// FIFO there is refused as well.
TEST(FileCopy, OnlyRegularFilesAreCopiedFromAndInto) {
  using test::Hostile;
  struct Case {
    Hostile kind;
    bool atSource;  // else at the target
    CopyTarget how;
    std::string why;
  };
  const std::vector<Case> cases = {
      {Hostile::kLinkToOutsideFile, true, CopyTarget::kChosen, "not a regular file"},
      {Hostile::kLinkToOutsideFolder, true, CopyTarget::kChosen, "not a regular file"},
      {Hostile::kDanglingLink, true, CopyTarget::kChosen, "not a regular file"},
      {Hostile::kFifo, true, CopyTarget::kChosen, "not a regular file"},
      {Hostile::kSocket, true, CopyTarget::kChosen, "not a regular file"},
      {Hostile::kLinkToOutsideFile, false, CopyTarget::kForeignFolder, "not a regular file"},
      {Hostile::kDanglingLink, false, CopyTarget::kForeignFolder, "not a regular file"},
      {Hostile::kFifo, false, CopyTarget::kForeignFolder, "not a regular file"},
      {Hostile::kHardLinkToOutsideFile, false, CopyTarget::kForeignFolder, "has other hard links"},
      {Hostile::kFifo, false, CopyTarget::kChosen, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::hostileName(c.kind) + (c.atSource ? " as the source" : " as the target"));
    TempDir dir, outside;
    test::prepareOutside(outside.path());
    const std::string src = dir / "1_2_3.UKE", dst = dir / "dst";
    if (c.atSource) {
      test::plant(c.kind, src, outside.path());
    } else {
      writeFile(src, "claim");
      test::plant(c.kind, dst, outside.path());
    }
    Status s = moveFile(src, dst, c.how);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().text.find(c.why), std::string::npos) << s.error().text;
    EXPECT_FALSE(isNotFound(s.error()));
    EXPECT_EQ(contentOf(outside / "secret.txt"), "SECRET");
    EXPECT_FALSE(fileExists(outside / "missing"));
    if (c.atSource) {
      EXPECT_FALSE(fileExists(dst)) << "nothing made";
    } else {
      EXPECT_EQ(contentOf(src), "claim") << "the source stays";
    }
  }
}

TEST(FileCopy, CopiesAcrossFileSystems) {
  TempDir dir;
  // tmpfs to the temp folder, when both are there.
  if (dirExists("/dev/shm")) {
    const std::string content = pattern((1 << 20) + 3);
    std::string src = "/dev/shm/tandel-copy-" + std::to_string(::getpid());
    writeFile(src, content);
    Status across = moveFile(src, dir / "across");
    EXPECT_TRUE(across.ok()) << across.error().text;
    EXPECT_EQ(contentOf(dir / "across"), content);
    EXPECT_FALSE(fileExists(src));
    ::unlink(src.c_str());
  }
}

}  // namespace
}  // namespace tandel

// The download folder rule that the host and the print helper share: if they
// disagreed, the helper would look for print jobs where the browser put none.
#include "common/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

TEST(DownloadFolder, LocationOnlyWhenItNamesAnExistingFolder) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "dl").c_str(), 0755), 0);
  test::writeFile(dir / "file", "x");
  ASSERT_EQ(::symlink((dir / "dl").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  const std::string home = dir / "home";
  const std::string fallback = home + "/Downloads";
  struct Case {
    const char* what;
    std::optional<std::string> location;
    std::string home;
    std::string want;
  } cases[] = {
      {"an existing folder", dir / "dl", home, dir / "dl"},
      {"kept as written, not cleaned", dir / "dl/", home, dir / "dl/"},
      {"a link to a folder", dir / "link", home, dir / "link"},
      {"no settings (no key, or no file)", std::nullopt, home, fallback},
      {"an empty value", "", home, fallback},
      {"a missing folder", dir / "missing", home, fallback},
      {"a file", dir / "file", home, fallback},
      {"a dangling link", dir / "dangling", home, fallback},
      {"a relative name that is no folder here", "no-such-folder-here", home, fallback},
      {"home with a final slash", std::nullopt, home + "/", fallback},
      // Never a folder below whatever the working folder happens to be.
      {"no home at all", std::nullopt, "", "/Downloads"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startDownloadFolder(c.location, c.home), c.want) << c.what;
  }
}

TEST(DownloadFolder, HandOffFoldersLieInTheTemporaryFolder) {
  struct Case {
    const char* download;
    const char* sub;
    const char* want;
  } cases[] = {
      {"/home/u/Downloads", "print", "/home/u/Downloads/DaradoDovuvOzovuduruDod/print"},
      {"/home/u/Downloads/", "complete", "/home/u/Downloads/DaradoDovuvOzovuduruDod/complete"},
      {"/", "receipt", "/DaradoDovuvOzovuduruDod/receipt"},
      {"/dl", "downloads", "/dl/DaradoDovuvOzovuduruDod/downloads"},
  };
  for (const Case& c : cases) EXPECT_EQ(tandelTmpDir(c.download, c.sub), c.want) << c.download;
}

TEST(DownloadFolder, DerivedFromAPathBeforeTheLastTemporaryFolderName) {
  struct Case {
    const char* what;
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {"a download", "/new/DaradoDovuvOzovuduruDod/downloads/a&b&1&x.pdf", "/new"},
      {"the temporary folder itself", "/new/DaradoDovuvOzovuduruDod", "/new"},
      {"the last of two names counts", "/a/DaradoDovuvOzovuduruDod/b/DaradoDovuvOzovuduruDod/x",
       "/a/DaradoDovuvOzovuduruDod/b"},
      {"cleaned", "/a//./b/../c/DaradoDovuvOzovuduruDod/x", "/a/c"},
      {"at the root", "/DaradoDovuvOzovuduruDod/print/x.pdf", "/"},
      {"relative, no folder before it", "DaradoDovuvOzovuduruDod/x", "."},
      // The name is found as text, also inside a longer element: the
      // directory part of what stands before it counts.
      {"inside an element", "/a/bDaradoDovuvOzovuduruDod/x", "/a"},
      {"no temporary folder name", "/home/u/Downloads/x.pdf", std::nullopt},
      {"another case is another name", "/a/daradodovuvozovuduruDod/x", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(downloadFolderOf(c.path), c.want) << c.what;
}

// Derived from any of its hand-off folders, a download folder comes back as
// itself: the host's change and the helper's next start agree.
TEST(DownloadFolder, RoundTripsThroughEveryHandOffFolder) {
  for (const char* download : {"/home/u/Downloads", "/Volumes/共有/ダウンロード", "/"}) {
    for (const char* sub : {"downloads", "print", "complete", "receipt"}) {
      EXPECT_EQ(downloadFolderOf(tandelTmpDir(download, sub) + "/a&b&1&x.pdf"), download)
          << download << " " << sub;
    }
  }
}

}  // namespace
}  // namespace tandel

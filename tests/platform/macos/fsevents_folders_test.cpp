// What batches of FSEvents mean for the folders of one stream, on real
// folders (the flags are hints that only the disk settles): entries re-rooted
// onto the folder as given, hints read against what is there, nothing from
// deeper down, dropped events as errors, and a folder that goes lost once.
#include "platform/macos/fsevents_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "tests/support/host_process.h"

namespace tandel::platform::macos {
namespace {

namespace fs = std::filesystem;
using Kind = FileWatchItem::Kind;

std::string resolvedOf(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  std::string out = r ? r : "";
  ::free(r);
  return out;
}

class FsEventsFoldersTest : public ::testing::Test {
 protected:
  // The folder is given through a link to its parent, as /var is one on
  // macOS: the stream reports the resolved name.
  void SetUp() override {
    fs::create_directories(dir / "real/w");
    fs::create_directories(dir / "real/other");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    given = dir / "alias/w";
    resolved = resolvedOf(given);
    ASSERT_EQ(resolved, resolvedOf(dir / "real/w"));
  }
  FsEventsFolders open(const std::vector<std::string>& folders) {
    std::vector<Status> statuses;
    FsEventsFolders f = FsEventsFolders::open(folders, statuses);
    for (size_t i = 0; i < statuses.size(); ++i) EXPECT_TRUE(statuses[i]) << folders[i];
    return f;
  }

  test::TempDir dir;
  std::string given, resolved;
};

TEST_F(FsEventsFoldersTest, EachFolderIsCheckedAndResolvedAndTheSameFolderIsWatchedOnce) {
  fs::create_directories(dir / "target");
  test::writeFile(dir / "file", "x");
  fs::create_directory_symlink(dir / "target", dir / "link");
  const std::vector<std::string> folders = {dir / "missing", dir / "file",   dir / "link",
                                            given,           dir / "real/w", dir / "real/other"};
  std::vector<Status> statuses;
  FsEventsFolders f = FsEventsFolders::open(folders, statuses);
  ASSERT_EQ(statuses.size(), folders.size());
  EXPECT_FALSE(statuses[0]) << "missing";
  EXPECT_FALSE(statuses[1]) << "a file";
  EXPECT_FALSE(statuses[2]) << "a link in the folder's place is not followed";
  EXPECT_TRUE(statuses[3]);
  EXPECT_TRUE(statuses[4]) << "the same folder again is no error";
  EXPECT_TRUE(statuses[5]);
  EXPECT_EQ(f.watchList(), (std::vector<std::string>{given, dir / "real/other"}));
  EXPECT_EQ(f.streamPaths(), (std::vector<std::string>{resolved, resolvedOf(dir / "real/other")}));

  std::vector<Status> none;
  EXPECT_TRUE(FsEventsFolders::open({dir / "missing"}, none).streamPaths().empty());
}

TEST_F(FsEventsFoldersTest, AnEntrysHintsAreReadAgainstWhatIsThere) {
  const struct {
    const char* what;
    uint32_t flags;
    bool present;
    unsigned changes;  // 0: no item
  } cases[] = {
      {"created", kFsItemCreated, true, kFileCreate},
      {"created, then gone again", kFsItemCreated | kFsItemRemoved, false, kFileRemove},
      {"removed and made again", kFsItemCreated | kFsItemRemoved, true, kFileCreate},
      {"renamed, and here: moved in", kFsItemRenamed, true, kFileCreate},
      {"renamed, and gone: moved away", kFsItemRenamed, false, kFileRename},
      {"rewritten in place", kFsItemCreated | kFsItemModified, true, kFileCreate | kFileWrite},
      {"written", kFsItemModified, true, kFileWrite},
      {"written, then gone", kFsItemModified, false, 0},
      {"created and written, then gone", kFsItemCreated | kFsItemModified, false, 0},
      {"mode changed", kFsItemInodeMetaMod, true, kFileChmod},
      {"owner changed", kFsItemChangeOwner, true, kFileChmod},
      {"extended attributes", kFsItemXattrMod, true, kFileChmod},
      {"Finder information", kFsItemFinderInfoMod, true, kFileChmod},
      {"removed", kFsItemRemoved, false, kFileRemove},
      {"no item flag", 0, true, 0},
  };
  FsEventsFolders f = open({given});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "f" + std::to_string(n++) + ".txt";
    if (c.present) test::writeFile(dir / ("real/w/" + name), "x");
    std::vector<FileWatchItem> items = f.map({{resolved + "/" + name, c.flags}});
    if (c.changes == 0) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Kind::kEvent);
    EXPECT_EQ(items[0].path, given + "/" + name);
    EXPECT_EQ(items[0].changes, c.changes);
  }
}

TEST_F(FsEventsFoldersTest, OnlyDirectEntriesOfAWatchedFolderAreReported) {
  fs::create_directories(dir / "real/w/sub/deeper");
  fs::create_directories(dir / "real/w2");
  for (const char* p : {"real/w/a.txt", "real/w/sub/b.txt", "real/w/sub/deeper/c.txt",
                        "real/beside.txt", "real/w2/d.txt"}) {
    test::writeFile(dir / p, "x");
  }
  FsEventsFolders f = open({given});
  const struct {
    const char* what;
    std::string reported;
    std::string expected;  // empty: no item
  } cases[] = {
      {"a direct entry", resolved + "/a.txt", given + "/a.txt"},
      {"a direct folder", resolved + "/sub", given + "/sub"},
      {"in a subfolder", resolved + "/sub/b.txt", ""},
      {"two levels down", resolved + "/sub/deeper/c.txt", ""},
      {"beside the folder", resolvedOf(dir / "real") + "/beside.txt", ""},
      {"in a folder whose name starts alike", resolved + "2/d.txt", ""},
      {"under the name as given, which the stream never reports", given + "/a.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FileWatchItem> items = f.map({{c.reported, kFsItemCreated}});
    if (c.expected.empty()) {
      EXPECT_TRUE(items.empty()) << items[0].path;
    } else {
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].path, c.expected);
    }
  }
}

TEST_F(FsEventsFoldersTest, DroppedEventsAreErrorsAndTheBatchGoesOn) {
  test::writeFile(dir / "real/w/a.txt", "x");
  FsEventsFolders f = open({given});
  for (uint32_t flag : {kFsMustScanSubDirs, kFsUserDropped, kFsKernelDropped}) {
    SCOPED_TRACE(flag);
    std::vector<FileWatchItem> items =
        f.map({{resolved, flag}, {resolved + "/a.txt", kFsItemModified}});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, Kind::kError);
    EXPECT_NE(items[0].error.find(resolved), std::string::npos) << items[0].error;
    EXPECT_EQ(items[1].kind, Kind::kEvent);
    EXPECT_EQ(f.watchList(), std::vector<std::string>{given});
  }
}

// The folder itself: lost when it went, once, under its name as given, and
// nothing under it afterwards even when a folder of that name comes back;
// the other folder of the stream goes on.
TEST_F(FsEventsFoldersTest, AFolderThatGoesIsLostOnceAndTheOtherGoesOn) {
  const std::string other = dir / "real/other";
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
    std::string reported;  // the folder's own entry; "/" appended at times
    uint32_t flags;
    bool lost;
  } cases[] = {
      {"root changed", [](const std::string&) {}, "", kFsRootChanged, true},
      {"removed", [](const std::string& w) { fs::remove_all(w); }, "", kFsItemRemoved, true},
      {"moved away", [&](const std::string& w) { fs::rename(w, dir / "gone"); }, "/",
       kFsItemRenamed, true},
      {"replaced by another folder",
       [&](const std::string& w) {
         fs::rename(w, dir / "gone");
         fs::create_directory(w);
       },
       "", kFsItemRenamed | kFsItemCreated, true},
      {"its mode changed", [](const std::string& w) { fs::permissions(w, fs::perms::owner_all); },
       "", kFsItemInodeMetaMod, false},
      {"removed, says the hint, but still the same folder", [](const std::string&) {}, "",
       kFsItemRemoved, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "gone");
    fs::remove_all(dir / "real/w");
    fs::create_directories(dir / "real/w");
    FsEventsFolders f = open({given, other});
    const std::string root = resolvedOf(given);
    c.change(dir / "real/w");
    std::vector<FileWatchItem> items = f.map({{root + c.reported, c.flags}});
    if (!c.lost) {
      EXPECT_TRUE(items.empty());
      EXPECT_EQ(f.watchList(), (std::vector<std::string>{given, other}));
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, Kind::kLost);
    EXPECT_EQ(items[0].path, given);
    EXPECT_EQ(f.watchList(), std::vector<std::string>{other});

    fs::create_directories(dir / "real/w");
    test::writeFile(dir / "real/w/after.txt", "x");
    test::writeFile(other + "/o.txt", "x");
    items = f.map({{root, kFsRootChanged},
                   {root + "/after.txt", kFsItemCreated},
                   {resolvedOf(other) + "/o.txt", kFsItemCreated}});
    ASSERT_EQ(items.size(), 1u) << "lost once, and nothing under it after";
    EXPECT_EQ(items[0].path, other + "/o.txt");
  }
}

}  // namespace
}  // namespace tandel::platform::macos

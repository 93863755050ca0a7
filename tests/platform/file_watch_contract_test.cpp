// What every layer's change notifier promises the response watcher, written
// once against the interface and run against each notifier the build has,
// on real folders: creations, writes and moves in of direct entries under
// the folder exactly as given, nothing from subfolders, a folder that goes
// reported once and then left alone, and no call of the sink once close()
// has returned.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

#include "platform/file_watch.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::FileWatchItem;

struct Layer {
  const char* name;
  platform::FileWatcherFactory make;
};
void PrintTo(const Layer& layer, std::ostream* os) {
  *os << layer.name;
}

// What a notifier hands its sink, for the test to wait on.
class Recorder {
 public:
  platform::FileWatchSink sink() {
    return [this](FileWatchItem item) {
      {
        std::lock_guard l(mu_);
        items_.push_back(std::move(item));
      }
      cv_.notify_all();
    };
  }
  // Whether an item satisfying `want` came within a generous ceiling.
  bool waitFor(const std::function<bool(const FileWatchItem&)>& want) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 20s, [&] { return std::any_of(items_.begin(), items_.end(), want); });
  }
  bool waitForEvent(const std::string& path, unsigned change) {
    return waitFor([&](const FileWatchItem& i) {
      return i.kind == FileWatchItem::Kind::kEvent && i.path == path && (i.changes & change);
    });
  }
  std::vector<FileWatchItem> items() {
    std::lock_guard l(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<FileWatchItem> items_;  // guarded by mu_
};

bool isUnder(const std::string& path, const std::string& folder) {
  return path.rfind(folder + "/", 0) == 0;
}

class FileWatchContract : public ::testing::TestWithParam<Layer> {
 protected:
  // A notifier for `folders` that must watch them all.
  std::unique_ptr<platform::FileWatcher> watch(const std::vector<std::string>& folders,
                                               Recorder& to) {
    Result<platform::FileWatchStart> started = GetParam().make(folders, to.sink());
    EXPECT_TRUE(started) << (started ? "" : started.error().text);
    if (!started) return nullptr;
    EXPECT_EQ(started->folders.size(), folders.size());
    for (size_t i = 0; i < started->folders.size(); ++i) {
      EXPECT_TRUE(started->folders[i]) << folders[i] << ": " << started->folders[i].error().text;
    }
    return std::move(started->watcher);
  }

  test::TempDir dir;
};

TEST_P(FileWatchContract, CreateWriteAndMoveInAreReportedUnderTheFolderAsGiven) {
  // The folder is given through a link to its parent, as a temporary folder
  // is on some systems: the paths come back under the name given, never the
  // resolved one.
  fs::create_directories(dir / "real/w");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  const std::string w = dir / "alias/w";
  test::writeFile(w + "/old.txt", "x");
  test::writeFile(dir / "outside.txt", "x");
  Recorder rec;
  auto watcher = watch({w}, rec);
  ASSERT_TRUE(watcher);
  EXPECT_EQ(watcher->watchList(), std::vector<std::string>{w});

  const struct {
    const char* what;
    std::function<void()> act;
    std::string path;
    unsigned change;
  } cases[] = {
      {"created", [&] { test::writeFile(w + "/created.txt", ""); }, w + "/created.txt",
       platform::kFileCreate},
      {"written",
       [&] {
         FILE* f = std::fopen((w + "/old.txt").c_str(), "a");
         ASSERT_TRUE(f);
         std::fputs("more", f);
         std::fclose(f);
       },
       w + "/old.txt", platform::kFileWrite},
      {"moved in", [&] { fs::rename(dir / "outside.txt", w + "/moved.txt"); }, w + "/moved.txt",
       platform::kFileCreate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_TRUE(rec.waitForEvent(c.path, c.change));
  }
  for (const FileWatchItem& i : rec.items()) {
    EXPECT_EQ(i.kind, FileWatchItem::Kind::kEvent) << i.path << i.error;
    EXPECT_TRUE(isUnder(i.path, w)) << i.path;
  }
}

TEST_P(FileWatchContract, OnlyDirectEntriesAreReported) {
  const std::string w = dir / "w";
  fs::create_directories(w + "/sub");
  Recorder rec;
  auto watcher = watch({w}, rec);
  ASSERT_TRUE(watcher);
  test::writeFile(w + "/sub/inner.txt", "x");
  fs::create_directory(w + "/sub/deeper");
  test::writeFile(w + "/sub/deeper/deepest.txt", "x");
  test::writeFile(dir / "beside.txt", "x");  // in the watched folder's parent
  // The entries of one folder are reported in the order they changed, so
  // once this one is seen the others would have been.
  test::writeFile(w + "/sentinel.txt", "x");
  ASSERT_TRUE(rec.waitForEvent(w + "/sentinel.txt", platform::kFileCreate));
  for (const FileWatchItem& i : rec.items()) {
    EXPECT_FALSE(isUnder(i.path, w + "/sub")) << i.path;
    EXPECT_TRUE(isUnder(i.path, w)) << i.path;
  }
}

TEST_P(FileWatchContract, RemovalsMovesAwayAndModeChangesAreNeverCreatesOrWrites) {
  const std::string w = dir / "w";
  fs::create_directories(w);
  for (const char* name : {"removed.txt", "moved.txt", "chmod.txt"})
    test::writeFile(w + "/" + name, "x");
  Recorder rec;
  auto watcher = watch({w}, rec);
  ASSERT_TRUE(watcher);
  fs::remove(w + "/removed.txt");
  fs::rename(w + "/moved.txt", dir / "away.txt");
  ::chmod((w + "/chmod.txt").c_str(), 0600);
  test::writeFile(w + "/sentinel.txt", "x");
  ASSERT_TRUE(rec.waitForEvent(w + "/sentinel.txt", platform::kFileCreate));
  for (const FileWatchItem& i : rec.items()) {
    if (i.path == w + "/sentinel.txt") continue;
    EXPECT_EQ(i.changes & (platform::kFileCreate | platform::kFileWrite), 0u) << i.path;
  }
}

TEST_P(FileWatchContract, AFolderThatCannotBeWatchedLeavesTheOthersWatched) {
  fs::create_directories(dir / "good");
  fs::create_directories(dir / "target");
  test::writeFile(dir / "file", "x");
  fs::create_directory_symlink(dir / "target", dir / "link");
  const std::vector<std::string> folders = {dir / "missing", dir / "file", dir / "link",
                                            dir / "good"};
  Recorder rec;
  Result<platform::FileWatchStart> started = GetParam().make(folders, rec.sink());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->folders.size(), folders.size());
  EXPECT_FALSE(started->folders[0]) << "missing";
  EXPECT_FALSE(started->folders[1]) << "a file";
  EXPECT_FALSE(started->folders[2]) << "a link in the folder's place is not followed";
  EXPECT_TRUE(started->folders[3]);
  EXPECT_EQ(started->watcher->watchList(), std::vector<std::string>{dir / "good"});
  test::writeFile(dir / "target/through-link.txt", "x");
  test::writeFile(dir / "good/a.txt", "x");
  ASSERT_TRUE(rec.waitForEvent(dir / "good/a.txt", platform::kFileCreate));
  for (const FileWatchItem& i : rec.items()) EXPECT_TRUE(isUnder(i.path, dir / "good")) << i.path;
}

// A folder that goes is reported lost once, under its name as given, and
// nothing in it is reported after, even when a folder of that name is made
// again; a new notifier watches the new one. The other folder goes on.
TEST_P(FileWatchContract, AFolderThatGoesIsLostAndANewNotifierWatchesItsSuccessor) {
  const std::string shared = dir / "shared", a = shared + "/a", b = shared + "/b";
  const std::string old = dir / "a.old";
  const struct {
    const char* what;
    std::function<void()> pullAway;
  } cases[] = {
      {"removed", [&] { fs::remove_all(a); }},
      {"moved away", [&] { fs::rename(a, old); }},
      {"replaced by another folder",
       [&] {
         fs::create_directory(dir / "new");
         fs::rename(a, old);
         fs::rename(dir / "new", a);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(shared);
    fs::remove_all(old);
    fs::create_directories(a);
    fs::create_directories(b);
    Recorder rec;
    auto watcher = watch({a, b}, rec);
    ASSERT_TRUE(watcher);
    c.pullAway();
    ASSERT_TRUE(rec.waitFor([&](const FileWatchItem& i) {
      return i.kind == FileWatchItem::Kind::kLost && i.path == a;
    }));
    EXPECT_EQ(watcher->watchList(), std::vector<std::string>{b});

    fs::create_directories(a);
    test::writeFile(a + "/after.txt", "x");
    if (fs::exists(old)) test::writeFile(old + "/stale.txt", "x");
    Recorder next;
    auto successor = watch({a}, next);
    ASSERT_TRUE(successor);
    test::writeFile(a + "/fresh.txt", "x");
    EXPECT_TRUE(next.waitForEvent(a + "/fresh.txt", platform::kFileCreate));
    test::writeFile(b + "/sentinel.txt", "x");
    ASSERT_TRUE(rec.waitForEvent(b + "/sentinel.txt", platform::kFileCreate));

    int losses = 0;
    bool lostYet = false;
    for (const FileWatchItem& i : rec.items()) {
      if (i.kind == FileWatchItem::Kind::kLost) {
        ++losses;
        lostYet = true;
      } else if (lostYet) {
        EXPECT_FALSE(isUnder(i.path, a)) << "after the loss: " << i.path;
      }
      EXPECT_FALSE(isUnder(i.path, old)) << i.path;
    }
    EXPECT_EQ(losses, 1);
  }
}

TEST_P(FileWatchContract, CloseWaitsForARunningSinkCall) {
  const std::string w = dir / "w";
  fs::create_directories(w);
  std::atomic<bool> inSink{false}, closing{false}, returned{false};
  Result<platform::FileWatchStart> started = GetParam().make({w}, [&](const FileWatchItem&) {
    if (inSink.exchange(true)) return;
    while (!closing) std::this_thread::yield();
    // Long enough that a close() that does not wait returns first.
    std::this_thread::sleep_for(200ms);
    returned = true;
  });
  ASSERT_TRUE(started);
  test::writeFile(w + "/a.txt", "x");
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!inSink && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(inSink);
  closing = true;
  started->watcher->close();
  EXPECT_TRUE(returned) << "close() returned while the sink was running";
  started->watcher->close();  // again: nothing happens
}

TEST_P(FileWatchContract, NoCallAfterCloseWhileChangesGoOn) {
  const std::string w = dir / "w";
  fs::create_directories(w);
  std::atomic<bool> closed{false};
  std::atomic<int> calls{0}, late{0};
  Result<platform::FileWatchStart> started = GetParam().make({w}, [&](const FileWatchItem&) {
    if (closed) ++late;
    ++calls;
  });
  ASSERT_TRUE(started);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) test::writeFile(w + "/f" + std::to_string(i % 20), "x");
  });
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (calls < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(calls, 10);
  started->watcher->close();
  closed = true;
  // A second notifier shows that changes went on after the close.
  Recorder witness;
  auto other = watch({w}, witness);
  ASSERT_TRUE(other);
  test::writeFile(w + "/last.txt", "x");
  EXPECT_TRUE(witness.waitForEvent(w + "/last.txt", platform::kFileCreate));
  stop = true;
  writer.join();
  started->watcher.reset();
  EXPECT_EQ(late, 0);
}

// Every notifier this build has; a build for another system lists its own.
INSTANTIATE_TEST_SUITE_P(ThisBuild, FileWatchContract,
                         ::testing::Values(Layer{"platform", platform::createFileWatcher}),
                         [](const ::testing::TestParamInfo<Layer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tandel

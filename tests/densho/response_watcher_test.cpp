// The watcher on real folders with the platform's notifier: which changes
// are handed on, when, and the notices of start and stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "host/densho/response_watcher.h"
#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct HandOff {
  std::string path;
  Clock::time_point at;
};

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() : folder(dir / "shared"), messages(sender, folder) {
    folder.createDenshoDirs(dir / "shared");
    folder.setBridgeEnabled(true);
    watcher = std::make_unique<ResponseWatcher>(
        folder, messages, timers, platform::createFileWatcher, [this](const std::string& p) {
          std::lock_guard l(mu);
          handed.push_back({p, Clock::now()});
        });
  }
  // The timers' callbacks write `handed`: they stop before it goes.
  ~WatcherTest() override {
    watcher.reset();
    timers.shutdown();
  }
  // The hand-offs once one satisfies `done` (or after a generous ceiling).
  std::vector<HandOff> handedUntil(const std::function<bool(const HandOff&)>& done) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (true) {
      {
        std::lock_guard l(mu);
        if (std::any_of(handed.begin(), handed.end(), done) || Clock::now() > deadline) {
          return handed;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  std::vector<HandOff> handedOnce(size_t n) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (true) {
      {
        std::lock_guard l(mu);
        if (handed.size() >= n || Clock::now() > deadline) return handed;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  // A file written after everything else is handed on after it: the timers
  // fire in order of expiry on one thread, and the events of earlier changes
  // came first, so once it is handed on the list is complete.
  std::vector<std::string> settledPaths(const std::string& sentinel) {
    writeFile(res(sentinel), "x");
    std::vector<std::string> paths;
    for (const HandOff& h :
         handedUntil([&](const HandOff& h) { return h.path == res(sentinel); })) {
      paths.push_back(h.path);
    }
    EXPECT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), res(sentinel)) << "the sentinel came last";
    if (!paths.empty()) paths.pop_back();
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  std::string res(const std::string& name) { return folder.folders()->res + "/" + name; }

  TempDir dir;
  RecordingSender sender;
  SharedFolder folder;
  BridgeMessages messages;
  TimerThread timers;
  std::mutex mu;
  std::vector<HandOff> handed;  // guarded by mu
  std::unique_ptr<ResponseWatcher> watcher;
};

TEST_F(WatcherTest, StartAndStopNotices) {
  watcher->stopResponseWatcher();
  EXPECT_TRUE(sender.notices().empty());
  watcher->startResponseWatcher();
  EXPECT_FALSE(watcher->isWatcherNull());
  EXPECT_EQ(sender.notices(), (std::vector<std::string>{"監視中フォルダ", folder.folders()->res,
                                                        folder.folders()->pdf}));
  watcher->startResponseWatcher();
  EXPECT_EQ(sender.notices(), std::vector<std::string>{"既にレスポンスを監視中..."});
  watcher->stopResponseWatcher();
  EXPECT_TRUE(watcher->isWatcherNull());
  EXPECT_EQ(sender.notices(), (std::vector<std::string>{"監視チャンネル クローズ",
                                                        "レスポンス監視を停止", "watchLoop終了"}));
  // A missing folder is still watched for the other one.
  std::filesystem::remove(folder.folders()->pdf);
  watcher->startResponseWatcher();
  EXPECT_EQ(sender.notices(), (std::vector<std::string>{"監視中フォルダ", folder.folders()->res}));
}

TEST_F(WatcherTest, BurstOfWritesIsHandedOnOnceAfterTheQuietPeriod) {
  watcher->startResponseWatcher();
  const std::string p = res("a.xml");
  FILE* f = std::fopen(p.c_str(), "w");
  ASSERT_TRUE(f);
  Clock::time_point last;
  for (int i = 0; i < 3; ++i) {
    std::fputs("x", f);
    std::fflush(f);
    last = Clock::now();
  }
  std::fclose(f);
  std::vector<HandOff> got = handedOnce(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, p);
  EXPECT_GE(got[0].at - last, 190ms);
  EXPECT_EQ(settledPaths("s1.xml"), std::vector<std::string>{p});

  // A later write is a new burst.
  writeFile(p, "again");
  EXPECT_EQ(settledPaths("s2.xml"), (std::vector<std::string>{p, p, res("s1.xml")}));
}

TEST_F(WatcherTest, WhatIsHandedOnAndWhatIsNot) {
  writeFile(res("old.xml"), "x");
  writeFile(dir / "outside.xml", "x");
  std::filesystem::create_directory(res("sub"));
  watcher->startResponseWatcher();

  ::unlink(res("old.xml").c_str());                                // removal
  ::chmod(res("sub").c_str(), 0700);                               // attributes
  writeFile(res("sub/inner.xml"), "x");                            // inside a subfolder
  std::filesystem::rename(dir / "outside.xml", res("moved.xml"));  // moved in
  writeFile(folder.folders()->pdf + "/p.pdf", "%PDF");             // the pdf folder
  EXPECT_EQ(settledPaths("s1.xml"),
            (std::vector<std::string>{folder.folders()->pdf + "/p.pdf", res("moved.xml")}));

  // Renaming away hands nothing on.
  std::filesystem::rename(res("moved.xml"), dir / "away.xml");
  EXPECT_EQ(settledPaths("s2.xml"), (std::vector<std::string>{folder.folders()->pdf + "/p.pdf",
                                                              res("moved.xml"), res("s1.xml")}));
}

TEST_F(WatcherTest, ArmedTimersStillFireAfterTheStop) {
  watcher->startResponseWatcher();
  writeFile(res("late.xml"), "x");
  std::this_thread::sleep_for(50ms);
  watcher->stopResponseWatcher();
  EXPECT_EQ(handedOnce(1).size(), 1u);
}

TEST_F(WatcherTest, RestartWhileFilesArrive) {
  std::atomic<bool> stop{false};
  std::thread module([&] {
    for (int i = 0; !stop; ++i) {
      writeFile(res("f" + std::to_string(i % 50) + ".xml"), "x");
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 20; ++i) {
    watcher->startResponseWatcher();
    std::this_thread::sleep_for(5ms);
    watcher->stopResponseWatcher();
  }
  watcher->startResponseWatcher();
  stop = true;
  module.join();
  EXPECT_FALSE(handedOnce(1).empty());
}

TEST_F(WatcherTest, FolderThatWentIsMadeAndWatchedAgain) {
  namespace fs = std::filesystem;
  const std::string resDir = folder.folders()->res, old = dir / "shared/res.old";
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"removed", [&] { fs::remove_all(resDir); }},
      {"renamed away", [&] { fs::rename(resDir, old); }},
      {"replaced by another folder",
       [&] {
         fs::create_directory(dir / "shared/new");
         writeFile(dir / "shared/new/inside.xml", "x");
         fs::rename(resDir, old);
         fs::rename(dir / "shared/new", resDir);
       }},
  };
  for (const auto& [name, pullAway] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(old);
    fs::create_directories(resDir);
    watcher->startResponseWatcher();
    pullAway();
    // Changes in the folder that went are no longer taken for res/.
    if (fs::exists(old)) writeFile(old + "/stale.xml", "x");
    for (int i = 0; i < 400 && !fs::is_directory(resDir); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::is_directory(resDir));
    // Whether it comes before or after the folder is watched again, a file
    // written now is handed on.
    writeFile(res("fresh.xml"), "x");
    std::vector<std::string> want = {res("fresh.xml")};
    if (name == "replaced by another folder") want.push_back(res("inside.xml"));
    std::vector<std::string> paths;
    for (const HandOff& h : handedOnce(want.size())) paths.push_back(h.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, want);
    watcher->stopResponseWatcher();
    std::lock_guard l(mu);
    handed.clear();
  }
}

}  // namespace
}  // namespace tandel::test

// The watcher's decisions with scripted notifiers: the test says what the
// notifiers report and when they fail, and checks what is handed on, when,
// which notifiers are made and closed, and what is logged. Only the shared
// folder the watcher makes again and lists is real.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/log.h"
#include "host/densho/response_watcher.h"
#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using platform::FileWatchItem;

// Notifiers whose reports the test feeds. Each keeps the promise of the real
// ones: no call of its sink once close() has returned.
class ScriptedNotifiers {
 public:
  platform::FileWatcherFactory factory() {
    return [this](const std::vector<std::string>& folders,
                  platform::FileWatchSink sink) -> Result<platform::FileWatchStart> {
      std::lock_guard l(mu_);
      if (!failCreation_.empty()) return Error{std::exchange(failCreation_, "")};
      auto n = std::make_shared<Notifier>();
      n->sink = std::move(sink);
      platform::FileWatchStart start;
      for (const std::string& f : folders) {
        auto failed = failFolder_.find(f);
        if (failed != failFolder_.end()) {
          start.folders.push_back(Error{failed->second});
        } else {
          start.folders.push_back({});
          n->watched.push_back(f);
        }
      }
      made_.push_back({folders, n->watched, n});
      cv_.notify_all();
      start.watcher = std::make_unique<Handle>(n);
      return start;
    };
  }

  void failNextCreation(std::string text) {
    std::lock_guard l(mu_);
    failCreation_ = std::move(text);
  }
  void failFolder(const std::string& folder, std::string text) {
    std::lock_guard l(mu_);
    failFolder_[folder] = std::move(text);
  }
  void clearFailures() {
    std::lock_guard l(mu_);
    failFolder_.clear();
  }

  // Hands the item to the n-th notifier's sink (from 0), as its own thread
  // would; false when that notifier is closed.
  bool feed(size_t n, FileWatchItem item) {
    std::shared_ptr<Notifier> notifier = at(n);
    std::lock_guard l(notifier->mu);
    if (notifier->closed) return false;
    if (item.kind == FileWatchItem::Kind::kLost) {
      std::erase(notifier->watched, item.path);
    }
    notifier->sink(std::move(item));
    return true;
  }
  bool event(size_t n, const std::string& path, unsigned changes) {
    FileWatchItem item;
    item.path = path;
    item.changes = changes;
    return feed(n, std::move(item));
  }
  bool lose(size_t n, const std::string& folder) {
    FileWatchItem item;
    item.kind = FileWatchItem::Kind::kLost;
    item.path = folder;
    return feed(n, std::move(item));
  }

  size_t made() {
    std::lock_guard l(mu_);
    return made_.size();
  }
  // Waits (with a generous ceiling) until `count` notifiers have been made.
  bool waitForMade(size_t count) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 20s, [&] { return made_.size() >= count; });
  }
  // Waits until a notifier made as the `from`-th or later was made watching
  // `folder`; its index.
  std::optional<size_t> waitForWatcherOf(const std::string& folder, size_t from) {
    std::unique_lock l(mu_);
    std::optional<size_t> found;
    cv_.wait_for(l, 20s, [&] {
      for (size_t k = from; k < made_.size(); ++k) {
        const std::vector<std::string>& w = made_[k].watchedAtStart;
        if (std::find(w.begin(), w.end(), folder) != w.end()) found = k;
      }
      return found.has_value();
    });
    return found;
  }
  std::vector<std::string> foldersOf(size_t n) {
    std::lock_guard l(mu_);
    return made_.at(n).folders;
  }
  bool closed(size_t n) {
    std::shared_ptr<Notifier> notifier = at(n);
    std::lock_guard l(notifier->mu);
    return notifier->closed;
  }

 private:
  struct Notifier {
    std::mutex mu;  // held while the sink runs, so close() waits for it
    platform::FileWatchSink sink;
    std::vector<std::string> watched;  // guarded by mu
    bool closed = false;               // guarded by mu
  };
  class Handle : public platform::FileWatcher {
   public:
    explicit Handle(std::shared_ptr<Notifier> n) : n_(std::move(n)) {}
    ~Handle() override { close(); }
    std::vector<std::string> watchList() const override {
      std::lock_guard l(n_->mu);
      return n_->watched;
    }
    void close() override {
      std::lock_guard l(n_->mu);
      n_->closed = true;
    }

   private:
    std::shared_ptr<Notifier> n_;
  };
  struct Made {
    std::vector<std::string> folders;
    std::vector<std::string> watchedAtStart;
    std::shared_ptr<Notifier> notifier;
  };
  std::shared_ptr<Notifier> at(size_t n) {
    std::lock_guard l(mu_);
    return made_.at(n).notifier;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Made> made_;                         // guarded by mu_
  std::string failCreation_;                       // guarded by mu_
  std::map<std::string, std::string> failFolder_;  // guarded by mu_
};

struct HandOff {
  std::string path;
  Clock::time_point at;
};

class ScriptedWatcherTest : public ::testing::Test {
 protected:
  ScriptedWatcherTest() : folder(dir / "shared"), messages(sender, folder) {
    initLogging(logPath());
    folder.createDenshoDirs(dir / "shared");
    folder.setBridgeEnabled(true);
    watcher = std::make_unique<ResponseWatcher>(folder, messages, timers, notifiers.factory(),
                                                [this](const std::string& p) {
                                                  std::lock_guard l(mu);
                                                  handed.push_back({p, Clock::now()});
                                                });
  }
  ~ScriptedWatcherTest() override {
    watcher.reset();
    timers.shutdown();
    initLoggingToFds({});
  }

  std::string logPath() const { return dir / "host.log"; }
  std::string res() const { return folder.folders()->res; }
  std::string pdf() const { return folder.folders()->pdf; }
  bool logged(const std::string& text) { return waitForText(logPath(), text, 20s); }
  size_t timesLogged(const std::string& text) {
    const std::string log = readFileOr(logPath());
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // The paths handed on before (and without) `sentinel`, which is fed to
  // notifier `n` last: the quiet-period timers fire in order of expiry, so
  // once the sentinel is handed on everything fed before it has been.
  std::vector<std::string> handedBefore(size_t n, const std::string& sentinel) {
    EXPECT_TRUE(notifiers.event(n, sentinel, platform::kFileCreate));
    auto deadline = Clock::now() + 20s;
    std::vector<std::string> paths;
    while (Clock::now() < deadline) {
      {
        std::lock_guard l(mu);
        auto it = std::find_if(handed.begin(), handed.end(),
                               [&](const HandOff& h) { return h.path == sentinel; });
        if (it != handed.end()) {
          for (const HandOff& h : handed) {
            if (h.path != sentinel) paths.push_back(h.path);
          }
          handed.clear();
          std::sort(paths.begin(), paths.end());
          return paths;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the sentinel was never handed on";
    return paths;
  }

  TempDir dir;
  RecordingSender sender;
  SharedFolder folder;
  BridgeMessages messages;
  TimerThread timers;
  ScriptedNotifiers notifiers;
  std::mutex mu;
  std::vector<HandOff> handed;  // guarded by mu
  std::unique_ptr<ResponseWatcher> watcher;
};

TEST_F(ScriptedWatcherTest, OneNotifierForResAndPdfPerRunClosedByTheStop) {
  watcher->startResponseWatcher();
  ASSERT_EQ(notifiers.made(), 1u);
  EXPECT_EQ(notifiers.foldersOf(0), (std::vector<std::string>{res(), pdf()}));
  EXPECT_EQ(sender.notices(), (std::vector<std::string>{"監視中フォルダ", res(), pdf()}));
  watcher->startResponseWatcher();
  EXPECT_EQ(notifiers.made(), 1u) << "a second start makes nothing";
  EXPECT_EQ(sender.notices(), std::vector<std::string>{"既にレスポンスを監視中..."});

  watcher->stopResponseWatcher();
  EXPECT_TRUE(notifiers.closed(0));
  EXPECT_FALSE(notifiers.event(0, res() + "/late.xml", platform::kFileCreate));
  EXPECT_EQ(sender.notices(), (std::vector<std::string>{"監視チャンネル クローズ",
                                                        "レスポンス監視を停止", "watchLoop終了"}));
  watcher->startResponseWatcher();
  ASSERT_EQ(notifiers.made(), 2u);
  EXPECT_EQ(handedBefore(1, res() + "/s.xml"), std::vector<std::string>{});
}

TEST_F(ScriptedWatcherTest, NotifierFailuresAreLoggedAndWhatCanBeWatchedIs) {
  const struct {
    const char* what;
    std::function<void()> script;
    std::string errorLine;
    std::vector<std::string> notices;
  } cases[] = {
      {"no notifier",
       [&] { notifiers.failNextCreation("no notifier here"); },
       "レスポンス監視初期化エラー: no notifier here",
       {}},
      {"res cannot be watched",
       [&] { notifiers.failFolder(res(), "res is busy"); },
       "レスポンス監視フォルダ追加エラー: res is busy",
       {"監視中フォルダ", pdf()}},
      {"pdf cannot be watched",
       [&] { notifiers.failFolder(pdf(), "pdf is busy"); },
       "PDF監視フォルダ追加エラー: pdf is busy",
       {"監視中フォルダ", res()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.script();
    watcher->startResponseWatcher();
    EXPECT_TRUE(logged(c.errorLine));
    EXPECT_EQ(sender.notices(), c.notices);
    EXPECT_EQ(watcher->isWatcherNull(), c.notices.empty());
    watcher->stopResponseWatcher();
    sender.notices();
    notifiers.clearFailures();
  }
}

TEST_F(ScriptedWatcherTest, EachPathIsHandedOnOncePerBurstAfterTheQuietPeriod) {
  watcher->startResponseWatcher();
  const std::string a = res() + "/a.xml", b = pdf() + "/b.pdf";
  Clock::time_point lastA;
  for (int i = 0; i < 3; ++i) {
    notifiers.event(0, a, i == 0 ? platform::kFileCreate : platform::kFileWrite);
    lastA = Clock::now();
    notifiers.event(0, b, platform::kFileWrite);
    std::this_thread::sleep_for(50ms);  // the module writing in steps
  }
  const std::vector<std::string> ignored = {res() + "/removed.xml", res() + "/moved-away.xml",
                                            res() + "/mode.xml"};
  notifiers.event(0, ignored[0], platform::kFileRemove);
  notifiers.event(0, ignored[1], platform::kFileRename);
  notifiers.event(0, ignored[2], platform::kFileChmod);
  for (auto deadline = Clock::now() + 20s; Clock::now() < deadline;) {
    {
      std::lock_guard l(mu);
      if (!handed.empty()) {
        EXPECT_EQ(handed[0].path, a) << "a's burst ended first";
        EXPECT_GE(handed[0].at - lastA, 190ms) << "handed on before the quiet period";
        break;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(handedBefore(0, res() + "/s1.xml"), (std::vector<std::string>{b, a}));  // sorted

  // A later event on the same path is a new burst.
  notifiers.event(0, a, platform::kFileWrite);
  EXPECT_EQ(handedBefore(0, res() + "/s2.xml"), std::vector<std::string>{a});
}

TEST_F(ScriptedWatcherTest, ANotifierErrorIsLoggedAndWatchingGoesOn) {
  watcher->startResponseWatcher();
  FileWatchItem error;
  error.kind = FileWatchItem::Kind::kError;
  error.error = "events were dropped";
  notifiers.feed(0, error);
  EXPECT_TRUE(logged("レスポンスファイル監視エラー: events were dropped"));
  notifiers.event(0, res() + "/a.xml", platform::kFileCreate);
  EXPECT_EQ(handedBefore(0, res() + "/s.xml"), std::vector<std::string>{res() + "/a.xml"});
  EXPECT_EQ(notifiers.made(), 1u) << "an error is no loss";
}

// A folder that went is made again, watched by a notifier of its own, and
// what is in it then is handed on as if just written; each later loss
// replaces that notifier, and the stop closes every one.
TEST_F(ScriptedWatcherTest, ALostFolderIsMadeAgainAndWatchedByANewNotifier) {
  watcher->startResponseWatcher();
  const std::string r = res();
  fs::remove_all(r);
  ASSERT_TRUE(notifiers.lose(0, r));
  ASSERT_TRUE(notifiers.waitForMade(2));
  EXPECT_EQ(notifiers.foldersOf(1), std::vector<std::string>{r});
  EXPECT_TRUE(fs::is_directory(r)) << "made again";
  EXPECT_TRUE(logged("Response folder is no longer watched (removed, moved or replaced): " + r));
  EXPECT_TRUE(logged("Response folder is watched again: " + r));
  EXPECT_FALSE(notifiers.closed(0)) << "the first notifier still watches pdf";
  notifiers.event(1, r + "/fresh.xml", platform::kFileCreate);
  notifiers.event(0, pdf() + "/p.pdf", platform::kFileCreate);
  EXPECT_EQ(handedBefore(1, r + "/s1.xml"),
            (std::vector<std::string>{pdf() + "/p.pdf", r + "/fresh.xml"}));

  // Replaced by a folder that holds an answer and a subfolder: the answer is
  // taken as new, the subfolder is not.
  fs::rename(r, dir / "res.old");
  fs::create_directories(dir / "new/sub");
  writeFile(dir / "new/answer.xml", "x");
  fs::rename(dir / "new", r);
  ASSERT_TRUE(notifiers.lose(1, r));
  ASSERT_TRUE(notifiers.waitForMade(3));
  EXPECT_EQ(handedBefore(2, r + "/s2.xml"), std::vector<std::string>{r + "/answer.xml"});
  EXPECT_TRUE(notifiers.closed(1)) << "the notifier that lost the folder is replaced";

  watcher->stopResponseWatcher();
  EXPECT_TRUE(notifiers.closed(0));
  EXPECT_TRUE(notifiers.closed(2));
}

// Until the folder can be made and watched again it is tried every second,
// and the failure is logged once.
TEST_F(ScriptedWatcherTest, AFolderThatCannotBeWatchedAgainIsTriedUntilItCan) {
  watcher->startResponseWatcher();
  const std::string r = res(), shared = folder.folders()->shared;
  const std::string notYet = "Response folder cannot be watched again yet, trying every 1000 ms: ";

  // The shared folder itself is gone: res is never made outside it.
  fs::rename(shared, dir / "away");
  ASSERT_TRUE(notifiers.lose(0, r));
  EXPECT_TRUE(logged(notYet));
  fs::rename(dir / "away", shared);
  fs::remove_all(r);
  ASSERT_TRUE(notifiers.waitForMade(2));
  EXPECT_TRUE(fs::is_directory(r));
  EXPECT_TRUE(logged("Response folder is watched again: " + r));
  EXPECT_EQ(timesLogged(notYet), 1u);

  // The notifier cannot watch the folder: a new one is asked for each time.
  notifiers.failFolder(r, "watch limit reached");
  writeFile(r + "/waiting.xml", "x");
  ASSERT_TRUE(notifiers.lose(1, r));
  ASSERT_TRUE(notifiers.waitForMade(4));
  EXPECT_TRUE(logged(notYet + "watch limit reached"));
  EXPECT_EQ(timesLogged(notYet + "watch limit reached"), 1u);
  notifiers.clearFailures();
  std::optional<size_t> watching = notifiers.waitForWatcherOf(r, 2);
  ASSERT_TRUE(watching);
  EXPECT_EQ(handedBefore(*watching, r + "/s.xml"), std::vector<std::string>{r + "/waiting.xml"});
  for (size_t n = 1; n < *watching; ++n) EXPECT_TRUE(notifiers.closed(n)) << n;
}

TEST_F(ScriptedWatcherTest, AStopWhileAFolderIsLostClosesEveryNotifier) {
  watcher->startResponseWatcher();
  notifiers.failFolder(res(), "not yet");
  ASSERT_TRUE(notifiers.lose(0, res()));
  ASSERT_TRUE(notifiers.waitForMade(2));
  watcher->stopResponseWatcher();
  const size_t made = notifiers.made();
  for (size_t n = 0; n < made; ++n) EXPECT_TRUE(notifiers.closed(n)) << n;
  EXPECT_EQ(sender.notices(),
            (std::vector<std::string>{"監視中フォルダ", res(), pdf(), "監視チャンネル クローズ",
                                      "レスポンス監視を停止", "watchLoop終了"}));
}

}  // namespace
}  // namespace tandel::test

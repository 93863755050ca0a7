#include "host/densho/response_watcher.h"

#include <map>
#include <optional>

#include "common/crash.h"
#include "common/joining_thread.h"
#include "common/log.h"
#include "common/paths.h"
#include "host/densho/shared_file.h"

namespace tandel {

struct ResponseWatcher::Running {
  std::shared_ptr<WatchItemQueue> queue;
  std::unique_ptr<platform::FileWatcher> notifier;  // res and pdf, as started
  JoiningThread loop;                               // watchLoop over queue
  // Ends the notifier, then the loop.
  void end() {
    notifier->close();
    queue->close();
    loop.join();
  }
};

namespace {

// The quiet-period timers of one loop: one per path, re-armed by every event.
struct TimerTable {
  std::mutex mu;
  std::map<std::string, TimerThread::Id> timers;  // guarded by mu
};

// The status the notifier gave the i-th folder it was asked for.
Status folderStatus(const platform::FileWatchStart& started, size_t i) {
  if (i < started.folders.size()) return started.folders[i];
  return Error{"the notifier did not report this folder"};
}

}  // namespace

ResponseWatcher::ResponseWatcher(const SharedFolder& folder, BridgeMessages& messages,
                                 TimerThread& timers, platform::FileWatcherFactory watchers,
                                 std::function<void(const std::string&)> handOn)
    : folder_(folder),
      messages_(messages),
      timers_(timers),
      watchers_(std::move(watchers)),
      handOn_(std::move(handOn)) {}

ResponseWatcher::~ResponseWatcher() {
  shutdown();
}

void ResponseWatcher::shutdown() {
  if (std::unique_ptr<Running> r = takeRunning()) r->end();
}

bool ResponseWatcher::isWatcherNull() const {
  std::lock_guard lock(mu_);
  return running_ == nullptr;
}

std::unique_ptr<ResponseWatcher::Running> ResponseWatcher::takeRunning() {
  std::lock_guard lock(mu_);
  return std::move(running_);
}

void ResponseWatcher::startResponseWatcher() {
  if (!isWatcherNull()) {
    messages_.printDenshoLog("既にレスポンスを監視中...");
    return;
  }
  std::shared_ptr<const DenshoFolders> f = folder_.folders();
  if (!Exists(f->shared)) {
    messages_.sendDenshoExtensionDetailError("", "電子処方箋拡張連携フォルダが存在しません。",
                                             f->shared);
    return;
  }
  auto queue = std::make_shared<WatchItemQueue>();
  Result<platform::FileWatchStart> started = watchers_({f->res, f->pdf}, sinkInto(queue));
  if (!started) {
    printErrorLog("レスポンス監視初期化エラー: %s", started.error().text);
    return;
  }
  if (Status s = folderStatus(*started, 0); !s) {
    printErrorLog("レスポンス監視フォルダ追加エラー: %s", s.error().text);
  }
  if (Status s = folderStatus(*started, 1); !s) {
    printErrorLog("PDF監視フォルダ追加エラー: %s", s.error().text);
  }
  auto running = std::make_unique<Running>();
  running->queue = queue;
  running->notifier = std::move(started->watcher);
  const platform::FileWatcher& notifier = *running->notifier;
  running->loop = JoiningThread([this, queue] {
    CrashStack crashStack;
    watchLoop(queue);
  });
  {
    std::lock_guard lock(mu_);
    running_ = std::move(running);
  }
  messages_.printDenshoLog("監視中フォルダ");
  for (const std::string& path : notifier.watchList()) messages_.printDenshoLog(path);
}

void ResponseWatcher::stopResponseWatcher() {
  std::unique_ptr<Running> r = takeRunning();
  if (!r) return;
  // The loop ends once the notifier is closed and says so before the stop
  // is reported; the owner's closing notice follows.
  r->end();
  messages_.printDenshoLog("レスポンス監視を停止");
  messages_.printDenshoLog("watchLoop終了");
}

void ResponseWatcher::watchLoop(const std::shared_ptr<WatchItemQueue>& queue) {
  using Clock = std::chrono::steady_clock;
  // Shared with the timers' callbacks, which may fire after this loop ended.
  auto table = std::make_shared<TimerTable>();
  // Hands the path on once it has been quiet for the quiet period.
  auto notice = [&](const std::string& path) {
    std::lock_guard lock(table->mu);
    auto it = table->timers.find(path);
    if (it == table->timers.end()) {
      TimerThread& timers = timers_;
      auto handOn = handOn_;
      auto id = std::make_shared<TimerThread::Id>(0);
      *id = timers.create([table, &timers, path, handOn, id] {
        handOn(path);
        std::lock_guard l(table->mu);
        // An event that re-armed the timer after it fired starts a new burst:
        // the timer stays for it.
        if (!timers.armed(*id)) {
          table->timers.erase(path);
          timers.remove(*id);
        }
      });
      it = table->timers.emplace(path, *id).first;
    }
    timers_.arm(it->second, kQuietPeriod);
  };

  // Folders whose watch was lost, and whether the failure to watch them
  // again has been logged.
  std::map<std::string, bool> lost;
  // A notifier of its own for each folder that came back; it replaces the
  // one before it for that folder, which had lost it.
  std::map<std::string, std::unique_ptr<platform::FileWatcher>> rewatched;
  Clock::time_point retryAt;
  while (true) {
    std::optional<Clock::time_point> until;
    if (!lost.empty()) until = retryAt;
    platform::FileWatchItem item;
    const WatchItemQueue::Wait got = queue->next(until, item);
    if (got == WatchItemQueue::Wait::kClosed) break;
    if (got == WatchItemQueue::Wait::kTimeout) {
      // Time to try the lost folders again.
    } else if (item.kind == platform::FileWatchItem::Kind::kError) {
      printErrorLog("レスポンスファイル監視エラー: %s", item.error);
    } else if (item.kind == platform::FileWatchItem::Kind::kLost) {
      printErrorLog("Response folder is no longer watched (removed, moved or replaced): %s",
                    item.path);
      lost.emplace(item.path, false);
      // A removal is often part of a larger one: let it settle first.
      retryAt = Clock::now() + kRestoreDelay;
    } else if (item.kind == platform::FileWatchItem::Kind::kEvent &&
               (item.changes & (platform::kFileCreate | platform::kFileWrite))) {
      notice(item.path);
    }
    if (lost.empty() || Clock::now() < retryAt) continue;

    // The folder is made again inside the shared folder (never the shared
    // folder itself, and never through a link) and watched again; what it
    // already holds is taken as just written.
    std::shared_ptr<const DenshoFolders> f = folder_.folders();
    for (auto it = lost.begin(); it != lost.end();) {
      const std::string& dir = it->first;
      Status s = makeSharedFolder(*f, dir);
      std::unique_ptr<platform::FileWatcher> notifier;
      if (s) {
        Result<platform::FileWatchStart> started = watchers_({dir}, sinkInto(queue));
        if (!started) {
          s = started.error();
        } else {
          s = folderStatus(*started, 0);
          notifier = std::move(started->watcher);
        }
      }
      Result<std::vector<DirEntry>> entries =
          s ? listSharedFolder(*f, dir) : Result<std::vector<DirEntry>>(s.error());
      if (!entries) {
        if (!it->second) {
          printErrorLog("Response folder cannot be watched again yet, trying every %d ms: %v",
                        static_cast<int64_t>(kRestoreInterval.count()), entries.error());
          it->second = true;
        }
        ++it;
        continue;
      }
      printErrorLog("Response folder is watched again: %s", dir);
      rewatched[dir] = std::move(notifier);
      for (const DirEntry& e : *entries) {
        if (!e.isDir) notice(joinPath(dir, e.name));
      }
      it = lost.erase(it);
    }
    retryAt = Clock::now() + kRestoreInterval;
  }
  rewatched.clear();  // their callbacks end before the loop does
  messages_.printDenshoLog("監視チャンネル クローズ");
}

}  // namespace tandel

// Watches `res` and `pdf` of the shared folder and hands each file on once
// it has been quiet for 200 ms. At most one watcher runs at a time; start
// and stop are called from the reader thread and return when done. The
// notifiers come from the factory it is given (the platform's in the host, a
// scripted one in tests); every decision on what they report is made here,
// on the watcher's own loop thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/densho/bridge_messages.h"
#include "host/densho/shared_folder.h"
#include "host/densho/timer_thread.h"
#include "host/densho/watch_item_queue.h"
#include "platform/file_watch.h"

namespace tandel {

class ResponseWatcher {
 public:
  static constexpr std::chrono::milliseconds kQuietPeriod{200};
  // A watched folder that went is made and watched again this long after it
  // went, then every interval while that fails (the shared folder is away).
  static constexpr std::chrono::milliseconds kRestoreDelay{500};
  static constexpr std::chrono::milliseconds kRestoreInterval{1000};

  // `handOn` receives the full path of each quiet file, on the timer thread:
  // it must only post the work elsewhere.
  ResponseWatcher(const SharedFolder& folder, BridgeMessages& messages, TimerThread& timers,
                  platform::FileWatcherFactory watchers,
                  std::function<void(const std::string&)> handOn);
  ~ResponseWatcher();  // shutdown()
  ResponseWatcher(const ResponseWatcher&) = delete;
  ResponseWatcher& operator=(const ResponseWatcher&) = delete;

  void startResponseWatcher();
  void stopResponseWatcher();
  bool isWatcherNull() const;
  // Ends a running watcher without notices.
  void shutdown();

 private:
  struct Running;
  void watchLoop(const std::shared_ptr<WatchItemQueue>& queue);
  std::unique_ptr<Running> takeRunning();

  const SharedFolder& folder_;
  BridgeMessages& messages_;
  TimerThread& timers_;
  const platform::FileWatcherFactory watchers_;
  const std::function<void(const std::string&)> handOn_;
  mutable std::mutex mu_;
  std::unique_ptr<Running> running_;  // guarded by mu_; null: no watcher runs
};

}  // namespace tandel

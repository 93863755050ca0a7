#include "host/densho/bridge.h"

#include "common/log.h"
#include "common/settings_keys.h"

namespace tandel {

Bridge::Bridge(Sender& sender, SharedFolder& folder, Sessions& sessions, Settings& settings,
               platform::FileWatcherFactory watchers,
               std::function<void(const std::string&)> openFile)
    : folder_(folder),
      settings_(settings),
      messages_(sender, folder),
      pool_(kPoolThreads),
      processor_({folder, sessions, messages_, timers_, pool_, std::move(openFile)}),
      watcher_(folder, messages_, timers_, std::move(watchers),
               [this](const std::string& path) {
                 pool_.post([this, path] { processor_.processResponse(path); });
               }),
      writer_(folder, messages_, watcher_) {}

Bridge::~Bridge() {
  // The watcher first (no new files), then the timers (no new work), then the
  // work already running.
  watcher_.shutdown();
  timers_.shutdown();
  pool_.shutdown();
}

bool Bridge::setupDenshoDirs(const Message& m) {
  const bool enabled = isTrue(member(m, "densho_enabled"));
  folder_.setBridgeEnabled(enabled);
  if (!enabled) {
    stopResponseWatcher();
    return false;
  }
  if (!has(m, "densho_dir_path")) {
    stopResponseWatcher();
    printErrorLog("VEVUZIvivedezaveduzozerivedi");
    return false;
  }
  const std::string path = member(m, "densho_dir_path");
  if (path == folder_.sharedFolder()) return watcher_.isWatcherNull();

  folder_.createDenshoDirs(path);
  folder_.setSharedFolder(path);
  settings_.writeKey(kDenshoSection, kSharedDirKey, path);
  messages_.printDenshoLog("電処連携フォルダ変更:" + path);
  stopResponseWatcher();
  return true;
}

}  // namespace tandel

// The e-prescription bridge as the dispatcher sees it: folder setup, the
// request writer, the response watcher and the response processor, with
// the one timer thread and the small pool that their waits and file work
// run on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/densho/bridge_messages.h"
#include "host/densho/request_writer.h"
#include "host/densho/response_processor.h"
#include "host/densho/response_watcher.h"
#include "host/densho/shared_folder.h"
#include "host/densho/timer_thread.h"
#include "host/densho/work_pool.h"
#include "host/handlers.h"
#include "host/sender.h"
#include "host/sessions.h"
#include "host/settings.h"

namespace tandel {

class Bridge : public DenshoService {
 public:
  static constexpr unsigned kPoolThreads = 4;

  // `watchers` makes the response watcher's notifiers.
  Bridge(Sender& sender, SharedFolder& folder, Sessions& sessions, Settings& settings,
         platform::FileWatcherFactory watchers, std::function<void(const std::string&)> openFile);
  ~Bridge() override;

  bool setupDenshoDirs(const Message& message) override;
  void startResponseWatcher() override { watcher_.startResponseWatcher(); }
  void stopResponseWatcher() override { watcher_.stopResponseWatcher(); }
  void checkDenshoResponse() override { processor_.checkDenshoResponse(); }
  void densho(const Message& message) override { writer_.densho(message); }

 private:
  SharedFolder& folder_;
  Settings& settings_;
  BridgeMessages messages_;
  TimerThread timers_;
  WorkPool pool_;
  ResponseProcessor processor_;
  ResponseWatcher watcher_;
  RequestWriter writer_;
};

}  // namespace tandel

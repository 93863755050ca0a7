// The host's shared state, settled at start-up: what the subsystems are
// made from and what the dispatcher reaches besides the services it hands
// commands to (host/handlers.h). Everything here outlives them all.
#pragma once

#include "host/densho/shared_folder.h"
#include "host/download_dir.h"
#include "host/eventloop.h"
#include "host/sender.h"
#include "host/sessions.h"
#include "host/settings.h"

namespace tandel {

struct HostContext {
  Sender& sender;
  EventLoop& eventLoop;
  Sessions& sessions;
  Settings& settings;
  DownloadDir& downloadDir;
  SharedFolder& sharedFolder;
};

}  // namespace tandel

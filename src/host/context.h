// What the host settles at start-up and every subsystem shares.
#pragma once

#include <string>

#include "host/densho/shared_folder.h"
#include "host/download_dir.h"
#include "host/eventloop.h"
#include "host/sender.h"
#include "host/sessions.h"
#include "host/settings.h"

namespace tandel {

struct HostPaths {
  std::string home;
  std::string settingsDir;
  std::string settingsFile;
  std::string logFile;
};

struct HostContext {
  HostPaths paths;
  Sender& sender;
  EventLoop& eventLoop;
  Sessions& sessions;
  Settings& settings;
  DownloadDir& downloadDir;
  SharedFolder& sharedFolder;
};

}  // namespace tandel

#include "host/run_host.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <thread>

#include "common/crash.h"
#include "common/download_folder.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/settings_keys.h"
#include "host/channel.h"
#include "host/context.h"
#include "host/dispatcher.h"
#include "host/services.h"

namespace tandel {
namespace {

class ChannelSender : public Sender {
 public:
  explicit ChannelSender(Channel& c) : c_(c) {}
  void send(const Message& m) override { c_.send(m); }

 private:
  Channel& c_;
};

// Where the host keeps its settings and its log, settled first of all.
struct HostPaths {
  std::string home;
  std::string settingsDir;
  std::string settingsFile;
  std::string logFile;
};

// Bounds the orderly shutdown: a subsystem that cannot stop (a thread stuck
// in a system call) must not keep a host that the browser closed alive.
constexpr unsigned kShutdownLimitSeconds = 5;

void onShutdownTimeout(int) {
  static const char text[] = "shutdown did not finish; ending the process\n";
  (void)!::write(STDERR_FILENO, text, sizeof text - 1);
  ::_exit(0);
}

}  // namespace

void runHost(BodyHook hook) {
  // A browser that went away must not kill us with SIGPIPE mid-write.
  ::signal(SIGPIPE, SIG_IGN);

  HostPaths paths;
  paths.home = homeDir();
  paths.settingsDir = settingsDir(paths.home);
  paths.settingsFile = settingsFilePath(paths.home);
  paths.logFile = joinPath(paths.settingsDir, "TandelCloudExtension.log");

  (void)makeDirs(paths.settingsDir);
  (void)touchFile(paths.settingsFile);
  // Standard output carries the frames: in the fallback both logs go to
  // standard error so that no log text can break the channel.
  initLogging(paths.logFile, LogFallback{STDERR_FILENO, STDERR_FILENO});

  Sessions sessions;
  SharedFolder sharedFolder(inHome(paths.home, kDefaultSharedFolderName));
  Settings settings(paths.settingsFile);
  const bool loaded = settings.load();
  std::optional<std::string> location;
  if (loaded) location = settings.readValue(kDownloadSection, kLocationKey);
  // Whether Location names a folder is asked before the shared folder's
  // folders are made, which might make it one.
  DownloadDir downloadDir(startDownloadFolder(location, paths.home), settings);
  if (loaded) {
    std::optional<std::string> shared = settings.readValue(kDenshoSection, kSharedDirKey);
    if (!shared) {
      settings.writeKeyWithoutReload(kDenshoSection, kSharedDirKey, sharedFolder.sharedFolder());
    } else if (!shared->empty()) {
      sharedFolder.setSharedFolder(*shared);
    }
  }
  sharedFolder.createDenshoDirs(sharedFolder.sharedFolder());
  for (const char* sub : {"downloads", "print", "complete", "receipt"}) {
    (void)makeDirs(downloadDir.tandelTmpDir(sub));
  }

  Channel channel(STDIN_FILENO, STDOUT_FILENO);
  ChannelSender sender(channel);
  EventLoop eventLoop;
  HostContext context{sender, eventLoop, sessions, settings, downloadDir, sharedFolder};
  {
    HostServices services = makeHostServices(context);
    eventLoop.setPlatform(services.runLoop);
    Dispatcher dispatcher(context, services.handlers());

    installCrashHandlers();
    // Set by the reader when the input has ended and it has stopped the loop:
    // only then does the main thread shut the subsystems down in order.
    std::atomic<bool> inputEnded{false};
    std::thread reader([&] {
      CrashStack crashStack;
      Channel::ReadEnd end;
      try {
        end = channel.read([&](std::string body) {
          if (hook) hook(body);
          dispatcher.parseMessage(std::move(body));
        });
      } catch (const std::exception& e) {
        logCrash(e.what());
        ::_exit(0);
      } catch (...) {
        logCrash("unknown exception");
        ::_exit(0);
      }
      if (end == Channel::ReadEnd::kBodyReadFailed) ::_exit(1);
      inputEnded.store(true);
      eventLoop.Stop();
    });
    eventLoop.Run();
    // The loop also returns after a crash in work it ran: that ends the
    // process at once, with the reader still blocked in its read.
    if (!inputEnded.load()) ::_exit(0);
    reader.join();
    ::signal(SIGALRM, onShutdownTimeout);
    ::alarm(kShutdownLimitSeconds);
    // Leaving this scope stops the watcher, the timers, the response workers
    // and the claim-file transfer before the process ends.
  }
  checkLeaksBeforeExit();
  ::_exit(0);
}

}  // namespace tandel

#include "host/services.h"

#include "host/densho/bridge.h"
#include "host/desktop/main_thread_ui.h"
#include "host/handoff/handoff_service.h"
#include "host/handoff/print_launch.h"
#include "host/input_mode.h"
#include "host/input_mode_worker.h"
#include "host/main_thread_input_sources.h"
#include "platform/browser.h"
#include "platform/file_watch.h"

namespace tandel {

HostServices makeHostServices(const HostContext& context) {
  HostServices s;
  MainThreadRunner onMainThread = [&loop = context.eventLoop](std::function<void()> f) {
    loop.Do(std::move(f));
  };
  auto ui = std::make_unique<MainThreadUi>(platform::makeDesktop(), onMainThread);
  s.runLoop = ui.get();
  s.ui = std::move(ui);
  s.handoff = std::make_unique<FileHandoff>(context.downloadDir, *s.ui);
  s.print = std::make_unique<PrintLauncher>();
  s.densho =
      std::make_unique<Bridge>(context.sender, context.sharedFolder, context.sessions,
                               context.settings, platform::createFileWatcher, platform::openFile);
  s.inputSources = inputSourcesForHost(platform::makeInputSources(), onMainThread);
  s.inputMode = std::make_unique<InputModeWorker>(std::make_unique<InputMode>(*s.inputSources));
  return s;
}

}  // namespace tandel

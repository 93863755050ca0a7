#include "host/services.h"

#include "host/densho/bridge.h"
#include "host/handoff/handoff_service.h"
#include "host/handoff/print_launch.h"
#include "platform/browser.h"

namespace tandel {

HostServices makeHostServices(HostContext& context) {
  HostServices s;
  s.ui = std::make_unique<platform::NoDisplayUi>();
  s.handoff = std::make_unique<FileHandoff>(context.downloadDir, *s.ui);
  s.print = std::make_unique<PrintLauncher>();
  s.densho = std::make_unique<Bridge>(context.sender, context.sharedFolder, context.sessions,
                                      context.settings, platform::openFile);
  s.inputMode = std::make_unique<IdleInputMode>();
  return s;
}

}  // namespace tandel

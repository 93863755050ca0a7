// The subsystems that the dispatcher hands commands to, made for one host.
#pragma once

#include <memory>

#include "host/context.h"
#include "host/desktop/ui.h"
#include "host/handlers.h"
#include "platform/input_sources.h"
#include "platform/run_loop.h"

namespace tandel {

struct HostServices {
  // Save panel and message dialogs, shown on the main thread.
  std::unique_ptr<Ui> ui;
  std::unique_ptr<HandoffService> handoff;
  std::unique_ptr<PrintService> print;
  std::unique_ptr<DenshoService> densho;
  // The keyboard's input sources, which inputMode selects from on a worker
  // thread of its own; declared after them, so it stops first.
  std::unique_ptr<platform::InputSources> inputSources;
  std::unique_ptr<InputModeService> inputMode;
  // The desktop's run loop, driven by the main-thread loop; may be null.
  platform::RunLoop* runLoop = nullptr;

  Handlers handlers() const { return {*handoff, *print, *densho, *inputMode}; }
};

HostServices makeHostServices(const HostContext& context);

}  // namespace tandel

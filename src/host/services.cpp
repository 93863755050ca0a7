#include "host/services.h"

namespace tandel {

HostServices makeHostServices(HostContext& /*context*/) {
  HostServices s;
  s.ui = std::make_unique<platform::NoDisplayUi>();
  s.handoff = std::make_unique<IdleHandoff>();
  s.print = std::make_unique<IdlePrint>();
  s.densho = std::make_unique<IdleDensho>();
  s.inputMode = std::make_unique<IdleInputMode>();
  return s;
}

}  // namespace tandel

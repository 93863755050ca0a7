// The print helper's print system on macOS: the frameworks under it live in
// the system's shared cache, already mapped in every process, so there is
// nothing to gain from loading it later.
#include "platform/printing.h"

namespace tandel::platform {

std::unique_ptr<PrintSystem> makePrintSystemOnDemand(const std::string& /*modulePath*/) {
  return makePrintSystem();
}

}  // namespace tandel::platform

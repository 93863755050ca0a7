#include "platform/linux/cups_queues.h"
#include "platform/printing.h"

namespace tandel::platform {

std::vector<std::string> printerNames() {
  std::optional<std::vector<std::string>> names = cups::destinationNames();
  return names ? *names : std::vector<std::string>();
}

}  // namespace tandel::platform

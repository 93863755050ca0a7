#include "platform/linux/cups_queues.h"

namespace tandel::platform::cups {

std::optional<std::vector<std::string>> namesOf(int n, const cups_dest_t* dests,
                                                ipp_status_t last) {
  if (n == 0 && last > IPP_STATUS_OK_EVENTS_COMPLETE && last != IPP_STATUS_ERROR_NOT_FOUND) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    if (!dests[i].instance) names.emplace_back(dests[i].name);
  }
  return names;
}

}  // namespace tandel::platform::cups

// The CUPS scheduler's destinations and jobs (libcups, default server as
// CUPS_SERVER or the client configuration names it).
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/printing.h"

namespace tandel::platform::cups {

// Destination names in CUPS's order (instances left out) from what
// cupsGetDests2 gave and the error it left behind; nothing when the
// scheduler could not be asked.
std::optional<std::vector<std::string>> namesOf(int n, const cups_dest_t* dests, ipp_status_t last);
// The scheduler's own queues (printers and classes) in its order, without
// the printers that DNS-SD browsing would add; nothing when it cannot be
// asked.
std::optional<std::vector<std::string>> localQueueNames();
// The destination's name as the scheduler spells it (it accepts any letter
// case); nothing when it has no such destination.
std::optional<std::string> destinationName(const std::string& name);
std::optional<std::string> defaultDestination();
// cupsPrintFile with the job's options merged over the destination's own;
// the job id, or the scheduler's error.
Result<int> printFile(const std::string& path, const PrintJob& job);

}  // namespace tandel::platform::cups

// The host's whole life: start-up, the reader thread beside the main-thread
// loop, and the ends of the process.
#pragma once

#include <string>

namespace tandel {

// Sees each message body before the dispatcher. Only test builds of the host
// pass one (to inject the faults that the sanitizer stages must catch); the
// shipped host passes none.
using BodyHook = void (*)(const std::string& body);

// Never returns: the process ends with the status of the way it ended.
[[noreturn]] void runHost(BodyHook hook);

}  // namespace tandel

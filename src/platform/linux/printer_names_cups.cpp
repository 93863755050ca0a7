// The host's printer list. libcups and the libraries it pulls in (TLS,
// Kerberos, DNS-SD) cost a start-up far longer than the host's own, so the
// host loads libcups only when it is first asked for the list.
#include <dlfcn.h>

#include <mutex>

#include "platform/linux/cups_queues.h"
#include "platform/printing.h"

namespace tandel::platform {
namespace {

struct CupsCalls {
  int (*getDests2)(http_t*, cups_dest_t**) = nullptr;
  void (*freeDests)(int, cups_dest_t*) = nullptr;
  ipp_status_t (*lastError)() = nullptr;
};

// Loaded once and kept for the life of the process; nothing when libcups is
// missing.
const CupsCalls* cupsCalls() {
  static std::once_flag once;
  static CupsCalls calls;  // written once under `once`, then only read
  static bool loaded = false;
  std::call_once(once, [] {
    void* lib = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    calls.getDests2 = reinterpret_cast<decltype(calls.getDests2)>(::dlsym(lib, "cupsGetDests2"));
    calls.freeDests = reinterpret_cast<decltype(calls.freeDests)>(::dlsym(lib, "cupsFreeDests"));
    calls.lastError = reinterpret_cast<decltype(calls.lastError)>(::dlsym(lib, "cupsLastError"));
    loaded = calls.getDests2 && calls.freeDests && calls.lastError;
  });
  return loaded ? &calls : nullptr;
}

}  // namespace

std::vector<std::string> printerNames() {
  const CupsCalls* cups = cupsCalls();
  if (!cups) return {};
  cups_dest_t* dests = nullptr;
  int n = cups->getDests2(CUPS_HTTP_DEFAULT, &dests);
  std::optional<std::vector<std::string>> names = cups::namesOf(n, dests, cups->lastError());
  cups->freeDests(n, dests);
  return names ? *names : std::vector<std::string>();
}

}  // namespace tandel::platform

#include "platform/linux/cups_queues.h"

#include <cups/cups.h>

#include <cmath>

#include "common/paths.h"

namespace tandel::platform::cups {
namespace {

std::string points(double v) {
  return std::to_string(static_cast<long long>(std::llround(v)));
}

}  // namespace

std::optional<std::vector<std::string>> localQueueNames() {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");  // frees the request
  if (!response) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return std::vector<std::string>();
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
       a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
    if (const char* name = ippGetString(a, 0, nullptr)) names.emplace_back(name);
  }
  ippDelete(response);
  return names;
}

bool destinationExists(const std::string& name) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
  if (!dest) return false;
  cupsFreeDests(1, dest);
  return true;
}

std::optional<std::string> defaultDestination() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return std::nullopt;
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

std::vector<std::pair<std::string, std::string>> jobOptions(const PrintJob& job) {
  std::vector<std::pair<std::string, std::string>> o;
  o.emplace_back("copies", std::to_string(job.copies));
  if (job.duplex) {
    switch (*job.duplex) {
      case DuplexMode::kOneSided:
        o.emplace_back("sides", "one-sided");
        break;
      case DuplexMode::kNoTumble:
        o.emplace_back("sides", "two-sided-long-edge");
        break;
      case DuplexMode::kTumble:
        o.emplace_back("sides", "two-sided-short-edge");
        break;
    }
  }
  o.emplace_back("orientation-requested", job.orientation == 1 ? "4" : "3");
  if (job.paper) {
    o.emplace_back("media", "Custom." + points(job.paper->width) + "x" + points(job.paper->height));
  }
  if (job.fit) {
    o.emplace_back("fit-to-page", "true");
    o.emplace_back("print-scaling", "fit");
  }
  return o;
}

Result<int> printFile(const std::string& path, const PrintJob& job) {
  cups_option_t* options = nullptr;
  int n = 0;
  for (const auto& [name, value] : jobOptions(job)) {
    n = cupsAddOption(name.c_str(), value.c_str(), n, &options);
  }
  std::string title = baseName(path);
  int id = cupsPrintFile(job.printer.c_str(), path.c_str(), title.c_str(), n, options);
  cupsFreeOptions(n, options);
  if (id <= 0) {
    const char* why = cupsLastErrorString();
    return Error{why ? why : "the print job was not accepted"};
  }
  return id;
}

}  // namespace tandel::platform::cups

#include "platform/linux/cups_queues.h"

#include <cups/cups.h>

#include <cmath>

#include "common/paths.h"
#include "platform/linux/cups_job_options.h"

namespace tandel::platform::cups {
namespace {

// The name the destination gives to a paper of `size`, when it names one
// within the tolerance; it knows best what its trays hold.
std::optional<std::string> destinationMedia(cups_dest_t* dest, PaperSize size) {
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (!info) return std::nullopt;
  PaperSize p = portraitForm(size);
  cups_size_t found{};
  std::optional<std::string> name;
  if (cupsGetDestMediaBySize(CUPS_HTTP_DEFAULT, dest, info, PWG_FROM_POINTS(p.width),
                             PWG_FROM_POINTS(p.height), CUPS_MEDIA_FLAGS_DEFAULT, &found) &&
      std::fabs(PWG_TO_POINTS(found.width) - p.width) <= kPaperTolerance &&
      std::fabs(PWG_TO_POINTS(found.length) - p.height) <= kPaperTolerance) {
    name = found.media;
  }
  cupsFreeDestInfo(info);
  return name;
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

std::optional<std::string> destinationName(const std::string& name) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
  if (!dest) return std::nullopt;
  std::string known = dest->name;
  cupsFreeDests(1, dest);
  return known;
}

std::optional<std::string> defaultDestination() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return std::nullopt;
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

Result<int> printFile(const std::string& path, const PrintJob& job) {
  // The destination as the user sees it: the queue's defaults with the
  // user's saved options (lpoptions) laid over them.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, job.printer.c_str(), nullptr);
  OptionList destOptions;
  std::string media;
  if (dest) {
    for (int i = 0; i < dest->num_options; ++i) {
      destOptions.emplace_back(dest->options[i].name, dest->options[i].value);
    }
  }
  if (job.paper) {
    std::optional<std::string> named = dest ? destinationMedia(dest, *job.paper) : std::nullopt;
    media = named ? *named : mediaNameFor(*job.paper);
  }
  if (dest) cupsFreeDests(1, dest);

  cups_option_t* options = nullptr;
  int n = 0;
  for (const auto& [name, value] : jobOptions(job, media, destOptions)) {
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

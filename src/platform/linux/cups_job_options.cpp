#include "platform/linux/cups_job_options.h"

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tandel::platform::cups {
namespace {

std::string points(double v) {
  return std::to_string(static_cast<long long>(std::llround(v)));
}

bool has(const OptionList& options, const std::string& name) {
  return std::any_of(options.begin(), options.end(),
                     [&](const auto& o) { return o.first == name; });
}

// Options of the destination that say the same as one the job sets, in
// another vocabulary (PPD names, older IPP names); a job's decision replaces
// them all.
const std::map<std::string, std::vector<std::string>>& synonyms() {
  static const std::map<std::string, std::vector<std::string>> kSynonyms = {
      {"sides", {"Duplex"}},
      {"media", {"PageSize", "PageRegion", "media-col", "media-size", "media-size-name"}},
      {"orientation-requested", {"landscape"}},
      {"print-scaling", {"fit-to-page", "fill", "crop-to-fit", "scaling", "natural-scaling"}},
  };
  return kSynonyms;
}

// Attributes that describe the destination rather than a job.
bool describesDestination(const std::string& name) {
  return name.rfind("printer-", 0) == 0 || name.rfind("marker-", 0) == 0 || name == "device-uri";
}

}  // namespace

PaperSize portraitForm(PaperSize size) {
  if (size.width > size.height) std::swap(size.width, size.height);
  return size;
}

std::optional<std::string> standardMediaName(PaperSize size) {
  PaperSize p = portraitForm(size);
  // CUPS matches a size to its table within half a millimetre (1.42 pt);
  // asking again one and two points off covers the whole tolerance, and the
  // size found is checked against the tolerance itself.
  std::optional<std::string> best;
  double bestOff = kPaperTolerance + 1;
  for (double dw : {0.0, -1.0, 1.0, -2.0, 2.0}) {
    for (double dh : {0.0, -1.0, 1.0, -2.0, 2.0}) {
      pwg_media_t* m =
          pwgMediaForSize(PWG_FROM_POINTS(p.width + dw), PWG_FROM_POINTS(p.height + dh));
      // Only the classic standard papers have an IPP/1.1 name; photo, index
      // and custom sizes have none and go as custom sizes.
      if (!m || !m->legacy || !m->pwg) continue;
      double off = std::max(std::fabs(PWG_TO_POINTS(m->width) - p.width),
                            std::fabs(PWG_TO_POINTS(m->length) - p.height));
      if (off <= kPaperTolerance && off < bestOff) {
        best = m->pwg;
        bestOff = off;
      }
    }
  }
  return best;
}

std::string mediaNameFor(PaperSize size) {
  if (std::optional<std::string> name = standardMediaName(size)) return *name;
  PaperSize p = portraitForm(size);
  return "Custom." + points(p.width) + "x" + points(p.height);
}

OptionList jobOptions(const PrintJob& job, const std::string& media,
                      const OptionList& destinationOptions) {
  OptionList o;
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
  if (job.fromPreset) {
    // The filters turn every page that is wider than high so that it lies
    // on the sheet as a landscape printout and leave the others upright, as
    // long as the job asks for portrait; asked for landscape they turn the
    // upright pages on top of that, upside down. So the preset's landscape
    // is asked for only where the page's shape leaves the choice (a square
    // page), with the filters' own turning off for that job.
    PaperSize page = job.pageBox;
    bool square = !page.isZero() && std::fabs(page.width - page.height) <= kPaperTolerance;
    if (square && job.orientation == 1) {
      o.emplace_back("orientation-requested", "4");
      o.emplace_back("nopdfAutoRotate", "true");
    } else {
      o.emplace_back("orientation-requested", "3");
    }
  }
  if (!media.empty()) o.emplace_back("media", media);
  if (job.fit) {
    o.emplace_back("fit-to-page", "true");
    o.emplace_back("print-scaling", "fit");
  }

  OptionList decided = o;
  for (const auto& [name, value] : destinationOptions) {
    if (has(o, name) || describesDestination(name)) continue;
    // Automatic rotation is always on unless this job turned it off.
    if (name == "nopdfAutoRotate" || name == "pdfAutoRotate") continue;
    bool replaced = false;
    for (const auto& [option, others] : synonyms()) {
      if (has(decided, option) && std::find(others.begin(), others.end(), name) != others.end()) {
        replaced = true;
      }
    }
    if (!replaced) o.emplace_back(name, value);
  }
  // Copies come out as whole sets, the way a print panel prints them,
  // unless the destination says otherwise.
  if (job.copies > 1 && !has(o, "collate") && !has(o, "multiple-document-handling")) {
    o.emplace_back("collate", "true");
  }
  return o;
}

}  // namespace tandel::platform::cups

// How the print engine's decisions become the options of a CUPS job, on top
// of the options the destination already carries (the queue's defaults and
// the user's lpoptions).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/printing.h"

namespace tandel::platform::cups {

using OptionList = std::vector<std::pair<std::string, std::string>>;

// Two papers whose sides differ by no more than this many points are the
// same paper.
inline constexpr double kPaperTolerance = 2.0;

// The shorter side first.
PaperSize portraitForm(PaperSize size);
// The PWG name of the standard paper (ISO, JIS or North American) that
// `size` is within the tolerance, whichever way it is turned; nothing when
// it is no standard paper.
std::optional<std::string> standardMediaName(PaperSize size);
// The media option for a paper that the destination does not name itself:
// the standard name, or a custom size in points.
std::string mediaNameFor(PaperSize size);
// The job's options: what the job decides, then every option of the
// destination that the job leaves open. `media` is the paper's name ("" when
// the job sets no paper).
OptionList jobOptions(const PrintJob& job, const std::string& media,
                      const OptionList& destinationOptions);

}  // namespace tandel::platform::cups

// The naming rules of the hand-off folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandel {

// A download the browser is still writing (".crdownload", exact case).
bool isPartialDownload(std::string_view name);

// Field 4 of a hand-off name (common/handoff_name.h), the name the save
// panel suggests; nothing for a name that is not one.
std::optional<std::string> suggestedName(std::string_view name);

// A claim file: extension ".UKE" in any case, and exactly two "_".
bool isUkeFile(std::string_view name);

}  // namespace tandel

#include "platform/macos/input_source_choice.h"

namespace tandel::platform::macos {

std::optional<size_t> chooseInputSource(const std::string& inputModeId,
                                        const std::vector<InputSourceCandidate>& listed) {
  for (size_t i = 0; i < listed.size(); ++i) {
    // The filter is the system's; a source of another identifier that it
    // let through would switch to the wrong mode.
    if (listed[i].selectCapable && listed[i].inputModeId == inputModeId) return i;
  }
  return std::nullopt;
}

}  // namespace tandel::platform::macos

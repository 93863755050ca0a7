// Which of the input sources that the Text Input Sources services list for
// an input mode identifier is the one to make current. A Japanese input
// method that has modes is listed as a parent beside its modes; only the
// modes can be selected, so the list is searched for the first source that
// can be selected rather than taken at its head.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tandel::platform::macos {

struct InputSourceCandidate {
  std::string inputModeId;     // kTISPropertyInputModeID; empty when it has none
  bool selectCapable = false;  // kTISPropertyInputSourceIsSelectCapable
};

// The index of the source to select for `inputModeId`: the first candidate
// of that identifier that can be selected; nothing when none can (the
// placeholder of the input mode cache).
std::optional<size_t> chooseInputSource(const std::string& inputModeId,
                                        const std::vector<InputSourceCandidate>& listed);

}  // namespace tandel::platform::macos

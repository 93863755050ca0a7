// `setInputMode`: selects the input source of a mode number of the `ime`
// table, from a cache built on the first call and kept for good. A switch
// that is not in force afterwards is tried once more, and one that still
// did not take is logged.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "host/handlers.h"
#include "platform/input_sources.h"

namespace tandel {

class InputMode : public InputModeService {
 public:
  explicit InputMode(platform::InputSources& sources) : sources_(sources) {}
  // Out-of-range numbers and modes without a source do nothing. Returns
  // when the switch is over.
  void setInputMode(int mode) override;

 private:
  platform::InputSources& sources_;
  // One slot per identifier, in table order; null is the placeholder. Built
  // once; used by one thread at a time (the input-mode worker in the host).
  std::optional<std::vector<std::shared_ptr<const platform::InputSource>>> cache_;
};

}  // namespace tandel

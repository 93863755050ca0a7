// `setInputMode`: selects the input source of a mode number of the `ime`
// table, from a cache built on the first call and kept for good.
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
  // Out-of-range numbers and modes without a source do nothing.
  void setInputMode(int mode) override;

 private:
  platform::InputSources& sources_;
  // One slot per identifier, in table order; null is the placeholder. Built
  // once; used by the reader thread only, one call at a time.
  std::optional<std::vector<std::shared_ptr<const platform::InputSource>>> cache_;
};

}  // namespace tandel

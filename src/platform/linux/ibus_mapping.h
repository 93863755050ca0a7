// Which IBus engine, and which mode of it, stands for each input mode
// identifier of the `ime` table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tandel::platform {

struct IBusSource {
  std::string engine;
  std::string property;  // a mode of the engine to activate; empty for none

  bool operator==(const IBusSource&) const = default;
};

// With a Japanese engine enabled, the roman identifier selects its direct
// mode and the two Japanese identifiers its hiragana and katakana modes;
// without one, the roman identifier selects the first enabled `xkb:` engine
// and the Japanese ones have none. Unknown identifiers have none.
std::optional<IBusSource> ibusSourceFor(const std::string& inputModeId,
                                        const std::vector<std::string>& enabledEngines);

}  // namespace tandel::platform

// The IBus engine chosen for each input-mode identifier.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/ibus_mapping.h"

namespace tandel {
namespace {

using platform::IBusSource;
using platform::ibusSourceFor;

TEST(IBusMapping, IdentifiersToEnginesAndModes) {
  const std::string roman = "com.apple.inputmethod.Roman";
  const std::string hira = "com.apple.inputmethod.Japanese";
  const std::string kata = "com.apple.inputmethod.Japanese.Katakana";
  struct Case {
    std::vector<std::string> enabled;
    std::string id;
    std::optional<IBusSource> expected;
  };
  const Case cases[] = {
      {{"xkb:us::eng", "mozc-jp"}, roman, IBusSource{"mozc-jp", "InputMode.Direct"}},
      {{"xkb:us::eng", "mozc-jp"}, hira, IBusSource{"mozc-jp", "InputMode.Hiragana"}},
      {{"mozc-jp"}, kata, IBusSource{"mozc-jp", "InputMode.Katakana"}},
      {{"anthy", "xkb:jp::jpn", "xkb:us::eng"}, roman, IBusSource{"xkb:jp::jpn", ""}},
      {{"xkb:us::eng"}, hira, std::nullopt},
      {{"xkb:us::eng"}, kata, std::nullopt},
      {{}, roman, std::nullopt},
      {{"mozc-jp"}, "com.apple.inputmethod.Other", std::nullopt},
      {{"xkb:us::eng"}, "com.apple.inputmethod.Other", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " with " + std::to_string(c.enabled.size()) + " engines");
    EXPECT_EQ(ibusSourceFor(c.id, c.enabled), c.expected);
  }
}

}  // namespace
}  // namespace tandel

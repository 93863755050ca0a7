/*
 * Maps an input mode identifier to an IBus engine and mode: a table of Japanese engines is checked
 * first, then the roman identifier falls back to a keyboard-layout engine.
 */
#include "platform/linux/ibus_mapping.h"

#include <algorithm>

namespace tandel::platform {
namespace {

// Japanese engines whose modes we know, by the names of their properties.
struct JapaneseEngine {
  const char* name;
  const char* direct;
  const char* hiragana;
  const char* katakana;
};
constexpr JapaneseEngine kJapaneseEngines[] = {
    {"mozc-jp", "InputMode.Direct", "InputMode.Hiragana", "InputMode.Katakana"},
};

}  // namespace

std::optional<IBusSource> ibusSourceFor(const std::string& inputModeId,
                                        const std::vector<std::string>& enabledEngines) {
  auto enabled = [&](const std::string& name) {
    return std::find(enabledEngines.begin(), enabledEngines.end(), name) != enabledEngines.end();
  };
  for (const JapaneseEngine& e : kJapaneseEngines) {
    if (!enabled(e.name)) continue;
    if (inputModeId == "com.apple.inputmethod.Roman") return IBusSource{e.name, e.direct};
    if (inputModeId == "com.apple.inputmethod.Japanese") return IBusSource{e.name, e.hiragana};
    if (inputModeId == "com.apple.inputmethod.Japanese.Katakana") {
      return IBusSource{e.name, e.katakana};
    }
    // The first enabled table engine settles the answer, so an identifier it has no mode for gets
    // none rather than reaching the xkb fallback.
    return std::nullopt;
  }
  if (inputModeId == "com.apple.inputmethod.Roman") {
    for (const std::string& name : enabledEngines) {
      // rfind at 0 is a prefix test; the list's order wins, so {"xkb:us::eng", "xkb:de::ger"}
      // gives "xkb:us::eng" with no property.
      if (name.rfind("xkb:", 0) == 0) return IBusSource{name, ""};
    }
  }
  return std::nullopt;
}

}  // namespace tandel::platform

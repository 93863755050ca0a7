// The input mode cache over scripted input sources.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/input_mode.h"

namespace tandel {
namespace {

// Input sources by identifier; records every lookup and selection.
class ScriptedSources : public platform::InputSources {
 public:
  struct Source : platform::InputSource {
    explicit Source(std::string n) : name(std::move(n)) {}
    std::string name;
  };
  std::shared_ptr<const platform::InputSource> find(const std::string& id) override {
    finds.push_back(id);
    auto it = enabled.find(id);
    return it == enabled.end() ? nullptr : std::make_shared<Source>(it->second);
  }
  void select(const platform::InputSource& s) override {
    selected.push_back(static_cast<const Source&>(s).name);
  }
  std::map<std::string, std::string> enabled;
  std::vector<std::string> finds;
  std::vector<std::string> selected;
};

TEST(InputMode, CacheIsBuiltOnTheFirstCallOnly) {
  ScriptedSources sources;
  sources.enabled = {{"com.apple.inputmethod.Roman", "roman"},
                     {"com.apple.inputmethod.Japanese", "hiragana"}};
  InputMode mode(sources);
  EXPECT_TRUE(sources.finds.empty());
  mode.setInputMode(1);
  EXPECT_EQ(sources.finds, (std::vector<std::string>{"com.apple.inputmethod.Roman",
                                                     "com.apple.inputmethod.Japanese",
                                                     "com.apple.inputmethod.Japanese.Katakana"}));
  // Enabled later: not noticed.
  sources.enabled["com.apple.inputmethod.Japanese.Katakana"] = "katakana";
  mode.setInputMode(2);  // placeholder
  mode.setInputMode(0);
  mode.setInputMode(1);
  EXPECT_EQ(sources.finds.size(), 3u);
  EXPECT_EQ(sources.selected, (std::vector<std::string>{"hiragana", "roman", "hiragana"}));
}

TEST(InputMode, OutOfRangeNumbersDoNothing) {
  ScriptedSources sources;
  sources.enabled = {{"com.apple.inputmethod.Roman", "roman"}};
  InputMode mode(sources);
  for (int n : {3, 4, -1, 1 << 30, -(1 << 30)}) mode.setInputMode(n);
  EXPECT_TRUE(sources.selected.empty());
}

}  // namespace
}  // namespace tandel

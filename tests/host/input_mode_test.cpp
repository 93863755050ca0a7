// The input mode cache over scripted input sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "host/input_mode.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

// Input sources by identifier; records every lookup and selection.
class ScriptedSources : public platform::InputSources {
 public:
  // Carries the name so select can record which source it was given; the static_cast in select
  // assumes every source came from this class's find.
  struct Source : platform::InputSource {
    explicit Source(std::string n) : name(std::move(n)) {}
    std::string name;
  };
  // Records each identifier asked for, and answers a new Source for enabled ones and nullptr for
  // the rest.
  std::shared_ptr<const platform::InputSource> find(const std::string& id) override {
    finds.push_back(id);
    auto it = enabled.find(id);
    return it == enabled.end() ? nullptr : std::make_shared<Source>(it->second);
  }
  // Takes the next scripted outcome; once none are left every selection succeeds.
  bool select(const platform::InputSource& s) override {
    selected.push_back(static_cast<const Source&>(s).name);
    if (outcomes.empty()) return true;
    bool took = outcomes.front();
    outcomes.pop_front();
    return took;
  }
  std::map<std::string, std::string> enabled;
  std::deque<bool> outcomes;  // whether each selection takes; then every one does
  std::vector<std::string> finds;
  std::vector<std::string> selected;
};

// Construction looks nothing up; the first call looks up the three identifiers in the order Roman,
// Japanese, Katakana, and later calls reuse that result.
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
  // Modes 1, 0, 1 selected hiragana, roman, hiragana; mode 2 selected nothing, as Katakana was
  // missing when the cache was built.
  EXPECT_EQ(sources.selected, (std::vector<std::string>{"hiragana", "roman", "hiragana"}));
}

TEST(InputMode, OutOfRangeNumbersDoNothing) {
  ScriptedSources sources;
  sources.enabled = {{"com.apple.inputmethod.Roman", "roman"}};
  InputMode mode(sources);
  // Numbers above 2 and below 0, including very large ones, select nothing.
  for (int n : {3, 4, -1, 1 << 30, -(1 << 30)}) mode.setInputMode(n);
  EXPECT_TRUE(sources.selected.empty());
}

TEST(InputMode, ASwitchThatDidNotTakeIsTriedOnceMoreAndThenLogged) {
  struct Case {
    const char* what;
    std::deque<bool> outcomes;
    size_t selections;
    bool logged;
  };
  const Case cases[] = {
      {"takes at once", {true}, 1, false},
      {"takes on the second try", {false, true}, 2, false},
      {"takes on neither", {false, false}, 2, true},
  };
  test::TempDir dir;
  const std::string logFile = dir / "host.log";
  initLogging(logFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSources sources;
    sources.enabled = {{"com.apple.inputmethod.Japanese.Katakana", "katakana"}};
    sources.outcomes = c.outcomes;
    InputMode mode(sources);
    // Only the log text written after this offset belongs to the current case.
    const size_t logged = test::readFileOr(logFile).size();
    mode.setInputMode(2);
    EXPECT_EQ(sources.selected, std::vector<std::string>(c.selections, "katakana"));
    std::string lines = test::readFileOr(logFile).substr(logged);
    if (c.logged) {
      EXPECT_EQ(lines.rfind("ERROR: ", 0), 0u) << lines;
      EXPECT_NE(lines.find(": Input mode com.apple.inputmethod.Japanese.Katakana did not take, "
                           "also when tried again\n"),
                std::string::npos)
          << lines;
      // Two failed tries still produce exactly one ERROR line.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    } else {
      EXPECT_EQ(lines, "");
    }
  }
  // Sends logging to no descriptors so later tests stop writing to this test's file.
  initLoggingToFds({});
}

}  // namespace
}  // namespace tandel

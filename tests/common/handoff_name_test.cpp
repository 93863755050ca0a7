// The "&" layout of the hand-off names, which the host's save queue and the
// print helper both read.
#include "common/handoff_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandel {
namespace {

TEST(HandoffName, ExactlyFourFieldsAnyOfThemEmpty) {
  using Fields = std::vector<std::string>;  // tag, printer, copies, file name
  struct Case {
    const char* name;
    Fields want;  // empty: not a hand-off name
  } cases[] = {
      {"a&Office&2&b.pdf", {"a", "Office", "2", "b.pdf"}},
      {"tab&printer&1&紹介状.pdf", {"tab", "printer", "1", "紹介状.pdf"}},
      {"&&&.pdf", {"", "", "", ".pdf"}},
      {"&&&", {"", "", "", ""}},
      {"a&b&c&", {"a", "b", "c", ""}},
      {"&&&x", {"", "", "", "x"}},
      {"a&b c&+3&d e.pdf", {"a", "b c", "+3", "d e.pdf"}},
      {"report.pdf", {}},
      {"", {}},
      {"a&b&letter.pdf", {}},
      {"a&b&c&d&e.pdf", {}},
      {"&&&&", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<HandoffName> n = parseHandoffName(c.name);
    ASSERT_EQ(n.has_value(), !c.want.empty());
    if (!n) continue;
    EXPECT_EQ((Fields{n->tag, n->printer, n->copies, n->fileName}), c.want);
  }
}

// Every position of the three "&" in a short name: the fields are exactly
// the pieces between them, whatever their lengths.
TEST(HandoffName, EverySplitOfAShortName) {
  const std::string text = "abcdef";
  for (size_t i = 0; i <= text.size(); ++i) {
    for (size_t j = i; j <= text.size(); ++j) {
      for (size_t k = j; k <= text.size(); ++k) {
        std::string name = text.substr(0, i) + "&" + text.substr(i, j - i) + "&" +
                           text.substr(j, k - j) + "&" + text.substr(k);
        std::optional<HandoffName> n = parseHandoffName(name);
        ASSERT_TRUE(n) << name;
        EXPECT_EQ(n->tag + "&" + n->printer + "&" + n->copies + "&" + n->fileName, name);
        EXPECT_EQ(n->tag, text.substr(0, i)) << name;
        EXPECT_EQ(n->printer, text.substr(i, j - i)) << name;
        EXPECT_EQ(n->copies, text.substr(j, k - j)) << name;
        EXPECT_EQ(n->fileName, text.substr(k)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace tandel

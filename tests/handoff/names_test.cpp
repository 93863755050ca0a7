#include "host/handoff/names.h"

#include <gtest/gtest.h>

namespace tandel {
namespace {

TEST(HandoffNames, DownloadsOfExactlyFourFieldsSuggestTheirFourthField) {
  struct Case {
    const char* name;
    std::optional<std::string> suggested;
    bool partial;
  };
  const Case cases[] = {
      {"tab&printer&1&紹介状.pdf", "紹介状.pdf", false},
      {"&&&", "", false},
      {"a&b&c&", "", false},
      {"&&&x", "x", false},
      {"a&b&letter.pdf", std::nullopt, false},
      {"a&b&c&d&e.pdf", std::nullopt, false},
      {"plain.pdf", std::nullopt, false},
      {"a&b&c&x.pdf.crdownload", "x.pdf.crdownload", true},
      {"a&b&c&x.pdf.CRDOWNLOAD", "x.pdf.CRDOWNLOAD", false},
      {"a&b&c&x.crdownload.pdf", "x.crdownload.pdf", false},
      {"a&b&c&crdownload", "crdownload", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(suggestedName(c.name), c.suggested);
    EXPECT_EQ(isPartialDownload(c.name), c.partial);
  }
}

TEST(HandoffNames, ClaimFilesHaveTwoUnderscoresAndTheUkeExtensionInAnyCase) {
  struct Case {
    const char* name;
    bool claim;
  };
  const Case cases[] = {
      {"A_B_C.UKE", true},    {"A_B_C.uke", true},      {"A_B_C.Uke", true},
      {"__.UKE", true},       {"A_B_.uKe", true},       {"A_B.UKE", false},
      {"A_B_C_D.UKE", false}, {"A_B_C.UKE.txt", false}, {"A_B_C.txt.UKE", true},
      {"A_B_C", false},       {"A_B_CUKE", false},      {"A_B_C.UKEX", false},
      {"A.B_C_D.UKE", true},  {"ABC.UKE", false},       {"A_B_C.ＵＫＥ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isUkeFile(c.name), c.claim);
  }
}

}  // namespace
}  // namespace tandel

/*
 * Checks that formatLogLine puts a kind label, the local date and time to the microsecond, and the
 * file's base name with its line number in front of the text. It also checks that formatText fills
 * only the verbs it knows.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace tandel {
namespace {

TEST(LogLine, PrefixLocalDateTimeMicrosecondsAndLocation) {
  // The text goes through unchanged, so its %v stays literal. The directory part of the path is
  // dropped, leaving dispatcher.cpp:42.
  std::string line = formatLogLine(LogKind::kError, "/src/host/dispatcher.cpp", 42, "日本 %v");
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(ERROR: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} dispatcher\.cpp:42: 日本 %v\n)")))
      << line;
  EXPECT_EQ(formatLogLine(LogKind::kTrace, "a.cpp", 1, "x\n").substr(0, 7), "TRACE: ");
  EXPECT_EQ(formatLogLine(LogKind::kTrace, "a.cpp", 1, "x\n").back(), '\n');
  EXPECT_NE(formatLogLine(LogKind::kTrace, "a.cpp", 1, "x\n").find("x\n"), std::string::npos);
}

TEST(FormatText, FillsOnlyTheKnownVerbs) {
  EXPECT_EQ(formatText("%v|%s|%d|%%|%x", {"a", std::string("b"), 7}), "a|b|7|%|%x");
  // A verb with no argument left is written as %!v(MISSING) instead of failing the call.
  EXPECT_EQ(formatText("%v %v", {"only"}), "only %!v(MISSING)");
}

}  // namespace
}  // namespace tandel

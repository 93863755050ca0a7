// The naming and time rules of response files, and the browser's file URL.
#include <gtest/gtest.h>

#include "common/paths.h"
#include "host/densho/request_name.h"
#include "host/densho/response_name.h"
#include "platform/browser.h"

namespace tandel {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

system_clock::time_point at(int64_t unixSeconds, int millis = 0) {
  return system_clock::time_point(seconds(unixSeconds)) + std::chrono::milliseconds(millis);
}

TEST(ResponseName, StemAndExtension) {
  EXPECT_EQ(stemOf("S1_K_check0305140709.xml"), "S1_K_check0305140709");
  EXPECT_EQ(extensionOf("S1_K_check0305140709.xml"), ".xml");
  EXPECT_EQ(stemOf("a.b.err"), "a.b");
  EXPECT_EQ(extensionOf("a.b.err"), ".err");
  EXPECT_EQ(stemOf("noext"), "noext");
  EXPECT_EQ(extensionOf("noext"), "");
}

TEST(ResponseName, StampIsJapanTime) {
  // 2024-03-05 14:07:09 in Japan is 05:07:09 UTC.
  Result<int64_t> t = readStamp(2024, "0305140709");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, 1709615229);
  EXPECT_EQ(formatStamp(*t), "2024/03/05 14:07:09.000");
  EXPECT_EQ(formatStamp(*readStamp(2024, "0229235959")), "2024/02/29 23:59:59.000");
  EXPECT_EQ(formatStamp(zeroStamp()), "0001/01/01 09:00:00.000");
}

TEST(ResponseName, UnreadableStamps) {
  for (const char* bad : {"1305140709", "0230120000", "0305240000", "0305146000", "0305140760",
                          "03051407a9", "0000140709", "030514070"}) {
    SCOPED_TRACE(bad);
    Result<int64_t> t = readStamp(2023, bad);
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().text.find("2023"), std::string::npos) << t.error().text;
  }
  EXPECT_FALSE(readStamp(2023, "0229120000"));  // no leap day
  EXPECT_TRUE(readStamp(2024, "0229120000"));
}

TEST(ResponseName, LateOnlyAfterMoreThanTwoMinutes) {
  const int64_t t = *readStamp(2024, "0305140709");
  struct Case {
    int64_t after;
    int millis;
    bool late;
  };
  for (const Case& c : {Case{0, 0, false}, Case{119, 999, false}, Case{120, 0, false},
                        Case{120, 1, true}, Case{180, 0, true}, Case{-3600, 0, false}}) {
    SCOPED_TRACE(c.after * 1000 + c.millis);
    EXPECT_EQ(isLate(t, at(t + c.after, c.millis)), c.late);
  }
}

TEST(ResponseName, DecemberStampReadInJanuaryLiesAheadAndIsFresh) {
  // 1 January 2025, 00:00:30 in Japan: the stamp of 31 December 23:59:50
  // is read with the year 2025, a year ahead.
  const auto now = at(*readStamp(2025, "0101000030"));
  Result<int64_t> t = readStamp(2025, "1231235950");
  ASSERT_TRUE(t);
  EXPECT_GT(*t, *readStamp(2025, "0101000030"));
  EXPECT_FALSE(isLate(*t, now));
}

TEST(RequestName, FieldsThatWouldLeaveTheFolder) {
  for (const std::string ok : {"S1", "a.b", "...", "x\\y", "日本"}) {
    EXPECT_TRUE(isSafeNameField(ok)) << ok;
  }
  for (const std::string& bad :
       std::vector<std::string>{"a/b", "/", "..", ".", std::string("a\0b", 3)}) {
    EXPECT_FALSE(isSafeNameField(bad)) << bad;
  }
}

TEST(Browser, FileUrlEscapesWhatWouldNameAnotherFile) {
  EXPECT_EQ(platform::fileUrl("/a b/c.pdf"), "file:///a b/c.pdf");
  EXPECT_EQ(platform::fileUrl("/x#1/y?2/z%3.pdf"), "file:///x%231/y%3F2/z%253.pdf");
}

}  // namespace
}  // namespace tandel

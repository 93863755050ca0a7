#include "common/json.h"

#include <gtest/gtest.h>

namespace tandel {
namespace {

TEST(ParseJson, AcceptsValidDocuments) {
  for (const char* doc : {"0", "-1.5e+3", "true", "false", "null", "\"\"", "[]", "{}",
                          "[1,[2,{\"a\":[]}]]", " \t\n{\"a\" : \"b\" } "}) {
    EXPECT_TRUE(parseJson(doc).ok()) << doc;
  }
}

TEST(ParseJson, RejectsInvalidDocumentsWithAReason) {
  for (const char* doc : {"", "{", "[1,]", "01", "1.", "tru", "\"a", "\"\\x\"", "{\"a\"}", "{} {}",
                          "\"\x01\"", "-", "[1 2]"}) {
    Result<JsonValue> r = parseJson(doc);
    EXPECT_FALSE(r.ok()) << doc;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().text.empty()) << doc;
    }
  }
}

TEST(ParseJson, BoundsDepth) {
  std::string deep(100000, '[');
  EXPECT_FALSE(parseJson(deep).ok());
}

TEST(WriteJson, SortsMembersAndKeepsLaterDuplicates) {
  Result<JsonValue> v = parseJson(R"({"b":"2","a":["x",1,true,null],"b":"3"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(writeJson(*v), R"({"a":["x",1,true,null],"b":"3"})");
}

}  // namespace
}  // namespace tandel

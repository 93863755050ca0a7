// Property lists as every layer must read them: a binary file made by
// another writer (fixtures/make_binary_plist.py, Python's plistlib), read
// whole, with each kind mapped. The members' order is the platform's (file
// order with libplist, none with Core Foundation), and nothing relies on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/property_list.h"
#include "tests/support/host_process.h"

namespace tandel::platform {
namespace {

const std::string kFixture =
    std::string(TANDEL_SOURCE_DIR) + "/tests/platform/fixtures/binary.plist";

using Kind = PlistValue::Kind;

TEST(PropertyListContract, ABinaryFileFromAnotherWriterReadsWhole) {
  std::optional<PlistValue> root = readPropertyListDict(kFixture);
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->isDict());
  std::vector<std::string> keys;
  for (const auto& [k, v] : root->members) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"ascii", "big", "blob", "count", "flagOff", "flagOn",
                                            "list", "negative", "nested", "numericText", "ratio",
                                            "when", "名前"}));

  struct Scalar {
    const char* key;
    Kind kind;
    std::string text;
    double number;
    bool boolean;
  };
  const Scalar scalars[] = {
      {"名前", Kind::kString, "両面 A4", 0, false},  // UTF-16 in the file
      {"ascii", Kind::kString, "plain", 0, false},
      {"count", Kind::kNumber, "", 2, false},
      {"negative", Kind::kNumber, "", -3, false},
      {"big", Kind::kNumber, "", 1099511627776.0, false},  // 2^40: wider than 32 bits
      {"ratio", Kind::kNumber, "", 0.5, false},
      {"flagOn", Kind::kBool, "", 0, true},
      {"flagOff", Kind::kBool, "", 0, false},
      {"numericText", Kind::kString, " 12.5 ", 0, false},
      {"when", Kind::kOther, "", 0, false},  // a date: no kind of ours
      {"blob", Kind::kOther, "", 0, false},  // data likewise
  };
  for (const Scalar& s : scalars) {
    SCOPED_TRACE(s.key);
    const PlistValue* v = root->find(s.key);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, s.kind);
    EXPECT_EQ(v->text, s.text);
    EXPECT_EQ(v->number, s.number);
    EXPECT_EQ(v->boolean, s.boolean);
  }
  EXPECT_EQ(root->find("numericText")->asNumber(), 12.5);

  const PlistValue* list = root->find("list");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->kind, Kind::kArray);
  ASSERT_EQ(list->items.size(), 3u);
  EXPECT_EQ(list->items[0].number, 1);
  EXPECT_EQ(list->items[1].text, "two");
  ASSERT_EQ(list->items[2].kind, Kind::kArray);
  ASSERT_EQ(list->items[2].items.size(), 1u);
  EXPECT_EQ(list->items[2].items[0].number, 3.25);

  const PlistValue* nested = root->find("nested");
  ASSERT_TRUE(nested && nested->find("inner"));
  const PlistValue* depth = nested->find("inner")->find("depth");
  ASSERT_TRUE(depth);
  EXPECT_EQ(depth->text, "three");
}

// Whatever is wrong with a file, the reader answers "nothing" and goes on.
TEST(PropertyListContract, WhatIsNoDictionaryFileReadsAsNothing) {
  test::TempDir dir;
  const std::string whole = test::readFileOr(kFixture);
  ASSERT_FALSE(whole.empty());
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text", "not a property list\n"},
      {"binary, cut in half", whole.substr(0, whole.size() / 2)},
      {"binary, trailer gone", whole.substr(0, whole.size() - 32)},
      {"XML whose root is a list",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
       "<string>a</string></array></plist>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "case.plist";
    test::writeFile(path, c.content);
    EXPECT_FALSE(readPropertyListDict(path));
  }
  EXPECT_FALSE(readPropertyListDict(dir / "missing.plist"));
}

}  // namespace
}  // namespace tandel::platform

// The walk over the system reader's objects: every kind of object, read as
// the Linux reader reads it (integers of any width as numbers, text as
// UTF-8, unknown kinds as kOther), with members in key order, keys that are
// no text left out, and a limit on nesting.
#include "platform/macos/plist_node.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandel::platform::macos {
namespace {

using Type = PlistNode::Type;
using Kind = PlistValue::Kind;

// A scripted object tree, as the glue would present Core Foundation's.
struct Obj {
  using Number = PlistNode::Number;
  Type type = Type::kOther;
  std::optional<std::string> text;
  Number number;
  bool boolean = false;
  std::vector<Obj> items;                                           // kArray
  std::vector<std::pair<std::optional<std::string>, Obj>> members;  // kDictionary
};

class FakeNode final : public PlistNode {
 public:
  explicit FakeNode(const Obj& o) : o_(o) {}
  Type type() const override { return o_.type; }
  std::optional<std::string> text() const override { return o_.text; }
  Number number() const override { return o_.number; }
  bool boolean() const override { return o_.boolean; }
  size_t count() const override {
    return o_.type == Type::kArray ? o_.items.size() : o_.members.size();
  }
  std::unique_ptr<PlistNode> item(size_t i) const override {
    return std::make_unique<FakeNode>(o_.items.at(i));
  }
  std::optional<std::string> key(size_t i) const override { return o_.members.at(i).first; }
  std::unique_ptr<PlistNode> value(size_t i) const override {
    return std::make_unique<FakeNode>(o_.members.at(i).second);
  }

 private:
  const Obj& o_;
};

Obj text(std::string s) {
  Obj o;
  o.type = Type::kString;
  o.text = std::move(s);
  return o;
}
Obj integer(int64_t i) {
  Obj o;
  o.type = Type::kNumber;
  o.number.integer = i;
  return o;
}
Obj real(double d) {
  Obj o;
  o.type = Type::kNumber;
  o.number.isReal = true;
  o.number.real = d;
  return o;
}
Obj boolean(bool b) {
  Obj o;
  o.type = Type::kBoolean;
  o.boolean = b;
  return o;
}
Obj array(std::vector<Obj> items) {
  Obj o;
  o.type = Type::kArray;
  o.items = std::move(items);
  return o;
}
Obj wrapped(Obj inner) {
  Obj o;
  o.type = Type::kArray;
  o.items.push_back(std::move(inner));
  return o;
}
Obj dict(std::vector<std::pair<std::optional<std::string>, Obj>> members) {
  Obj o;
  o.type = Type::kDictionary;
  o.members = std::move(members);
  return o;
}

TEST(PlistNodeWalk, EveryKindReadsAsTheLinuxReaderReadsIt) {
  Obj unreadable;
  unreadable.type = Type::kString;  // a text that cannot be had as UTF-8
  const Obj root = dict({
      {"ratio", real(0.5)},
      {"名前", text("両面 A4")},
      {"count", integer(2)},
      {"negative", integer(-3)},
      {"big", integer(int64_t{1} << 40)},
      {"flagOn", boolean(true)},
      {"flagOff", boolean(false)},
      {"when", Obj{}},  // a date, data: no kind of ours
      {"bad text", unreadable},
      {std::nullopt, text("a member whose key is no text")},
      {"list", array({integer(1), text("two"), array({real(3.25)})})},
      {"nested", dict({{"inner", dict({{"depth", text("three")}})}})},
  });
  FakeNode node(root);
  std::optional<PlistValue> v = dictionaryRoot(&node);
  ASSERT_TRUE(v);
  std::vector<std::string> keys;
  for (const auto& [k, m] : v->members) keys.push_back(k);
  // Byte order: a dictionary of the system's keeps no file order.
  EXPECT_EQ(keys, (std::vector<std::string>{"bad text", "big", "count", "flagOff", "flagOn", "list",
                                            "negative", "nested", "ratio", "when", "名前"}));
  const struct {
    const char* key;
    Kind kind;
    std::string text;
    double number;
    bool boolean;
  } scalars[] = {
      {"ratio", Kind::kNumber, "", 0.5, false},
      {"名前", Kind::kString, "両面 A4", 0, false},
      {"count", Kind::kNumber, "", 2, false},
      {"negative", Kind::kNumber, "", -3, false},
      {"big", Kind::kNumber, "", 1099511627776.0, false},
      {"flagOn", Kind::kBool, "", 0, true},
      {"flagOff", Kind::kBool, "", 0, false},
      {"when", Kind::kOther, "", 0, false},
      {"bad text", Kind::kOther, "", 0, false},
  };
  for (const auto& s : scalars) {
    SCOPED_TRACE(s.key);
    const PlistValue* m = v->find(s.key);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, s.kind);
    EXPECT_EQ(m->text, s.text);
    EXPECT_EQ(m->number, s.number);
    EXPECT_EQ(m->boolean, s.boolean);
  }
  const PlistValue* list = v->find("list");
  ASSERT_TRUE(list && list->kind == Kind::kArray);
  ASSERT_EQ(list->items.size(), 3u);
  EXPECT_EQ(list->items[0].number, 1);
  EXPECT_EQ(list->items[1].text, "two");
  ASSERT_EQ(list->items[2].items.size(), 1u);
  EXPECT_EQ(list->items[2].items[0].number, 3.25);
  const PlistValue* depth = v->find("nested")->find("inner")->find("depth");
  ASSERT_TRUE(depth);
  EXPECT_EQ(depth->text, "three");
}

TEST(PlistNodeWalk, OnlyADictionaryRootIsAnAnswer) {
  const struct {
    const char* what;
    Obj root;
  } cases[] = {
      {"an array", array({text("a")})},
      {"a text", text("a")},
      {"a number", integer(1)},
      {"another kind", Obj{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNode node(c.root);
    EXPECT_FALSE(dictionaryRoot(&node));
  }
  EXPECT_FALSE(dictionaryRoot(nullptr));
  const Obj emptyDict = dict({});
  FakeNode empty(emptyDict);
  ASSERT_TRUE(dictionaryRoot(&empty));
  EXPECT_TRUE(dictionaryRoot(&empty)->isDict());
}

// A hostile file nests deeper than any preset does: the walk stops there
// instead of running out of stack, and what lies beyond reads as kOther.
TEST(PlistNodeWalk, NestingStopsAtTheLimit) {
  for (int levels : {63, 64, 65, 1000}) {
    SCOPED_TRACE(levels);
    Obj deepest = text("bottom");
    for (int i = 0; i < levels; ++i) deepest = wrapped(std::move(deepest));
    Obj root = dict({{"deep", std::move(deepest)}});
    FakeNode node(root);
    std::optional<PlistValue> v = dictionaryRoot(&node);
    ASSERT_TRUE(v);
    const PlistValue* p = v->find("deep");
    int depth = 1;  // the member sits one below the root
    while (p->kind == Kind::kArray) {
      ASSERT_EQ(p->items.size(), 1u);
      p = &p->items[0];
      ++depth;
    }
    if (levels + 1 <= 64) {
      EXPECT_EQ(p->kind, Kind::kString);
      EXPECT_EQ(p->text, "bottom");
    } else {
      EXPECT_EQ(p->kind, Kind::kOther);
      EXPECT_EQ(depth, 65) << "cut at the first level past the limit";
    }
  }
}

}  // namespace
}  // namespace tandel::platform::macos

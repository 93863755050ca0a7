/*
 * Checks the wire encoding of a Message and its decoding. dataToBytes writes a flat JSON object of
 * string members with sorted keys, wire escapes and replaced invalid UTF-8, and encodedSize must
 * predict its exact length. decodeMessage keeps only objects, reads non-string members as empty,
 * survives arbitrarily deep nesting, and gives an empty message for anything malformed.
 * decodeMessageTakingBody must match decodeMessage on a copy in every case.
 */
#include "common/message.h"

#include <gtest/gtest.h>

namespace tandel {
namespace {

TEST(DataToBytes, SortsKeysByBytesAndEscapesForTheWire) {
  Message m = {{"value", "a<b>&c\u2028\u2029"},
               {"tabId", "1"},
               {"command", "dir_exists"},
               {"result", "日本語"},
               {"Z", "q\"\\\n\t\x01"}};
  EXPECT_EQ(dataToBytes(m),
            R"({"Z":"q\"\\\n\t\u0001","command":"dir_exists","result":"日本語","tabId":"1",)"
            R"("value":"a\u003cb\u003e\u0026c\u2028\u2029"})");
  EXPECT_EQ(dataToBytes({}), "{}");
}

// Each byte that cannot start or continue a valid sequence becomes one U+FFFD. The three-byte
// overlong and surrogate forms therefore give three replacements, while a cut two-byte sequence
// gives one.
TEST(DataToBytes, ReplacesInvalidUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},                     // cut sequence
      {"\xe0\x80\x80", R"("\ufffd\ufffd\ufffd")"},   // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},   // surrogate
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // valid 4-byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dataToBytes({{"k", c.in}}), "{\"k\":" + c.out + "}") << c.in;
  }
}

// The size is computed without building the body, yet it must count escapes, replacements and an
// empty key exactly as dataToBytes writes them.
TEST(EncodedSize, MatchesTheEncodedBody) {
  for (const Message& m : {Message{}, Message{{"", ""}},
                           Message{{"k", "<>&\u2028\xff\x01\"\\ 日本"}, {"a", "plain"}}}) {
    EXPECT_EQ(encodedSize(m), dataToBytes(m).size()) << dataToBytes(m);
  }
}

TEST(DecodeMessage, TableOfBodies) {
  struct Case {
    std::string body;
    Message want;
  } cases[] = {
      {R"({"a":"1","b":"x"})", {{"a", "1"}, {"b", "x"}}},
      {R"({"a":"1","a":"2"})", {{"a", "2"}}},                 // later duplicate wins
      {R"({"a":1,"b":"x","c":null,"d":[],"e":{},"f":true})",  // non-strings present, empty
       {{"a", ""}, {"b", "x"}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}}},
      {"null", {}},
      {"", {}},
      {"[]", {}},
      {R"("text")", {}},
      {R"({"a":"1",})", {}},
      {" {\"k\" : \"\\u65e5\\ud83d\\ude00\" } ", {{"k", "日\xf0\x9f\x98\x80"}}},
      {"{\"k\":\"\xff\"}", {{"k", "\xef\xbf\xbd"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeMessage(c.body), c.want) << c.body;
}

// A member nested far below any depth a recursive reader allows reads as
// empty; the message itself, with its other members, is kept.
TEST(DecodeMessage, DeepMembersReadAsEmptyWithoutDroppingTheMessage) {
  // Builds depth copies of open, then inner, then depth copies of close. For example, nested(2,
  // "[", "]", "1") gives [[1]].
  auto nested = [](size_t depth, const std::string& open, const std::string& close,
                   const std::string& inner) {
    std::string out;
    for (size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    for (size_t i = 0; i < depth; ++i) out += close;
    return out;
  };
  struct Case {
    const char* what;
    std::string body;
    Message want;
  } cases[] = {
      {"deep array member",
       R"({"tabId":"1","deep":)" + nested(600, "[", "]", "1") + R"(,"command":"dir_exists"})",
       {{"tabId", "1"}, {"deep", ""}, {"command", "dir_exists"}}},
      {"deep object member",
       R"({"command":"x","deep":)" + nested(600, R"({"k":)", "}", R"("v")") + "}",
       {{"command", "x"}, {"deep", ""}}},
      {"a million levels",
       R"({"command":"x","deep":)" + nested(1000000, "[", "]", "") + "}",
       {{"command", "x"}, {"deep", ""}}},
      {"mixed containers, empty ones too",
       R"({"a":[{},[],{"b":[1,"s",null,true,{"c":{}}]}],"command":"x"})",
       {{"a", ""}, {"command", "x"}}},
      {"deep but broken: nothing",
       R"({"command":"x","deep":)" + nested(600, "[", "]", "") + "]}",
       {}},
      {"deep but unclosed: nothing",
       R"({"command":"x","deep":)" + nested(600, "[", "", "") + "}",
       {}},
      {"a deep top-level array: nothing", nested(600, "[", "]", ""), {}},
  };
  // A deep but well-formed member reads as empty and the other members survive. A broken or
  // unclosed one empties the whole message.
  for (const Case& c : cases) EXPECT_EQ(decodeMessage(c.body), c.want) << c.what;
}

// A body handed over may lend its memory to its largest value; what the
// message holds must be exactly what decoding a copy gives, whichever value
// is taken over, whatever stands around it and whichever member wins.
TEST(DecodeMessageTakingBody, GivesWhatDecodingACopyGives) {
  // The 100 KiB and 200 KiB values exercise the takeover path, while the small-value cases
  // exercise the ordinary one.
  const std::string big(100 * 1024, 'v');  // above the size from which a value is taken over
  const std::string bigger(200 * 1024, 'w');
  // Each repetition adds 9 bytes, so the loop stops at 102402 bytes and the value ends on a
  // character boundary.
  const std::string kana = [] {
    std::string s;
    while (s.size() < 100 * 1024) s += "日本語";
    return s;
  }();
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"one large plain value", R"({"command":"dir_exists","value":")" + big + R"("})"},
      {"large value first, blanks around",
       " {\n \"value\" : \"" + big + "\" , \"command\":\"x\" } "},
      {"large value of multi-byte text", R"({"value":")" + kana + R"(","command":"x"})"},
      {"large value with an escape", R"({"value":")" + big + R"(\n","command":"x"})"},
      {"large value with invalid UTF-8", R"({"value":")" + big + "\xff" + R"(","command":"x"})"},
      {"two large values, the longer later",
       R"({"a":")" + big + R"(","b":")" + bigger + R"(","command":"x"})"},
      {"two large values, the longer first",
       R"({"a":")" + bigger + R"(","b":")" + big + R"(","command":"x"})"},
      {"large then small of one key: the small wins",
       R"({"value":")" + big + R"(","value":"small"})"},
      {"small then large of one key: the large wins",
       R"({"value":"small","value":")" + big + R"("})"},
      {"longer then shorter large of one key: the shorter wins",
       R"({"value":")" + bigger + R"(","value":")" + big + R"("})"},
      {"large of a key, longer of another, small of the first: the small wins",
       R"({"a":")" + big + R"(","b":")" + bigger + R"(","a":"small"})"},
      {"a member that is no string beside a large value",
       R"({"value":")" + big + R"(","n":1,"command":"x"})"},
      {"a large value in a broken object", R"({"value":")" + big + R"(",})"},
      {"a large value and text after the object", R"({"value":")" + big + R"("} x)"},
      {"small values only", R"({"command":"dir_exists","tabId":"7","value":"/tmp"})"},
      {"empty object", "{}"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    std::string body = c.body;
    // The body is moved from a local copy so that c.body stays intact for the reference decode on
    // the next line.
    Message got = decodeMessageTakingBody(std::move(body));
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing messages that are
    // hundreds of kilobytes long.
    EXPECT_TRUE(got == decodeMessage(c.body)) << c.what;
  }
}

TEST(MessageRoundTrip, DecodeOfEncodeGivesTheSameMessage) {
  Message m = {{"command", "densho"}, {"x", "<&>\u2028 \"quoted\" \\ 日本"}, {"", "empty key"}};
  // The empty key and the escaped characters must come back unchanged after encoding and decoding.
  EXPECT_EQ(decodeMessage(dataToBytes(m)), m);
}

}  // namespace
}  // namespace tandel

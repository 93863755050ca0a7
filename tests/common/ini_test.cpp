#include "common/ini.h"

#include <gtest/gtest.h>

namespace tandel {
namespace {

struct ReadCase {
  const char* text;
  const char* section;
  const char* key;
  std::optional<std::string> want;
};

TEST(IniRead, TableOfLines) {
  const ReadCase cases[] = {
      {"[S]\nk=v\n", "S", "k", "v"},
      {"[S]\nk : v \n", "S", "k", "v"},  // ":" separates, blanks dropped
      {"[S]\n  k=v\n", "S", "k", "v"},   // indentation
      {"[S]\nk=a;b\n", "S", "k", "a"},   // inline comment
      {"[S]\nk=a#b\n", "S", "k", "a"},
      {"[S]\nk=`a;b#c`\n", "S", "k", "a;b#c"},          // backquotes: literal
      {"[S]\nk=\"\"\"a\nb\"\"\"\n", "S", "k", "a\nb"},  // triple quotes across lines
      {"[S]\nk=\" a \"\n", "S", "k", " a "},            // double quotes dropped
      {"[S]\nk=' a '\n", "S", "k", " a "},
      {"[S]\nk=\"a\"b\"\n", "S", "k", "\"a\"b\""},  // not one pair: kept
      {"[S]\n`a=b`=1\n", "S", "a=b", "1"},          // quoted key
      {"[S]\nk=1\nk=2\n", "S", "k", "2"},           // later wins
      {"[S]\n; c\n# c\nk=v\n", "S", "k", "v"},
      {"\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v"},  // BOM, CRLF
      {"[S]\nk=v\n", "S", "K", std::nullopt},         // case-sensitive
      {"[S]\nk=v\n", "T", "k", std::nullopt},
      {"k=top\n[S]\n", "DEFAULT", "k", "top"},
      {"[S]\nk=\n", "S", "k", ""},
      // References: same section first, then the keys before the first section.
      {"base=/h\n[S]\nk=%(base)s/x\n", "S", "k", "/h/x"},
      {"base=/h\n[S]\nbase=/s\nk=%(base)s/x\n", "S", "k", "/s/x"},
      {"k=/top\n[S]\nk=%(k)s/x\n", "S", "k", "/top/x"},  // itself: the top key
      {"[S]\nk=%(nope)s/x\n", "S", "k", "%(nope)s/x"},   // unknown stays
      {"a=%(b)s\nb=%(c)s\nc=z\n[S]\nk=%(a)s%(a)s\n", "S", "k", "zz"},
      {"a=%(a)s\n[S]\nk=%(a)s\n", "S", "k", "%(a)s"},  // stops after 99 rounds
  };
  for (const auto& c : cases) {
    Result<IniFile> f = IniFile::parse(c.text);
    ASSERT_TRUE(f.ok()) << c.text << ": " << f.error().text;
    EXPECT_EQ(f->readValue(c.section, c.key), c.want) << c.text;
  }
}

TEST(IniRead, SyntaxErrorsFailTheLoad) {
  for (const char* text :
       {"[S\nk=v\n", "[S]\njust words\n", "[S]\n=v\n", "[S]\nk=`open\n", "[S]\n\"k=v\n"}) {
    EXPECT_FALSE(IniFile::parse(text).ok()) << text;
  }
}

TEST(IniWrite, CompactFormWithBlankLineBetweenSections) {
  IniFile f;
  f.section("Download");
  f.section("Densho").set("ExtensionSharedDir", "/home/u/VadideRededUdoviroraDivode");
  EXPECT_EQ(f.serialize(),
            "[Download]\n\n[Densho]\nExtensionSharedDir=/home/u/VadideRededUdoviroraDivode\n");
}

TEST(IniWrite, QuotesValuesAndKeysThatWouldNotReadBack) {
  struct Case {
    std::string key, value, line;
  } cases[] = {
      {"k", "plain value", "k=plain value"},
      {"k", "a;b", "k=`a;b`"},
      {"k", "a#b", "k=`a#b`"},
      {"k", " lead", "k=\" lead\""},
      {"k", "trail ", "k=\"trail \""},
      {"k", "a\nb", "k=\"\"\"a\nb\"\"\""},
      {"k", "a`b", "k=\"\"\"a`b\"\"\""},
      {"k", "\"x\"", "k=`\"x\"`"},
      {"a=b", "1", "`a=b`=1"},
      {"a:b", "1", "`a:b`=1"},
      {"a\"b", "1", "`a\"b`=1"},
      {"a`b", "1", "\"\"\"a`b\"\"\"=1"},
  };
  for (const auto& c : cases) {
    IniFile f;
    f.section("S").set(c.key, c.value);
    EXPECT_EQ(f.serialize(), "[S]\n" + c.line + "\n") << c.value;
    Result<IniFile> back = IniFile::parse(f.serialize());
    ASSERT_TRUE(back.ok()) << c.line;
    EXPECT_EQ(back->readValue("S", c.key), c.value) << c.line;
  }
}

TEST(IniWrite, KeepsOrderCommentsAndUnknownEntries) {
  const char* text =
      "top=1\n"
      "# about A\n"
      "[A]\n"
      "; note\n"
      "x = 1 ; inline\n"
      "y=2\n"
      "[B]\n"
      "[A]\n"
      "z=3\n"
      "# tail\n";
  Result<IniFile> f = IniFile::parse(text);
  ASSERT_TRUE(f.ok());
  f->section("B").set("new", "n");
  f->section("A").set("x", "changed");
  f->section("C");
  EXPECT_EQ(f->serialize(),
            "top=1\n"
            "\n"
            "# about A\n"
            "[A]\n"
            "; note\n"
            "; inline\n"
            "x=changed\n"
            "y=2\n"
            "z=3\n"
            "\n"
            "[B]\n"
            "new=n\n"
            "\n"
            "[C]\n"
            "# tail\n");
}

}  // namespace
}  // namespace tandel

#include "helper/preset_reader.h"

#include <gtest/gtest.h>

#include "tests/helper/fake_print_system.h"

namespace tandel::helper {
namespace {

using platform::PlistValue;
using test::FakePrintSystem;

PlistValue num(double d) {
  return PlistValue::real(d);
}
PlistValue str(std::string s) {
  return PlistValue::string(std::move(s));
}
PlistValue rect(std::vector<PlistValue> items) {
  return PlistValue::dict(
      {{"com.apple.print.PaperInfo.PMUnadjustedPaperRect", PlistValue::array(std::move(items))}});
}

TEST(PresetReader, PaperSizeFromRectangle) {
  struct Case {
    const char* what;
    PlistValue info;
    PaperSize want;
  };
  std::vector<Case> cases = {
      {"margins around A4", rect({num(-18), num(-18), num(824), num(577)}), {595, 842}},
      {"fractions round", rect({num(0), num(0), num(841.89), num(595.28)}), {595, 842}},
      {"half rounds away from zero", rect({num(0), num(0), num(10), num(612.5)}), {613, 10}},
      {"three entries", rect({num(0), num(0), num(842)}), {0, 0}},
      {"fifth entry not read", rect({num(0), num(0), num(842), num(595), str("x")}), {595, 842}},
      {"numeric texts", rect({str("0"), str(" 0"), str("842"), str("595.4")}), {595, 842}},
      {"text that is no number", rect({num(0), num(0), str("tall"), num(595)}), {0, 0}},
      {"rectangle not a list",
       PlistValue::dict({{"com.apple.print.PaperInfo.PMUnadjustedPaperRect", str("0 0 842 595")}}),
       {0, 0}},
      {"no rectangle", PlistValue::dict({}), {0, 0}},
      {"info not a dictionary", str("x"), {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getPaperSize(&c.info), c.want) << c.what;
  }
  EXPECT_EQ(getPaperSize(nullptr), PaperSize{}) << "no info";
}

TEST(PresetReader, Orientation) {
  auto info = [](PlistValue o) {
    return PlistValue::dict({{"com.apple.print.preset.Orientation", std::move(o)}});
  };
  struct Case {
    PlistValue info;
    int want;
  };
  std::vector<Case> cases = {
      {info(num(1)), 0},   {info(num(2)), 1},           {info(num(3)), 0},
      {info(num(4)), 1},   {info(num(0)), 0},           {PlistValue::dict({}), 0},
      {info(str("2")), 1}, {info(str("landscape")), 0}, {info(num(65538)), 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(getPaperOrientation(&cases[i].info), cases[i].want) << "case " << i;
  }
  EXPECT_EQ(getPaperOrientation(nullptr), 0);
}

TEST(PresetReader, PortraitSize) {
  EXPECT_EQ(getPortlaitSize(842, 595), (PaperSize{595, 842}));
  EXPECT_EQ(getPortlaitSize(595, 842), (PaperSize{595, 842}));
  EXPECT_EQ(getPortlaitSize(600, 600), (PaperSize{600, 600}));
}

class LoadLastPreset : public ::testing::Test {
 protected:
  void SetUp() override { sys.installed = {{"Office", "Office_ID"}, {"Home", "Home_ID"}}; }
  void file(const std::string& id, PlistValue root) {
    sys.files["/presets/" + presetFileName(id)] = std::move(root);
  }
  FakePrintSystem sys;
  PlistValue marker = PlistValue::dict({{"marker", str("yes")}});
  PlistValue ticket = PlistValue::dict({{"com.apple.print.subTicket.paper_info_ticket", rect({})}});
};

TEST_F(LoadLastPreset, FileNameCarriesThePrinterId) {
  EXPECT_EQ(presetFileName("Office"), "com.apple.print.custompresets.forprinter.Office.plist");
  file("Office_ID", PlistValue::dict({{"com.apple.print.v2.lastUsedSettingsPref", ticket}}));
  std::optional<PlistValue> p = loadLastPreset("Office", sys);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->find("com.apple.print.subTicket.paper_info_ticket"));
}

TEST_F(LoadLastPreset, LookupOrder) {
  PlistValue named = PlistValue::dict({{"com.apple.print.preset.settings", marker}});
  PlistValue lastNaming = PlistValue::dict({{"com.apple.print.PMPresetUsed", str("Mine")}});
  struct Case {
    const char* what;
    PlistValue root;
    std::optional<std::string> want;  // "ticket", "marker", "last", or none
  };
  std::vector<Case> cases = {
      {"current form with paper ticket is itself the preset",
       PlistValue::dict({{"com.apple.print.v2.lastUsedSettingsPref", ticket},
                         {"com.apple.print.lastUsedSettingsPref", marker}}),
       "ticket"},
      {"current form naming a preset gives that preset's settings",
       PlistValue::dict({{"com.apple.print.v2.lastUsedSettingsPref", lastNaming}, {"Mine", named}}),
       "marker"},
      {"named preset missing from the file",
       PlistValue::dict({{"com.apple.print.v2.lastUsedSettingsPref", lastNaming}}), std::nullopt},
      {"named preset without settings",
       PlistValue::dict({{"com.apple.print.v2.lastUsedSettingsPref", lastNaming},
                         {"Mine", PlistValue::dict({})}}),
       std::nullopt},
      {"named preset that is no dictionary",
       PlistValue::dict(
           {{"com.apple.print.v2.lastUsedSettingsPref", lastNaming}, {"Mine", str("x")}}),
       std::nullopt},
      {"current form with neither is itself the preset",
       PlistValue::dict(
           {{"com.apple.print.v2.lastUsedSettingsPref", PlistValue::dict({{"last", str("1")}})}}),
       "last"},
      {"only the older form, whatever it holds",
       PlistValue::dict({{"com.apple.print.lastUsedSettingsPref", marker}}), "marker"},
      {"neither form", PlistValue::dict({{"other", marker}}), std::nullopt},
  };
  for (const Case& c : cases) {
    sys.files.clear();
    file("Office_ID", c.root);
    std::optional<PlistValue> p = loadLastPreset("Office", sys);
    if (!c.want) {
      EXPECT_FALSE(p) << c.what;
      continue;
    }
    ASSERT_TRUE(p) << c.what;
    std::string got = p->find("com.apple.print.subTicket.paper_info_ticket") ? "ticket"
                      : p->find("marker")                                    ? "marker"
                      : p->find("last")                                      ? "last"
                                                                             : "?";
    EXPECT_EQ(got, *c.want) << c.what;
  }
}

TEST_F(LoadLastPreset, PrinterMatching) {
  file("Office_ID", PlistValue::dict({{"com.apple.print.lastUsedSettingsPref", marker}}));
  EXPECT_FALSE(loadLastPreset("office", sys)) << "names match case-sensitively";
  EXPECT_FALSE(loadLastPreset("Elsewhere", sys)) << "unknown printer";
  EXPECT_FALSE(loadLastPreset("Home", sys)) << "no file for that printer";

  // Two printers with one name: the first in the list decides.
  sys.installed = {{"Twin", "First"}, {"Twin", "Second"}};
  file("Second", PlistValue::dict({{"com.apple.print.lastUsedSettingsPref", marker}}));
  EXPECT_FALSE(loadLastPreset("Twin", sys));
  file("First", PlistValue::dict({{"com.apple.print.lastUsedSettingsPref", ticket}}));
  ASSERT_TRUE(loadLastPreset("Twin", sys));
  EXPECT_TRUE(loadLastPreset("Twin", sys)->find("com.apple.print.subTicket.paper_info_ticket"));

  sys.reachable = false;
  EXPECT_FALSE(loadLastPreset("Twin", sys)) << "no printer list at all";
}

}  // namespace
}  // namespace tandel::helper

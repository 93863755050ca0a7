// The engine's decisions in AppKit's values: each field of a job on its
// setter, and whole preset files through the engine, so that a preset's
// paper, orientation and duplex arrive where AppKit takes them.
#include "platform/macos/print_settings.h"

#include <gtest/gtest.h>

#include "helper/preset_reader.h"
#include "helper/print_engine.h"
#include "tests/helper/fake_print_system.h"

namespace tandel::platform::macos {
namespace {

TEST(AppKitPrintSettings, EachDecisionLandsOnItsSetter) {
  struct Case {
    const char* what;
    PrintJob job;
    AppKitPrintSettings want;
  };
  auto job = [](auto change) {
    PrintJob j;
    j.printer = "Office";
    j.copies = 2;
    change(j);
    return j;
  };
  auto want = [](auto change) {
    AppKitPrintSettings s;
    s.printer = "Office";
    s.copies = 2;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"no preset: fit pagination, portrait, nothing else", job([](PrintJob&) {}),
       want([](AppKitPrintSettings&) {})},
      {"one-sided", job([](PrintJob& j) { j.duplex = DuplexMode::kOneSided; }),
       want([](AppKitPrintSettings& s) { s.duplex = kPMDuplexNone; })},
      {"long edge", job([](PrintJob& j) { j.duplex = DuplexMode::kNoTumble; }),
       want([](AppKitPrintSettings& s) { s.duplex = kPMDuplexNoTumble; })},
      {"short edge", job([](PrintJob& j) { j.duplex = DuplexMode::kTumble; }),
       want([](AppKitPrintSettings& s) { s.duplex = kPMDuplexTumble; })},
      {"landscape", job([](PrintJob& j) { j.orientation = 1; }),
       want([](AppKitPrintSettings& s) { s.orientation = kOrientationLandscape; })},
      {"paper as read, sides not turned", job([](PrintJob& j) {
         j.paper = PaperSize{842, 595};
       }),
       want([](AppKitPrintSettings& s) {
         s.paper = PaperPoints{842, 595};
       })},
      {"an unknown paper sets none", job([](PrintJob& j) {
         j.paper = PaperSize{0, 0};
       }),
       want([](AppKitPrintSettings&) {})},
      {"fit", job([](PrintJob& j) { j.fit = true; }),
       want([](AppKitPrintSettings& s) { s.scaling = kScaleToFit; })},
      {"no copies asked: one", job([](PrintJob& j) { j.copies = 0; }),
       want([](AppKitPrintSettings& s) { s.copies = 1; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppKitPrintSettings got = appKitPrintSettings(c.job);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.horizontalPagination, kPaginationFit);
    EXPECT_EQ(got.verticalPagination, kPaginationFit);
    EXPECT_TRUE(got.autoRotate);
  }
}

TEST(AppKitPrintSettings, DuplexModesAreThePrintSystems) {
  EXPECT_EQ(pmDuplexMode(DuplexMode::kOneSided), 1u);
  EXPECT_EQ(pmDuplexMode(DuplexMode::kNoTumble), 2u);
  EXPECT_EQ(pmDuplexMode(DuplexMode::kTumble), 3u);
}

TEST(AppKitPrintSettings, PresetsLieInThePreferencesFolder) {
  EXPECT_EQ(presetsFolderIn("/Users/a"), "/Users/a/Library/Preferences");
  EXPECT_EQ(presetsFolderIn(""), "/Library/Preferences");
}

PlistValue num(double d) {
  return PlistValue::real(d);
}
// Paper information for a sheet stored as w × h points.
PlistValue paperInfo(double w, double h, int orientation) {
  return PlistValue::dict({{"com.apple.print.PaperInfo.PMUnadjustedPaperRect",
                            PlistValue::array({num(-18), num(-18), num(h - 18), num(w - 18)})},
                           {"com.apple.print.preset.Orientation", num(orientation)}});
}

// A preset file as the print dialog leaves it, read by the engine for the
// printer's ID (not its display name), and what AppKit is then given.
TEST(AppKitPrintSettings, APresetFileReachesAppKitThroughTheEngine) {
  struct Case {
    const char* what;
    PlistValue lastUsed;
    PaperSize page;
    AppKitPrintSettings want;
  };
  auto want = [](auto change) {
    AppKitPrintSettings s;
    s.printer = "Front desk";
    s.copies = 3;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"A4 landscape, short edge, A4 page",
       PlistValue::dict({{"com.apple.print.subTicket.paper_info_ticket", paperInfo(595, 842, 2)},
                         {"OKDuplex", PlistValue::string("DuplexTumble")}}),
       PaperSize{595.28, 841.89}, want([](AppKitPrintSettings& s) {
         s.paper = PaperPoints{595, 842};
         s.orientation = kOrientationLandscape;
         s.duplex = kPMDuplexTumble;
       })},
      {"A4 portrait, letter page: fit",
       PlistValue::dict({{"com.apple.print.subTicket.paper_info_ticket", paperInfo(595, 842, 1)}}),
       PaperSize{612, 792}, want([](AppKitPrintSettings& s) {
         s.paper = PaperPoints{595, 842};
         s.scaling = kScaleToFit;
       })},
      {"duplex only inside the preset's settings",
       PlistValue::dict({{"com.apple.print.preset.settings",
                          PlistValue::dict({{"OKDuplex", PlistValue::string("DuplexNoTumble")}})}}),
       PaperSize{595, 842}, want([](AppKitPrintSettings& s) { s.duplex = kPMDuplexNoTumble; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakePrintSystem sys;
    sys.installed = {{"Front desk", "Front_desk_queue"}};
    sys.files["/presets/" + helper::presetFileName("Front_desk_queue")] =
        PlistValue::dict({{"com.apple.print.v2.lastUsedSettingsPref", c.lastUsed}});
    EXPECT_EQ(appKitPrintSettings(helper::planPrintJob("Front desk", 3, c.page, sys)), c.want);
  }
}

}  // namespace
}  // namespace tandel::platform::macos

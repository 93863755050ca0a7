// The Linux print system's readers: first page boxes with qpdf, preset
// files with libplist.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

#include "common/paths.h"
#include "platform/pdf_pages.h"
#include "platform/printing.h"
#include "platform/property_list.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"

namespace tandel::platform {
namespace {

using test::makePdf;
using test::TempDir;
using test::writeFile;

TEST(PdfPages, FirstPageSize) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    std::optional<PaperSize> want;  // nothing: an error
  };
  std::vector<Case> cases = {
      {"A4", makePdf({{595.28, 841.89}}), PaperSize{595.28, 841.89}},
      {"first page decides", makePdf({{612, 792}, {595, 842}}), PaperSize{612, 792}},
      {"inherited box", makePdf({{842, 595}}, true), PaperSize{842, 595}},
      {"no pages", makePdf({}), PaperSize{0, 0}},
      {"not a PDF", "just some text\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string path = dir / "doc.pdf";
    writeFile(path, c.content);
    Result<PaperSize> got = pdfFirstPageSize(path);
    ASSERT_EQ(got.ok(), c.want.has_value()) << c.what;
    if (c.want) {
      EXPECT_NEAR(got->width, c.want->width, 0.001) << c.what;
      EXPECT_NEAR(got->height, c.want->height, 0.001) << c.what;
    }
  }
  EXPECT_FALSE(pdfFirstPageSize(dir / "missing.pdf").ok());
}

TEST(PropertyList, XmlAndBinary) {
  TempDir dir;
  std::string xml = test::presetXml(595, 842, 2, "DuplexNoTumble");
  writeFile(dir / "a.plist", xml);

  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  ASSERT_TRUE(root);
  char* bin = nullptr;
  uint32_t binSize = 0;
  plist_to_bin(root, &bin, &binSize);
  plist_free(root);
  writeFile(dir / "b.plist", std::string(bin, binSize));
  std::free(bin);

  for (const char* name : {"a.plist", "b.plist"}) {
    std::optional<PlistValue> v = readPropertyListDict(dir / name);
    ASSERT_TRUE(v) << name;
    const PlistValue* last = v->find("com.apple.print.v2.lastUsedSettingsPref");
    ASSERT_TRUE(last) << name;
    EXPECT_EQ(last->find("OKDuplex")->text, "DuplexNoTumble") << name;
    const PlistValue* info = last->find("com.apple.print.subTicket.paper_info_ticket");
    ASSERT_TRUE(info) << name;
    const PlistValue* rect = info->find("com.apple.print.PaperInfo.PMUnadjustedPaperRect");
    ASSERT_TRUE(rect && rect->items.size() == 4) << name;
    EXPECT_EQ(rect->items[0].asNumber(), -18) << name;
    EXPECT_EQ(rect->items[3].asNumber(), 577) << name;
    EXPECT_EQ(info->find("com.apple.print.preset.Orientation")->asNumber(), 2) << name;
  }
}

TEST(PropertyList, WhatIsNoDictionary) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string content;
  };
  std::vector<Case> cases = {
      {"array root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
      {"not a property list", "hello"},
      {"truncated", test::presetXml(595, 842, 1, "").substr(0, 120)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    writeFile(dir / "x.plist", c.content);
    EXPECT_FALSE(readPropertyListDict(dir / "x.plist")) << c.what;
  }
  EXPECT_FALSE(readPropertyListDict(dir / "missing.plist"));
}

TEST(PrintSystem, PresetsFolderFollowsXdgConfigHome) {
  std::unique_ptr<PrintSystem> sys = makePrintSystem();
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  std::string saved = oldXdg ? oldXdg : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(sys->presetsFolder(), "/cfg/TandelCloudExtension/PrintPresets");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(sys->presetsFolder(), homeDir() + "/.config/TandelCloudExtension/PrintPresets");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(sys->presetsFolder(), homeDir() + "/.config/TandelCloudExtension/PrintPresets");
  if (oldXdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace tandel::platform

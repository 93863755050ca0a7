// The print engine's decisions as CUPS job options, over the destination's
// own options.
#include "platform/linux/cups_job_options.h"

#include <gtest/gtest.h>

#include <map>

namespace tandel::platform::cups {
namespace {

std::string valueOf(const OptionList& options, const std::string& name) {
  for (const auto& [n, v] : options) {
    if (n == name) return v;
  }
  return "(absent)";
}

TEST(CupsMedia, StandardPapersGoByTheirNamesOthersAsCustom) {
  struct Case {
    const char* what;
    PaperSize size;
    std::string want;
  };
  std::vector<Case> cases = {
      {"A4", {595, 842}, "iso_a4_210x297mm"},
      {"A4 stored as a landscape sheet", {842, 595}, "iso_a4_210x297mm"},
      {"A4 nearly two points off", {597, 843}, "iso_a4_210x297mm"},
      {"over two points off A4", {595, 844}, "Custom.595x844"},
      {"A4 less than two points off the other way", {594, 840}, "iso_a4_210x297mm"},
      {"three points off A4", {599, 842}, "Custom.599x842"},
      {"letter", {612, 792}, "na_letter_8.5x11in"},
      {"JIS B5", {516, 729}, "jis_b5_182x257mm"},
      {"A5", {420, 595}, "iso_a5_148x210mm"},
      {"100 x 150 mm photo paper", {283, 425}, "Custom.283x425"},
      {"a custom landscape sheet goes upright", {425, 283}, "Custom.283x425"},
  };
  for (const Case& c : cases) EXPECT_EQ(mediaNameFor(c.size), c.want) << c.what;
}

TEST(CupsJobOptions, WhatTheJobDecidesAndWhatTheDestinationKeeps) {
  // A user who saved two-sided printing, landscape and letter for the queue.
  OptionList destination = {{"sides", "two-sided-long-edge"},
                            {"orientation-requested", "4"},
                            {"PageSize", "Letter"},
                            {"print-color-mode", "monochrome"},
                            {"printer-info", "Office printer"},
                            {"device-uri", "ipp://x/"},
                            {"nopdfAutoRotate", "true"},
                            {"copies", "1"}};
  struct Case {
    const char* what;
    PrintJob job;
    std::string media;
    std::map<std::string, std::string> want;  // "(absent)" for an option that must not be there
  };
  PrintJob noPreset{"Office", 1, std::nullopt, 0, std::nullopt, false, false, {595, 842}};
  PrintJob a4Landscape{"Office", 2,         DuplexMode::kOneSided, 1, PaperSize{842, 595}, false,
                       true,     {595, 842}};
  PrintJob squareLandscape = a4Landscape;
  squareLandscape.pageBox = {500, 501};
  PrintJob squarePortrait = squareLandscape;
  squarePortrait.orientation = 0;
  PrintJob fitted = a4Landscape;
  fitted.fit = true;
  fitted.duplex.reset();
  std::vector<Case> cases = {
      {"no preset: the destination's options stand, automatic rotation on",
       noPreset,
       "",
       {{"copies", "1"},
        {"sides", "two-sided-long-edge"},
        {"orientation-requested", "4"},
        {"PageSize", "Letter"},
        {"print-color-mode", "monochrome"},
        {"printer-info", "(absent)"},
        {"device-uri", "(absent)"},
        {"nopdfAutoRotate", "(absent)"},
        {"collate", "(absent)"}}},
      {"a preset decides duplex, paper and portrait for a portrait page",
       a4Landscape,
       "iso_a4_210x297mm",
       {{"copies", "2"},
        {"sides", "one-sided"},
        {"orientation-requested", "3"},
        {"media", "iso_a4_210x297mm"},
        {"PageSize", "(absent)"},
        {"print-color-mode", "monochrome"},
        {"nopdfAutoRotate", "(absent)"},
        {"collate", "true"}}},
      {"a square page on a landscape preset lies as landscape",
       squareLandscape,
       "iso_a4_210x297mm",
       {{"orientation-requested", "4"}, {"nopdfAutoRotate", "true"}}},
      {"a square page on a portrait preset stands",
       squarePortrait,
       "iso_a4_210x297mm",
       {{"orientation-requested", "3"}, {"nopdfAutoRotate", "(absent)"}}},
      {"fitting; the destination keeps its duplex when the preset has none",
       fitted,
       "iso_a4_210x297mm",
       {{"fit-to-page", "true"}, {"print-scaling", "fit"}, {"sides", "two-sided-long-edge"}}},
  };
  for (const Case& c : cases) {
    OptionList got = jobOptions(c.job, c.media, destination);
    for (const auto& [name, value] : c.want)
      EXPECT_EQ(valueOf(got, name), value) << c.what << ": " << name;
    std::map<std::string, int> seen;
    for (const auto& [name, value] : got) EXPECT_EQ(++seen[name], 1) << c.what << ": " << name;
  }

  OptionList uncollated = {{"collate", "false"}};
  EXPECT_EQ(valueOf(jobOptions(a4Landscape, "", uncollated), "collate"), "false")
      << "the destination's own collation stands";
}

}  // namespace
}  // namespace tandel::platform::cups

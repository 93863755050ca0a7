#include "helper/job_name.h"

#include <gtest/gtest.h>

#include "helper/options.h"

namespace tandel::helper {
namespace {

TEST(JobName, WhatCountsAsAJob) {
  struct Case {
    const char* name;
    bool isDir;
    bool job;
  };
  std::vector<Case> cases = {
      {"a&Office&2&b.pdf", false, true},
      {"report.pdf", false, true},
      {"a&b&2&c.PDF", false, false},
      {"x.pdf", true, false},
      {"a&b&2&c.pdf.crdownload", false, false},
      {".pdf", false, true},
      {"a&b&2&c", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isJobName(c.name, c.isDir), c.job) << c.name;
}

TEST(JobName, Copies) {
  struct Case {
    const char* field;
    int copies;
  };
  std::vector<Case> cases = {
      {"2", 2},          {"+2", 2},
      {"0", 1},          {"-3", 1},
      {"two", 1},        {" 2", 1},
      {"", 1},           {"2 ", 1},
      {"+", 1},          {"-0", 1},
      {"007", 7},        {"2147483647", 2147483647},
      {"2147483648", 1}, {"99999999999999999999", 1},
      {"1e3", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCopies(c.field), c.copies) << '"' << c.field << '"';
}

TEST(Options, CommandLine) {
  using End = ParsedOptions::End;
  struct Case {
    std::vector<std::string> args;
    End end;
    bool hash;
  };
  std::vector<Case> cases = {
      {{}, End::kRun, false},
      {{"--use-printer-hash"}, End::kRun, true},
      {{"-use-printer-hash"}, End::kRun, true},
      {{"-use-printer-hash=true"}, End::kRun, true},
      {{"--use-printer-hash=false"}, End::kRun, false},
      {{"-use-printer-hash=maybe"}, End::kBad, false},
      {{"-use-printer-hash", "extra", "-bogus"}, End::kRun, true},
      {{"extra", "--use-printer-hash"}, End::kRun, false},
      {{"--", "--use-printer-hash"}, End::kRun, false},
      {{"-bogus"}, End::kBad, false},
      {{"---use-printer-hash"}, End::kBad, false},
      {{"-h"}, End::kHelp, false},
      {{"--help"}, End::kHelp, false},
      {{"-"}, End::kRun, false},
  };
  for (const Case& c : cases) {
    ParsedOptions p = parseOptions(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.end, c.end) << label;
    if (c.end == End::kRun) {
      EXPECT_EQ(p.usePrinterHash, c.hash) << label;
    }
    if (c.end == End::kBad) {
      EXPECT_FALSE(p.complaint.empty()) << label;
    }
  }
  EXPECT_EQ(usageText("helper"),
            "Usage of helper:\n  -use-printer-hash\n    \tuse printer hash name?\n");
}

}  // namespace
}  // namespace tandel::helper

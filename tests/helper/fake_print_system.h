// A scripted print system for the print engine's decisions.
#pragma once

#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "platform/printing.h"

namespace tandel::test {

class FakePrintSystem : public platform::PrintSystem {
 public:
  // Installed printers in order; name and ID alike unless given.
  std::vector<platform::PrinterEntry> installed;
  bool reachable = true;
  std::optional<std::string> defaultName;
  std::string folder = "/presets";
  std::map<std::string, platform::PlistValue> files;  // path → root
  std::map<std::string, Result<platform::PaperSize>> pages;
  std::vector<std::string> logLines;
  std::vector<std::pair<std::string, platform::PrintJob>> submitted;
  int nextId = 1;

  std::optional<std::vector<platform::PrinterEntry>> printers() override {
    if (!reachable) return std::nullopt;
    return installed;
  }
  // Like a CUPS scheduler, any letter case finds a printer.
  std::optional<std::string> printerNamed(const std::string& name) override {
    for (const auto& p : installed) {
      if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return p.name;
    }
    return std::nullopt;
  }
  // The scheduler's refusal for the next submit, when set.
  std::optional<std::string> refusal;
  std::optional<std::string> defaultPrinter() override { return defaultName; }
  std::string presetsFolder() override { return folder; }
  std::optional<platform::PlistValue> readPresetFile(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  Result<platform::PaperSize> firstPageSize(const std::string& path) override {
    auto it = pages.find(path);
    if (it == pages.end()) return Error{"not a PDF"};
    return it->second;
  }
  Result<int> submit(const std::string& path, const platform::PrintJob& job) override {
    if (!printerNamed(job.printer)) return Error{"no such queue"};
    if (refusal) return Error{*refusal};
    submitted.emplace_back(path, job);
    return nextId++;
  }
  void systemLog(const std::string& line) override { logLines.push_back(line); }
};

}  // namespace tandel::test

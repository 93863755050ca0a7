#include "helper/job_runner.h"

#include <stdio.h>

#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "common/format.h"
#include "common/handoff_name.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/untrusted_file.h"
#include "helper/job_name.h"
#include "platform/file_data.h"

namespace tandel::helper {
namespace {

// The print folder's jobs in byte order of their names.
std::vector<std::string> listJobs(const std::string& folder) {
  std::vector<std::string> jobs;
  Result<std::vector<DirEntry>> entries = listFolder(folder);
  if (!entries) {
    printErrorLog("ReadDir Error: %v", entries.error());
    return jobs;
  }
  for (const DirEntry& e : *entries) {
    if (isJobName(e.name, e.isDir)) jobs.push_back(e.name);
  }
  return jobs;
}

bool isFourFieldPdf(const std::string& name) {
  return parseHandoffName(name) && extensionOf(name) == ".pdf";
}

}  // namespace

int runPrintJobs(const JobRunnerConfig& config, JobPrinter& printer) {
  TRACE_LOG(formatText("印刷開始: %s\n", {config.printFolder}));
  int printed = 0;
  std::set<std::string> skip;  // names whose move failed in this run
  while (true) {
    std::vector<std::string> jobs = listJobs(config.printFolder);
    const std::string* name = nullptr;
    for (const std::string& j : jobs) {
      if (!skip.contains(j)) {
        name = &j;
        break;
      }
    }
    if (!name) break;

    std::string from = joinPath(config.printFolder, *name);
    std::string to = joinPath(config.completeFolder, *name);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      skip.insert(*name);
      continue;
    }
    std::optional<HandoffName> fields = parseHandoffName(*name);
    if (!fields) continue;

    std::string printerName = fields->printer;
    if (config.usePrinterHash) {
      auto it = config.printerTable.find(fields->printer);
      if (it != config.printerTable.end()) {
        printerName = it->second;
      } else {
        printErrorLog("対応するプリンタが見つかりません: %s", fields->printer);
      }
    }
    int copies = parseCopies(fields->copies);
    // Others may put entries into the print folder: a link would print a
    // file of the user's from elsewhere, and a FIFO would hold the run for
    // ever. Only a regular file goes to the printer; the reason goes on a
    // line of its own before the print error line.
    if (Result<UntrustedFile> job = openRegularFile(to); !job) {
      printErrorLog("%v", job.error());
      printErrorLog("印刷エラー: %s", to);
      continue;
    }
    if (printer.print(to, copies, printerName)) {
      ++printed;
    } else {
      printErrorLog("印刷エラー: %s", to);
    }
  }

  if (printed > 0) {
    TRACE_LOG(formatText("%dファイル 印刷完了", {printed}));
  } else {
    TRACE_LOG("印刷対象ファイルなし");
  }
  pruneCompleteFolder(config.completeFolder, std::chrono::system_clock::now());
  return printed;
}

void pruneCompleteFolder(const std::string& completeFolder,
                         std::chrono::system_clock::time_point now) {
  Result<std::vector<DirEntry>> entries = listFolder(completeFolder);
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    std::string path = joinPath(completeFolder, e.name);
    if (isFourFieldPdf(e.name)) {
      std::optional<std::chrono::system_clock::time_point> modified =
          platform::modificationTime(path);
      if (!modified) continue;
      std::chrono::duration<double, std::ratio<3600>> age = now - *modified;
      if (age.count() <= 1.0) continue;
    }
    if (::remove(path.c_str()) != 0) printErrorLog("%v", systemError("remove", path, errno));
  }
}

}  // namespace tandel::helper

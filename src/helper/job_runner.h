// One pass over the print folder: every job is moved into the complete
// folder, then printed on the printer and in the copies its name carries;
// at the end the complete folder is pruned.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace tandel::helper {

// What prints one job; true when the print system took it.
class JobPrinter {
 public:
  virtual ~JobPrinter() = default;
  virtual bool print(const std::string& path, int copies, const std::string& printer) = 0;
};

struct JobRunnerConfig {
  std::string printFolder;
  std::string completeFolder;
  bool usePrinterHash = false;
  // Printer key → printer name, consulted only with usePrinterHash.
  std::map<std::string, std::string> printerTable;
};

// Logs the start line, prints every job, logs the summary and prunes.
// Returns the number of printed jobs.
int runPrintJobs(const JobRunnerConfig& config, JobPrinter& printer);

// Deletes from the complete folder every entry that is not a four-field
// ".pdf", and those that are once their last change is more than an hour
// before `now`.
void pruneCompleteFolder(const std::string& completeFolder,
                         std::chrono::system_clock::time_point now);

}  // namespace tandel::helper

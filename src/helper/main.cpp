// TandelCloudExtensionPrintHelper: prints every PDF waiting in the print
// folder, one instance at a time, and ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/download_folder.h"
#include "common/file_lock.h"
#include "common/ini.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/settings_keys.h"
#include "helper/job_runner.h"
#include "helper/options.h"
#include "helper/print_engine.h"
#include "platform/printing.h"

namespace tandel::helper {
namespace {

constexpr const char* kLogFileName = "TandelCloudExtensionPrintHelper.log";
constexpr const char* kLockFileName = "TandelCloudExtensionPrintHelper.lock";

class EnginePrinter : public JobPrinter {
 public:
  explicit EnginePrinter(platform::PrintSystem& system) : system_(system) {}
  bool print(const std::string& path, int copies, const std::string& printer) override {
    return printPdf(path, copies, printer, system_) != 0;
  }

 private:
  platform::PrintSystem& system_;
};

int openForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

int helperMain(int argc, char** argv) {
  std::string home = homeDir();
  std::string settingsFolder = settingsDir(home);
  (void)makeDirs(settingsFolder);

  // Without a log file the trace lines go to standard output and the error
  // lines to standard error; the helper has no channel on either.
  std::string logPath = joinPath(settingsFolder, kLogFileName);
  if (int fd = openForAppend(logPath); fd < 0) {
    initLoggingToFds(LogFallback{STDOUT_FILENO, STDERR_FILENO});
  } else {
    ::close(fd);
    initLogging(logPath, LogFallback{STDOUT_FILENO, STDERR_FILENO});
  }

  Result<std::optional<FileLock>> lock =
      FileLock::tryLockExclusive(joinPath(settingsFolder, kLockFileName));
  if (!lock) {
    int fd = openForAppend(logPath);
    if (fd < 0) return 0;
    initLoggingToFds(LogFallback{fd, fd});
    printErrorLog("ロックファイルエラー: %v", lock.error());
    ::close(fd);
    return 0;
  }
  if (!lock->has_value()) return 0;  // another instance is at work

  std::string settingsFile = settingsFilePath(home);
  (void)touchFile(settingsFile);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParsedOptions options = parseOptions(args);
  if (options.end != ParsedOptions::End::kRun) {
    std::string text;
    if (options.end == ParsedOptions::End::kBad) text = options.complaint + "\n";
    text += usageText(argc > 0 ? argv[0] : "TandelCloudExtensionPrintHelper");
    std::fputs(text.c_str(), stderr);
    return options.end == ParsedOptions::End::kHelp ? 0 : 2;
  }

  JobRunnerConfig config;
  config.usePrinterHash = options.usePrinterHash;
  std::optional<std::string> location;
  if (Result<IniFile> ini = IniFile::load(settingsFile); !ini) {
    printErrorLog("INIファイルのロードに失敗しました: %v", ini.error());
  } else {
    location = ini->readValue(kDownloadSection, kLocationKey);
    if (options.usePrinterHash) {
      for (auto& [key, value] : ini->keysOf(kPrinterSection)) {
        config.printerTable.emplace(key, value);
      }
    }
  }
  const std::string download = startDownloadFolder(location, home);

  std::unique_ptr<platform::PrintSystem> printSystem = platform::makePrintSystemOnDemand();
  config.printFolder = tandelTmpDir(download, "print");
  config.completeFolder = tandelTmpDir(download, "complete");
  (void)makeDirs(config.printFolder);
  (void)makeDirs(config.completeFolder);

  EnginePrinter printer(*printSystem);
  runPrintJobs(config, printer);
  return 0;  // the lock goes with `lock`
}

}  // namespace
}  // namespace tandel::helper

int main(int argc, char** argv) {
  return tandel::helper::helperMain(argc, argv);
}

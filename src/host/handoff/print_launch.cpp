#include "host/handoff/print_launch.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "common/json.h"
#include "common/log.h"
#include "common/paths.h"
#include "platform/printing.h"
#include "platform/process.h"

namespace tandel {
namespace {

Result<std::string> currentFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return systemError("getwd", "", errno);
  return std::string(buf);
}

}  // namespace

Result<std::string> absoluteExecutablePath(const std::string& exePath,
                                           const Result<std::string>& startCwd) {
  if (exePath.empty()) return Error{"cannot find executable path"};
  if (exePath.front() == '/') return exePath;
  std::string rel = exePath;
  if (rel.size() > 2 && rel.starts_with("./")) rel.erase(0, 2);
  if (!startCwd) return startCwd.error();
  return *startCwd + "/" + rel;
}

std::string printerListJson(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, names[i]);
  }
  out += ']';
  return out;
}

PrintLauncher::PrintLauncher() : startCwd_(currentFolder()) {}

void PrintLauncher::execPrint(bool usePrinterHash) {
  Result<std::string> exe = absoluteExecutablePath(platform::selfExecutablePath(), startCwd_);
  if (!exe) {
    printErrorLog("TandelCloudExtensionパス取得エラー: %v", exe.error());
    return;
  }
  std::vector<std::string> argv = {joinPath(dirName(*exe), kPrintHelperName)};
  if (usePrinterHash) argv.emplace_back("--use-printer-hash");
  // The child's streams are /dev/null: ours carry the frames.
  if (Result<pid_t> pid = platform::spawnDetached(argv); !pid) {
    printErrorLog("プリントヘルパーエラー: %v", pid.error());
  }
}

std::optional<std::string> PrintLauncher::printerInfo() {
  return printerListJson(platform::printerNames());
}

}  // namespace tandel

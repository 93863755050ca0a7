#include "host/handoff/receipt_transfer.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "common/crash.h"
#include "common/file_copy.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/untrusted_file.h"
#include "host/download_dir.h"
#include "host/handoff/dialogs.h"
#include "host/handoff/names.h"

namespace tandel {
namespace {

void onFinishMovingFile(std::atomic<bool>* running) {
  running->store(false);
}

// Runs onFinishMovingFile however the transfer ends.
struct FinishGuard {
  std::atomic<bool>* running;
  ~FinishGuard() { onFinishMovingFile(running); }
};

}  // namespace

ReceiptTransfer::~ReceiptTransfer() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) {
    stopRequested_.store(true);
    thread_.join();
  }
}

void ReceiptTransfer::moveReceiptFile(const std::string& destination) {
  if (running_.exchange(true)) return;
  std::lock_guard lock(mu_);
  // The previous transfer has cleared the flag: it is at its very end.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = JoiningThread([this, destination] {
      CrashStack crashStack;
      FinishGuard finish{&running_};
      transfer(destination);
    });
  } catch (const std::system_error& e) {
    running_.store(false);
    printErrorLog("%v", e.what());
  }
}

void ReceiptTransfer::transfer(const std::string& destination) {
  // The download folder is read once: the reader thread may replace it.
  const std::string folder = downloadDir_.tandelTmpDir("receipt");
  if (!dirExists(folder)) return;
  if (destination.empty()) {
    printErrorLog("レセ電ファイル保存先パスが指定されていません");
    return;
  }

  // Claim files not to touch again in this run: copies into the destination
  // that failed, and files that stayed although they were moved or
  // cancelled (they could not be deleted).
  std::set<std::string> failed;
  while (!stopRequested_.load()) {
    std::vector<std::string> names;
    if (Result<std::vector<DirEntry>> entries = listFolder(folder); !entries) {
      printErrorLog("ReadDir エラー: %v", entries.error());
    } else {
      for (const DirEntry& e : *entries) {
        if (e.isDir || !isUkeFile(e.name)) continue;
        // The browser writes regular files: a link, FIFO or socket under a
        // claim file's name is someone else's; said once per run.
        if (!e.isRegular) {
          if (failed.insert(e.name).second)
            printErrorLog("%v", skippedEntry(joinPath(folder, e.name)));
          continue;
        }
        names.push_back(e.name);
      }
    }
    if (names.empty()) return;
    auto next = std::find_if(names.begin(), names.end(),
                             [&](const std::string& n) { return failed.count(n) == 0; });
    if (next == names.end()) return;
    const std::string name = *next;
    const std::string path = joinPath(folder, name);
    auto keepIfLeft = [&] {
      if (Exists(path)) failed.insert(name);
    };

    // Tested for every file: once the destination appears, files go
    // straight into it.
    if (dirExists(destination)) {
      // Others may write into the checker's folder: what stands there under
      // the claim file's name is not followed.
      if (Status moved = moveFile(path, joinPath(destination, name), CopyTarget::kForeignFolder);
          !moved) {
        failed.insert(name);
        printErrorLog("ファイル移動エラー: %v", moved.error());
      } else {
        keepIfLeft();
      }
      continue;
    }

    printErrorLog("レセ電ファイル保存先が存在しません: %s", destination);
    const SaveResult result = saveThroughPanel(ui_, path, name);
    if (result.outcome == SaveOutcome::kSaved) {
      keepIfLeft();
      continue;
    }
    if (result.outcome == SaveOutcome::kCanceled) {
      if (!removeFile(path)) failed.insert(name);
      continue;
    }
    printErrorLog("ファイル保存エラー: %v", result.error);
    // Without a display nothing is deleted and the run ends.
    if (result.outcome == SaveOutcome::kCannotShow) return;
    Result<platform::DialogAnswer> answer = ui_.showDialog(retryDialog(name, result.error));
    if (!answer) {
      printErrorLog("%v", answer.error());
      return;
    }
    if (*answer == platform::DialogAnswer::kExtra) {
      if (!removeFile(path)) failed.insert(name);
    }
  }
}

}  // namespace tandel

#include "host/handoff/save_queue.h"

#include "common/file_copy.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/untrusted_file.h"
#include "host/download_dir.h"
#include "host/handoff/dialogs.h"
#include "host/handoff/names.h"

namespace tandel {

void SaveQueue::checkSaveFile() {
  if (!queue_.empty()) return;
  kept_.clear();
  scan();
  if (!queue_.empty()) processSaveQueue();
  kept_.clear();
}

void SaveQueue::scan() {
  const std::string folder = downloadDir_.tandelTmpDir("downloads");
  if (!dirExists(folder)) return;
  Result<std::vector<DirEntry>> entries = listFolder(folder);
  if (!entries) {
    printErrorLog("ReadDir エラー: %v", entries.error());
    return;
  }
  for (const DirEntry& e : *entries) {
    if (e.isDir || isPartialDownload(e.name) || !suggestedName(e.name)) continue;
    std::string path = joinPath(folder, e.name);
    if (!e.isRegular) {
      // The browser writes regular files: a link, FIFO or socket under a
      // download's name was put there by someone else and cannot be copied.
      // Said once per pass, and never offered in a panel.
      if (kept_.insert(path).second) printErrorLog("%v", skippedEntry(path));
      continue;
    }
    if (kept_.count(path) == 0) queue_.push_back(std::move(path));
  }
}

void SaveQueue::processSaveQueue() {
  while (true) {
    if (queue_.empty()) {
      // Files that arrived during the pass are taken now; the pass ends
      // when a scan finds nothing.
      scan();
      if (queue_.empty()) return;
    }
    if (offerFront() == Step::kEndPass) {
      queue_.clear();
      return;
    }
  }
}

SaveQueue::Step SaveQueue::offerFront() {
  const std::string path = queue_.front();
  const std::string name = suggestedName(baseName(path)).value_or("");

  const SaveResult result = saveThroughPanel(ui_, path, name);
  const Error& error = result.error;
  switch (result.outcome) {
    case SaveOutcome::kSaved:
      if (Exists(path)) kept_.insert(path);
      queue_.pop_front();
      return Step::kNext;
    case SaveOutcome::kCanceled:
      removeOrKeep(path);
      queue_.pop_front();
      return Step::kNext;
    case SaveOutcome::kCannotShow:
      // Nothing is deleted, and the pass ends instead of offering the same
      // file to nobody for ever.
      printErrorLog("ファイル保存エラー: %v", error);
      return Step::kEndPass;
    case SaveOutcome::kFailed:
      printErrorLog("ファイル保存エラー: %v", error);
      break;
  }

  // A dialog that cannot be shown ends the pass as a panel that cannot.
  if (isNotFound(error)) {
    Result<platform::DialogAnswer> answer = ui_.showDialog(notFoundDialog(name, error));
    if (!answer) {
      printErrorLog("%v", answer.error());
      return Step::kEndPass;
    }
    // The file is kept; a later scan offers it again if it still exists.
    queue_.pop_front();
    return Step::kNext;
  }

  Result<platform::DialogAnswer> answer = ui_.showDialog(retryDialog(name, error));
  if (!answer) {
    printErrorLog("%v", answer.error());
    return Step::kEndPass;
  }
  if (*answer == platform::DialogAnswer::kExtra) {
    removeOrKeep(path);
    queue_.pop_front();
  }
  // "再試行" or a closed dialog: the same file is offered again.
  return Step::kNext;
}

void SaveQueue::removeOrKeep(const std::string& path) {
  if (!removeFile(path)) kept_.insert(path);
}

}  // namespace tandel

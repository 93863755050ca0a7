/*
 * Keeps the folder set as a shared pointer to a const DenshoFolders behind mu_; each change copies
 * or builds a new set and swaps the pointer under the lock, so a caller holding an earlier set
 * keeps it unchanged. Folders are created on disk after the swap, outside the lock.
 */
#include "host/densho/shared_folder.h"

#include "common/log.h"
#include "common/paths.h"
#include "host/densho/shared_file.h"

namespace tandel {

SharedFolder::SharedFolder(std::string initial) {
  auto f = std::make_shared<DenshoFolders>();
  f->shared = std::move(initial);
  folders_ = std::move(f);
}

std::shared_ptr<const DenshoFolders> SharedFolder::folders() const {
  std::lock_guard lock(mu_);
  return folders_;
}

void SharedFolder::setSharedFolder(const std::string& path) {
  std::lock_guard lock(mu_);
  // The copy keeps the derived paths, which still belong to the earlier root until
  // createDenshoDirs runs.
  auto f = std::make_shared<DenshoFolders>(*folders_);
  f->shared = path;
  folders_ = std::move(f);
}

void SharedFolder::createDenshoDirs(const std::string& path) {
  auto next = std::make_shared<DenshoFolders>();
  // anchorOf touches the file system, so it runs before the lock is taken.
  const std::string anchor = anchorOf(path);
  {
    std::lock_guard lock(mu_);
    next->shared = folders_->shared;
    next->csv = joinPath(path, "csv");
    next->res = joinPath(path, "res");
    next->pdf = joinPath(path, "pdf");
    next->req = joinPath(path, "req");
    next->error = joinPath(path, "error");
    next->complete = joinPath(path, "complete");
    next->root = path;
    next->anchor = anchor;
    folders_ = next;
  }
  // If the root cannot be made, no subfolder is tried; after that each subfolder is tried even
  // when an earlier one failed.
  if (Status s = makeDirs(path); !s) {
    printErrorLog("電子処方箋拡張連携フォルダを作成できませんでした: %v", s.error());
    return;
  }
  const std::pair<const std::string*, const char*> subfolders[] = {
      {&next->csv, "電子処方箋拡張CSV連携フォルダを作成できませんでした: %v"},
      {&next->res, "電子処方箋拡張レスポンス連携フォルダを作成できませんでした: %v"},
      {&next->pdf, "電子処方箋拡張PDF連携フォルダを作成できませんでした: %v"},
      {&next->req, "電子処方箋拡張コマンド連携フォルダを作成できませんでした: %v"},
      {&next->error, "電子処方箋拡張エラー連携フォルダを作成できませんでした: %v"},
  };
  for (const auto& [dir, line] : subfolders) {
    if (Status s = makeDirs(*dir); !s) printErrorLog(line, s.error());
  }
  (void)makeDirs(next->complete);  // not logged
}

}  // namespace tandel

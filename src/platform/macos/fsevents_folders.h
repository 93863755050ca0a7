// The folders one FSEvents stream watches and what each batch of its events
// means for them. FSEvents reports resolved paths (/private/var/… for a
// folder given as /var/…), every level below a watched folder, and per path
// flags that are only hints (they pile up, and a file that exists may come
// with "removed"), so the meaning is decided here, against the disk, in
// plain C++: the stream's glue only hands batches over.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/file_watch.h"

namespace tandel::platform::macos {

// The event flags of FSEvents.h (kFSEventStreamEventFlag…), spelled out so
// that this file builds without Apple's headers; the glue checks each value
// against the header at compile time.
inline constexpr uint32_t kFsMustScanSubDirs = 0x00000001;
inline constexpr uint32_t kFsUserDropped = 0x00000002;
inline constexpr uint32_t kFsKernelDropped = 0x00000004;
inline constexpr uint32_t kFsRootChanged = 0x00000020;
inline constexpr uint32_t kFsItemCreated = 0x00000100;
inline constexpr uint32_t kFsItemRemoved = 0x00000200;
inline constexpr uint32_t kFsItemInodeMetaMod = 0x00000400;
inline constexpr uint32_t kFsItemRenamed = 0x00000800;
inline constexpr uint32_t kFsItemModified = 0x00001000;
inline constexpr uint32_t kFsItemFinderInfoMod = 0x00002000;
inline constexpr uint32_t kFsItemChangeOwner = 0x00004000;
inline constexpr uint32_t kFsItemXattrMod = 0x00008000;

struct FsEvent {
  std::string path;  // as the stream reports it (resolved)
  uint32_t flags = 0;
};

class FsEventsFolders {
 public:
  // Checks and resolves each folder: one status per folder, in order (a
  // missing folder, a file, or a link in the folder's place is refused; a
  // link further up the path is resolved). The same folder given twice is
  // watched once.
  static FsEventsFolders open(const std::vector<std::string>& folders,
                              std::vector<Status>& statuses);

  FsEventsFolders(FsEventsFolders&& other) noexcept;
  FsEventsFolders& operator=(FsEventsFolders&&) = delete;
  FsEventsFolders(const FsEventsFolders&) = delete;

  // The resolved folders, for the stream to watch; empty when none could be
  // watched (then no stream is needed).
  std::vector<std::string> streamPaths() const;

  // What one batch means, in the batch's order:
  // - events were dropped (must-scan-subdirs, user- or kernel-dropped):
  //   an error item;
  // - the folder itself went (root changed, or its own entry removed or
  //   renamed while the folder as given is no longer the one watched): the
  //   folder is lost, reported once, and nothing under it is reported again;
  // - a direct entry of a folder that is still watched, re-rooted onto the
  //   folder as given: created, or renamed and present (moved in) → create;
  //   modified → write; attributes → chmod; gone → remove or rename (moved
  //   away), never create or write. Deeper entries are left out.
  // Any thread; one batch at a time is the stream's own order.
  std::vector<FileWatchItem> map(const std::vector<FsEvent>& batch);

  // The folders as given that are watched now, in the order given.
  std::vector<std::string> watchList() const;

 private:
  struct Root {
    std::string given;
    std::string resolved;
    dev_t device = 0;
    ino_t inode = 0;
    bool lost = false;
  };
  FsEventsFolders() = default;

  // The root whose resolved path is exactly `path`, or null.
  Root* rootAt(const std::string& path);
  // Whether the folder as given still is the one that was resolved.
  static bool stillThere(const Root& root);
  void lose(Root& root, std::vector<FileWatchItem>& out);
  std::optional<FileWatchItem> entryItem(const FsEvent& event) const;

  mutable std::mutex mu_;
  std::vector<Root> roots_;  // guarded by mu_; the order given
};

}  // namespace tandel::platform::macos

// The file-system change notifier. One notifier watches a set of folders
// fixed when it is made; watching other folders takes a new notifier. It
// reports what happens to the entries directly inside each folder (never
// inside their subfolders) by calling a sink on a thread or queue of its
// own, so that a notifier that is itself driven by callbacks needs no queue
// of ours, and one driven by a descriptor needs only its reading thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace tandel::platform {

enum FileChange : unsigned {
  kFileCreate = 1u << 0,  // created, or moved in from elsewhere
  kFileWrite = 1u << 1,
  kFileRemove = 1u << 2,
  kFileRename = 1u << 3,  // moved away
  kFileChmod = 1u << 4,   // attributes only
};

struct FileWatchItem {
  // kEvent: an entry of a watched folder changed.
  // kError: the notifier failed or may have missed changes (its queue
  //   overflowed, the system dropped events); watching goes on.
  // kLost: a watched folder is no longer where it was given (removed, moved
  //   away, replaced, or its parent was); nothing more is reported for it,
  //   even when a folder of that name comes back.
  enum class Kind { kEvent, kError, kLost };
  Kind kind = Kind::kEvent;
  // kEvent: the folder exactly as given joined with the entry's name (a
  // notifier that sees resolved paths maps them back, see
  // common/watch_root.h); kLost: the folder exactly as given.
  std::string path;
  unsigned changes = 0;  // kEvent: FileChange bits
  std::string error;     // kError: the notifier's error text
};

// Called with each item, one at a time, on the notifier's own thread or
// queue. It must return soon and must not close its own notifier.
using FileWatchSink = std::function<void(FileWatchItem)>;

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;  // every implementation closes first
  // The folders watched now, in the order given: those that could be
  // watched, less those lost since.
  virtual std::vector<std::string> watchList() const = 0;
  // Ends all watching. When it returns the sink is not running and is never
  // called again. Safe from any thread but the sink's own, and more than
  // once.
  virtual void close() = 0;
};

struct FileWatchStart {
  std::unique_ptr<FileWatcher> watcher;
  // One per folder given, in the same order: ok, or why that folder is not
  // watched (missing, not a folder, a link in its place; a link is never
  // followed). The others are watched all the same.
  std::vector<Status> folders;
};

// Makes a notifier for `folders` that reports to `sink`, which may be called
// before this returns. Fails as a whole only when no notifier can be had.
using FileWatcherFactory = std::function<Result<FileWatchStart>(
    const std::vector<std::string>& folders, FileWatchSink sink)>;

// The platform's notifier; the host's wiring hands it to whoever watches.
Result<FileWatchStart> createFileWatcher(const std::vector<std::string>& folders,
                                         FileWatchSink sink);

}  // namespace tandel::platform

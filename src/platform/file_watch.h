// The file-system change notifier: reports changes of the files directly
// inside the folders it watches, each with the file's full path.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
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
  // kLost: a watched folder is no longer where it was added (removed, moved
  // away, replaced, or its parent was); it has left the watch list.
  // kTimeout: nothing arrived within the time given to next().
  enum class Kind { kEvent, kError, kLost, kTimeout, kClosed };
  Kind kind = Kind::kClosed;
  std::string path;      // kEvent: the watched folder joined with the file name;
                         // kLost: the folder as it was added
  unsigned changes = 0;  // kEvent: FileChange bits
  std::string error;     // kError: the notifier's error text
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // From now on, changes of files directly inside `folder` are reported. A
  // link in the folder's place is not followed (an error). Adding a folder
  // again after it was lost watches whatever folder is there now.
  virtual Status add(const std::string& folder) = 0;
  // The folders added successfully.
  virtual std::vector<std::string> watchList() const = 0;
  // Ends all watching; a waiting or later next() returns kClosed. Safe from
  // any thread.
  virtual void close() = 0;
  // Waits for the next event or error, at most `timeout` when one is given;
  // for one reading thread.
  virtual FileWatchItem next(std::optional<std::chrono::milliseconds> timeout) = 0;
  FileWatchItem next() { return next(std::nullopt); }
};

Result<std::unique_ptr<FileWatcher>> createFileWatcher();

}  // namespace tandel::platform

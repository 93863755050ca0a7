// The file-system change notifier: reports changes of the files directly
// inside the folders it watches, each with the file's full path.
#pragma once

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
  enum class Kind { kEvent, kError, kClosed };
  Kind kind = Kind::kClosed;
  std::string path;      // kEvent: the watched folder joined with the file name
  unsigned changes = 0;  // kEvent: FileChange bits
  std::string error;     // kError: the notifier's error text
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // From now on, changes of files directly inside `folder` are reported.
  virtual Status add(const std::string& folder) = 0;
  // The folders added successfully.
  virtual std::vector<std::string> watchList() const = 0;
  // Ends all watching; a waiting or later next() returns kClosed. Safe from
  // any thread.
  virtual void close() = 0;
  // Waits for the next event or error; for one reading thread.
  virtual FileWatchItem next() = 0;
};

Result<std::unique_ptr<FileWatcher>> createFileWatcher();

}  // namespace tandel::platform

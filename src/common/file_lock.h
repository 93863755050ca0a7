// An exclusive advisory lock on a file (flock), taken without waiting and
// released when the FileLock goes away. The lock file itself stays.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace tandel {

class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Opens the file read-only (created with `mode` when missing) and tries to
  // lock it. A lock: taken. Nothing: another process holds it. Error: the
  // file could not be opened or locked for another reason.
  static Result<std::optional<FileLock>> tryLockExclusive(const std::string& path,
                                                          unsigned mode = 0600);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tandel

// A log file that is moved aside to a backup named with the UTC time of the
// move once the next write would make it larger than the size limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tandel {

class RotatingWriter {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr uint64_t kDefaultMaxSize = 10ull * 1024 * 1024;
  static constexpr int kDefaultMaxBackups = 3;

  explicit RotatingWriter(std::string path, uint64_t maxSize = kDefaultMaxSize,
                          int maxBackups = kDefaultMaxBackups, Clock clock = nullptr);
  ~RotatingWriter();
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Writes the bytes in one write; a piece larger than the limit is refused.
  Status write(std::string_view bytes);

  // The descriptor the file is written through now, or -1 before the first
  // write; read without the lock, for the crash path. A rotation opens the
  // new file before it closes the old one, so the number never names a file
  // that is not ours.
  int currentFd() const { return liveFd_.load(std::memory_order_acquire); }
  const std::string& path() const { return path_; }
  // Holds the writer's lock: lets tests show that the crash path never waits
  // for it.
  std::unique_lock<std::mutex> lockForTest() { return std::unique_lock(mu_); }

  // "dir/name-2026-12-16T23-11-58.123.log" for "dir/name.log".
  static std::string backupName(const std::string& path, std::chrono::system_clock::time_point t);

 private:
  Status openLocked(size_t incoming);
  Status rotateLocked();
  void setFdLocked(int fd);  // publishes fd, then closes the one it replaces
  void pruneLocked();

  const std::string path_;
  const uint64_t maxSize_;
  const int maxBackups_;
  const Clock clock_;
  std::mutex mu_;                // guards fd_ and size_
  int fd_ = -1;                  // guarded by mu_
  std::atomic<int> liveFd_{-1};  // fd_ as published to the crash path (any thread)
  uint64_t size_ = 0;            // guarded by mu_
};

}  // namespace tandel

// A log file that is moved aside to a backup named with the UTC time of the
// move once the next write would make it larger than the size limit.
#pragma once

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

  // "dir/name-2026-12-16T23-11-58.123.log" for "dir/name.log".
  static std::string backupName(const std::string& path, std::chrono::system_clock::time_point t);

 private:
  Status openLocked(size_t incoming);
  Status rotateLocked();
  void pruneLocked();

  const std::string path_;
  const uint64_t maxSize_;
  const int maxBackups_;
  const Clock clock_;
  std::mutex mu_;      // guards fd_ and size_
  int fd_ = -1;        // guarded by mu_
  uint64_t size_ = 0;  // guarded by mu_
};

}  // namespace tandel

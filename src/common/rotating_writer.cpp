#include "common/rotating_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/paths.h"

namespace tandel {
namespace {

struct NameParts {
  std::string dir, stem, ext;
};

NameParts splitName(const std::string& path) {
  NameParts p;
  size_t slash = path.rfind('/');
  // Not dirName, which cleans the path: backup names keep the log's folder
  // exactly as given.
  p.dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = baseName(path);
  p.ext = extensionOf(base);
  p.stem = base.substr(0, base.size() - p.ext.size());
  return p;
}

// The time part of a backup's name, "YYYY-MM-DDTHH-MM-SS.mmm", checked digit by digit.
bool isBackupTime(std::string_view t) {
  static constexpr std::string_view shape = "0000-00-00T00-00-00.000";
  if (t.size() != shape.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (shape[i] == '0' ? (t[i] < '0' || t[i] > '9') : t[i] != shape[i]) return false;
  }
  return true;
}

}  // namespace

RotatingWriter::RotatingWriter(std::string path, uint64_t maxSize, int maxBackups, Clock clock)
    : path_(std::move(path)),
      maxSize_(maxSize),
      maxBackups_(maxBackups),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

RotatingWriter::~RotatingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingWriter::backupName(const std::string& path,
                                       std::chrono::system_clock::time_point t) {
  NameParts p = splitName(path);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return p.dir + "/" + p.stem + "-" + stamp + p.ext;
}

Status RotatingWriter::write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (bytes.size() > maxSize_) {
    return Error{"write length " + std::to_string(bytes.size()) + " exceeds maximum file size " +
                 std::to_string(maxSize_)};
  }
  if (fd_ < 0) {
    if (Status s = openLocked(bytes.size()); !s) return s;
  } else if (size_ + bytes.size() > maxSize_) {
    if (Status s = rotateLocked(); !s) return s;
  }
  ssize_t n = ::write(fd_, bytes.data(), bytes.size());
  if (n < 0) return systemError("write", path_, errno);
  size_ += static_cast<uint64_t>(n);
  return {};
}

Status RotatingWriter::openLocked(size_t incoming) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return systemError("open", path_, errno);
    setFdLocked(fd);
    size_ = 0;
    return {};
  }
  if (static_cast<uint64_t>(st.st_size) + incoming > maxSize_) return rotateLocked();
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return rotateLocked();
  setFdLocked(fd);
  size_ = static_cast<uint64_t>(st.st_size);
  return {};
}

void RotatingWriter::setFdLocked(int fd) {
  int old = fd_;
  fd_ = fd;
  liveFd_.store(fd, std::memory_order_release);
  if (old >= 0) ::close(old);
}

Status RotatingWriter::rotateLocked() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    std::string backup = backupName(path_, clock_());
    if (::rename(path_.c_str(), backup.c_str()) != 0) {
      return systemError("rename", path_, errno);
    }
  }
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    setFdLocked(-1);
    return systemError("open", path_, err);
  }
  setFdLocked(fd);
  size_ = 0;
  pruneLocked();
  return {};
}

void RotatingWriter::pruneLocked() {
  NameParts p = splitName(path_);
  DIR* d = ::opendir(p.dir.c_str());
  if (!d) return;
  std::vector<std::pair<std::string, std::string>> backups;  // (time, name)
  std::string prefix = p.stem + "-";
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= prefix.size() + p.ext.size() || !name.starts_with(prefix) ||
        !name.ends_with(p.ext)) {
      continue;
    }
    std::string_view t = name.substr(prefix.size(), name.size() - prefix.size() - p.ext.size());
    if (isBackupTime(t)) backups.emplace_back(std::string(t), std::string(name));
  }
  ::closedir(d);
  if (static_cast<int>(backups.size()) <= maxBackups_) return;
  std::sort(backups.begin(), backups.end());
  for (size_t i = 0; i + maxBackups_ < backups.size(); ++i) {
    ::unlink((p.dir + "/" + backups[i].second).c_str());
  }
}

}  // namespace tandel

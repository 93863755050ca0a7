#include "common/log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "common/rotating_writer.h"
#include "common/write_all.h"

namespace tandel {
namespace {

// Set once by initLogging before other threads start, then only read; the
// writer guards its own file.
struct Sinks {
  std::unique_ptr<RotatingWriter> file;
  LogFallback fallback;
  // A line longer than a pipe takes at once reaches the fallback stream in
  // several writes: lines of different threads would mix without it.
  std::mutex fallbackMu;  // guards writes to the fallback fds
};
Sinks& sinks() {
  static Sinks s;
  return s;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

std::string formatLogLine(LogKind kind, const char* file, int line, std::string_view message) {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  struct tm tm {};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  char head[96];
  std::snprintf(head, sizeof head, "%s%04d/%02d/%02d %02d:%02d:%02d.%06ld ",
                kind == LogKind::kTrace ? "TRACE: " : "ERROR: ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(tv.tv_usec));
  std::string out = head;
  out += baseName(file);
  out += ':';
  out += std::to_string(line);
  out += ": ";
  out += message;
  if (message.empty() || message.back() != '\n') out += '\n';
  return out;
}

void initLogging(const std::string& logFilePath, LogFallback fallback) {
  Sinks& s = sinks();
  s.fallback = fallback;
  s.file.reset();
  int fd = ::open(logFilePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    printErrorLog("Unable to create and/or open log file. Will log to Stdout and Stderr. Error: %v",
                  systemError("open", logFilePath, err));
    return;
  }
  ::close(fd);
  s.file = std::make_unique<RotatingWriter>(logFilePath);
}

void initLoggingToFds(LogFallback fds) {
  Sinks& s = sinks();
  s.file.reset();
  s.fallback = fds;
}

void logLine(LogKind kind, const char* file, int line, std::string_view message) {
  std::string text = formatLogLine(kind, file, line, message);
  Sinks& s = sinks();
  if (s.file) {
    (void)s.file->write(text);  // a line over the limit is not written
    return;
  }
  std::lock_guard lock(s.fallbackMu);
  (void)writeAll(kind == LogKind::kTrace ? s.fallback.traceFd : s.fallback.errorFd, text);
}

namespace detail {
namespace {
// The line that every printErrorLog line names, also from the crash path.
constexpr int kPrintErrorLogLine = __LINE__;
}  // namespace
void errorLogText(std::string_view text) {
  logLine(LogKind::kError, __FILE__, kPrintErrorLogLine, text);
}

SourceLocation printErrorLogLocation() {
  return {baseName(__FILE__), kPrintErrorLogLine};
}

std::unique_lock<std::mutex> lockLogFileForTest() {
  Sinks& s = sinks();
  if (!s.file) return {};
  return s.file->lockForTest();
}

int crashLogFd() {
  Sinks& s = sinks();
  if (!s.file) return s.fallback.errorFd;
  if (int fd = s.file->currentFd(); fd >= 0) return fd;
  return ::open(s.file->path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}
}  // namespace detail

}  // namespace tandel

// The two loggers: the trace log ("TRACE: ") and the error log ("ERROR: ").
// Both write through one rotating log file, or, when that cannot be opened,
// to the fallback streams. This is the process's one global.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"

namespace tandel {

enum class LogKind { kTrace, kError };

struct LogFallback {
  int traceFd = 1;  // where trace lines go when the log file cannot be opened
  int errorFd = 2;  // where error lines go then
};

// Opens (creating with 0644) and closes the log file once; on success both
// loggers write through a rotating writer on it, else to the fallback fds and
// the error log receives the fallback line. Call once, before other threads.
void initLogging(const std::string& logFilePath, LogFallback fallback = {});

// Both loggers write straight to the given fds, with no log file and no
// fallback line; replaces what an earlier call set up.
void initLoggingToFds(LogFallback fds);

// "PREFIX YYYY/MM/DD HH:MM:SS.uuuuuu file.cpp:LINE: message\n", one write.
void logLine(LogKind kind, const char* file, int line, std::string_view message);
std::string formatLogLine(LogKind kind, const char* file, int line, std::string_view message);

namespace detail {
void errorLogText(std::string_view text);

// For the crash path, which may run inside a signal handler and so takes no
// lock and allocates nothing: the descriptor error lines go to now (opening
// the log file when no line has been written yet; -1 when none can be had),
// and the file and line that every printErrorLog line carries.
int crashLogFd();
struct SourceLocation {
  const char* file;  // base name
  int line;
};
SourceLocation printErrorLogLocation();

// Holds the log file writer's lock (empty when logging to fds): for tests of
// the crash path.
std::unique_lock<std::mutex> lockLogFileForTest();
}  // namespace detail

// Writes one line to the error log; the format is filled printf-style only
// when values are given. Every such line carries this routine's location.
inline void printErrorLog(std::string_view text) {
  detail::errorLogText(text);
}
template <typename... Args>
void printErrorLog(std::string_view format, const FormatArg& first, const Args&... rest) {
  detail::errorLogText(formatText(format, {first, FormatArg(rest)...}));
}

}  // namespace tandel

#define TRACE_LOG(message) ::tandel::logLine(::tandel::LogKind::kTrace, __FILE__, __LINE__, message)

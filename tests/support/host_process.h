// Test support: the real host (or helper) started with a temporary HOME, spoken
// to with frames over pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/message.h"
#include "tests/support/child_process.h"

namespace tandel::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// The folder of the built programs (set by CMake as TANDEL_BIN_DIR).
std::string binDir();

void writeFile(const std::string& path, const std::string& content);
std::string readFileOr(const std::string& path, const std::string& fallback = "");
bool fileExists(const std::string& path);
std::vector<std::string> listDir(const std::string& path);  // sorted names

// One frame holding the message.
std::string frame(const Message& m);

// A started program is ended as the browser ends the host: when the test has
// not waited for it, the destructor closes its input and waits for it to end
// by itself with status 0. The test fails when it does not, when a sanitizer
// reported anything in it or a program it started (reports go to files under
// HOME), and when the host's log holds a crash it did not expect.
class HostProcess {
 public:
  // Starts `program` (default: the host) with HOME=home and the extra
  // environment; stdin/stdout are pipes, stderr is captured to a file.
  explicit HostProcess(const std::string& home, std::map<std::string, std::string> env = {},
                       const std::string& program = "");
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  void writeRaw(const std::string& bytes);
  void send(const Message& m) { writeRaw(frame(m)); }
  void closeInput();

  // The next frame's body, or nothing when none arrives in time / EOF.
  std::optional<std::string> readBody(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<Message> read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether no further byte arrives within the time (and no EOF either).
  bool silentFor(std::chrono::milliseconds d);
  // All bytes until EOF on stdout.
  std::string readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  ExitStatus wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string stderrText() const;
  pid_t pid() const { return child_->pid(); }

  // What the sanitizers reported in this program and its children so far.
  std::string sanitizerReports() const;
  // For tests that set off a fault on purpose.
  void expectSanitizerReport() { expectReport_ = true; }
  void expectCrash() { expectCrash_ = true; }

 private:
  std::string home_;
  std::string errPath_;
  std::string reportPrefix_;  // sanitizer reports: <prefix>.<pid>
  bool expectReport_ = false;
  bool expectCrash_ = false;
  std::unique_ptr<ChildProcess> child_;
};

// True in builds made with a sanitizer (TANDEL_SANITIZE).
bool sanitizedBuild();
// Whether a text holds a sanitizer's report.
bool hasSanitizerReport(const std::string& text);

// The log files of a home.
std::string hostLog(const std::string& home);
// Waits until the file contains the text (for lines written by other threads).
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace tandel::test

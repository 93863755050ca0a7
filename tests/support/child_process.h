// A program started with its input and output on pipes, as the browser starts
// the host. The tests and the benchmarks share it, so it reports through
// return values and exceptions only, never through the test framework.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tandel::test {

// A pipe (fds[0] reads) with both ends close-on-exec; throws when none can
// be had. Not every system can create it so in one step, so the two steps
// run under spawnGuard(), which every start here holds too: no program
// started here inherits an end.
void openPipe(int fds[2]);
std::unique_lock<std::mutex> spawnGuard();

// This process's environment, as name → value.
std::map<std::string, std::string> currentEnvironment();

// One frame: 4-byte native-order length and the body.
std::string frame(const std::string& body);

struct ExitStatus {
  bool exited = false;
  int code = -1;   // exit status when exited
  int signal = 0;  // terminating signal otherwise
};

class ChildProcess {
 public:
  // Starts `exe` with exactly `environment`; stdin and stdout are pipes,
  // stderr goes to `stderrPath` (created) or stays ours when that is empty.
  // Throws std::runtime_error when it cannot start. A write to a program
  // that stopped reading fails rather than ending this process.
  ChildProcess(const std::string& exe, const std::map<std::string, std::string>& environment,
               const std::string& stderrPath = "");
  // A program still running here is killed and collected.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // All the bytes, or false once the program no longer reads its input.
  bool write(const std::string& bytes);
  void closeInput();

  // Reads until `n` bytes wait in buffer(), the output ends or the deadline
  // passes; whether the n bytes are there.
  bool fill(size_t n, std::chrono::steady_clock::time_point deadline);
  // What was read and not yet taken; callers take from its front.
  std::string& buffer() { return pending_; }
  // Whether the program's output has ended.
  bool outputEnded() const { return eof_; }
  // The next frame's body, taken from the buffer; nothing when no whole
  // frame came before the deadline (outputEnded() tells whether it ever can).
  std::optional<std::string> readFrame(std::chrono::steady_clock::time_point deadline);

  // The program's end, waiting up to `timeout`; nothing while it runs.
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);
  // The end once wait() has seen it.
  const std::optional<ExitStatus>& exitStatus() const { return status_; }
  void kill();
  // Kills the program if it still runs and collects it.
  ExitStatus killAndCollect();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string pending_;
  bool eof_ = false;
  std::optional<ExitStatus> status_;
};

}  // namespace tandel::test

// A program under measurement: started with a HOME, frames over pipes. Every
// way it can let the benchmark down (no reply, a cut reply, a hang, a bad
// end) throws BenchFailure, so no figure is printed for a broken run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/child_process.h"

namespace tandel::bench {

struct BenchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Program {
 public:
  Program(const std::string& exe, const std::string& home);
  // Closes the input and waits for the end; a program that does not end is
  // killed.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void write(const std::string& bytes);
  // The next frame's body; throws when the program ends or stays silent for
  // `timeout` before a whole frame has arrived.
  std::string readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void closeInput();
  // Closes the input and waits for the end (killing the program after
  // `timeout`); throws unless it ended with status 0.
  void finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void kill();
  // What the program holds now: "VmRSS" (resident kB), "VmHWM" (peak
  // resident kB) or "Threads"; throws when the program has ended.
  long status(const char* field) const;
  pid_t pid() const { return child_->pid(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::unique_ptr<test::ChildProcess> child_;
};

std::string frame(const std::string& body);
std::string makeTempDir();
void removeTree(const std::string& path);

}  // namespace tandel::bench

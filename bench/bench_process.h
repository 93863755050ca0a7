// A program under measurement: started with a HOME, frames over pipes.
#pragma once

#include <sys/types.h>

#include <string>

namespace tandel::bench {

class Program {
 public:
  Program(const std::string& exe, const std::string& home);
  ~Program();
  void write(const std::string& bytes);
  // Reads exactly n bytes; false at EOF.
  bool read(std::string& out, size_t n);
  std::string readFrame();
  void closeInput();
  int wait();
  // A /proc/PID/status field in kB (VmRSS, VmHWM, Threads).
  long status(const char* field) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

std::string frame(const std::string& body);
std::string makeTempDir();
void removeTree(const std::string& path);

}  // namespace tandel::bench

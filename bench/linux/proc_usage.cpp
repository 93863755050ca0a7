#include "bench/linux/proc_usage.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_process.h"

namespace tandel::bench {
namespace {

// Entries of a /proc folder other than "." and ".."; -1 when it cannot be
// opened (the process has ended).
long countEntries(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return -1;
  long n = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  }
  ::closedir(d);
  return n;
}

}  // namespace

ProcUsage procUsage(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  ProcUsage u;
  u.rssKiB = -1;
  std::ifstream status(dir + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // A zombie has no VmRSS line: it counts as gone.
    if (line.rfind("VmRSS:", 0) == 0) u.rssKiB = std::atol(line.c_str() + 6);
  }
  u.fds = countEntries(dir + "/fd");
  u.threads = countEntries(dir + "/task");
  if (u.rssKiB < 0 || u.fds < 0 || u.threads < 0) {
    throw BenchFailure("process " + std::to_string(pid) + " is gone");
  }
  return u;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(tasks.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/children");
    long child;
    while (f >> child) out.push_back(static_cast<pid_t>(child));
  }
  ::closedir(d);
  return out;
}

}  // namespace tandel::bench

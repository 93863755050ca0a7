// What /proc shows of a process.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/process_inspect.h"

namespace tandel::test {
namespace {

std::string procDir(pid_t pid) {
  return "/proc/" + std::to_string(pid);
}

}  // namespace

std::optional<ProcessUsage> processUsage(pid_t pid) {
  std::ifstream in(procDir(pid) + "/status");
  ProcessUsage u;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) u.residentKiB = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) u.peakResidentKiB = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) u.threads = std::atol(line.c_str() + 8);
  }
  // A zombie has no memory lines: it counts as ended.
  if (u.residentKiB < 0 || u.peakResidentKiB < 0 || u.threads < 0) return std::nullopt;
  return u;
}

bool processGone(pid_t pid) {
  std::ifstream in(procDir(pid) + "/stat");
  return !in.is_open();
}

int uncollectedChildren(pid_t parent) {
  int n = 0;
  DIR* d = ::opendir("/proc");
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    // Processes only: other entries (net, sys, ...) may hold a folder "stat".
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
        state == 'Z') {
      ++n;
    }
  }
  ::closedir(d);
  return n;
}

}  // namespace tandel::test

#include "bench/linux/proc_usage.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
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

namespace {

// Calls f with each thread's id and its /proc/PID/task/TID folder; false
// when the process is gone.
bool forEachThread(pid_t pid, const std::function<void(pid_t, const std::string&)>& f) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(tasks.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    f(static_cast<pid_t>(std::atol(e->d_name)), tasks + "/" + e->d_name);
  }
  ::closedir(d);
  return true;
}

}  // namespace

std::map<pid_t, long> voluntarySwitches(pid_t pid) {
  std::map<pid_t, long> out;
  bool found = forEachThread(pid, [&](pid_t tid, const std::string& dir) {
    std::ifstream status(dir + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        out[tid] = std::atol(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
      }
    }
  });
  if (!found || out.empty()) throw BenchFailure("process " + std::to_string(pid) + " is gone");
  return out;
}

long switchesBetween(const std::map<pid_t, long>& before, const std::map<pid_t, long>& after) {
  long n = 0;
  for (const auto& [tid, count] : before) {
    if (!after.count(tid)) {
      throw BenchFailure("thread " + std::to_string(tid) + " ended while idle");
    }
  }
  for (const auto& [tid, count] : after) {
    auto was = before.find(tid);
    n += was == before.end() ? count : count - was->second;
  }
  return n;
}

bool allThreadsAsleep(pid_t pid) {
  bool asleep = true;
  bool found = forEachThread(pid, [&](pid_t, const std::string& dir) {
    // The state follows the last ')' of the command name, which may hold
    // blanks and parentheses itself.
    std::ifstream stat(dir + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    char state = close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
    if (state != 'S' && state != 'D') asleep = false;
  });
  if (!found) throw BenchFailure("process " + std::to_string(pid) + " is gone");
  return asleep;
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

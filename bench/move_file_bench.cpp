// moveFile (and _copyFile) of a large file against `cp` of the same file, in
// the same run, on the same file system; prints times and speed ratios.
//
//   move_file_bench [folder] [MiB] [rounds]     (defaults: $TMPDIR or /tmp, 1024, 3)
//
// Every timed step starts from the same state: a fresh source written by an
// untimed `cp` and a `sync`, so that neither side pays for the other's
// write-back. A ratio of 1.0 means as fast as cp; above 1.0, faster.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/file_copy.h"
#include "common/paths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Processor time (user + system) of this thread and of waited-for children.
double cpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_THREAD, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

struct Timing {
  double wall = 0;  // elapsed time
  double cpu = 0;   // processor time: the work itself, whatever else runs
};

Timing measure(const std::function<bool()>& step) {
  auto start = Clock::now();
  double cpuStart = cpuSeconds();
  if (!step()) {
    std::fprintf(stderr, "a timed step failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuStart};
}

double median(const std::vector<Timing>& t, double Timing::*field) {
  std::vector<double> v;
  for (const Timing& x : t) v.push_back(x.*field);
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

  std::string dir = base + "/move-file-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string origin = dir + "/origin";
  {
    // Content that no file system can compress or skip.
    FILE* f = std::fopen(origin.c_str(), "wb");
    std::vector<unsigned> block((size_t{1} << 20) / sizeof(unsigned));
    unsigned x = 2463534242u;
    for (size_t i = 0; i < mib && f; ++i) {
      for (unsigned& w : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
      }
      std::fwrite(block.data(), sizeof(unsigned), block.size(), f);
    }
    if (!f || std::fclose(f) != 0) {
      std::perror("write origin");
      return 1;
    }
  }

  auto fresh = [&](const std::string& path) {
    if (!run({"cp", origin, path}) || !run({"sync"})) std::exit(1);
  };
  auto clear = [&](const std::string& path) {
    ::unlink(path.c_str());
    run({"sync"});
  };

  std::vector<Timing> cpTimes, cpRmTimes, copyTimes, moveTimes;
  for (int r = 0; r < rounds; ++r) {
    // The order changes every round.
    std::vector<std::function<void()>> steps = {
        [&] {
          fresh(dir + "/a");
          cpTimes.push_back(measure([&] { return run({"cp", dir + "/a", dir + "/a.out"}); }));
          clear(dir + "/a.out");
          clear(dir + "/a");
        },
        [&] {
          // What a move by hand costs: cp, then rm of the source.
          fresh(dir + "/d");
          cpRmTimes.push_back(measure([&] {
            return run({"cp", dir + "/d", dir + "/d.out"}) && ::unlink((dir + "/d").c_str()) == 0;
          }));
          clear(dir + "/d.out");
        },
        [&] {
          fresh(dir + "/b");
          copyTimes.push_back(
              measure([&] { return tandel::_copyFile(dir + "/b", dir + "/b.out", false).ok(); }));
          clear(dir + "/b.out");
          clear(dir + "/b");
        },
        [&] {
          fresh(dir + "/c");
          moveTimes.push_back(
              measure([&] { return tandel::moveFile(dir + "/c", dir + "/c.out").ok(); }));
          clear(dir + "/c.out");
        },
    };
    std::rotate(steps.begin(), steps.begin() + r % steps.size(), steps.end());
    for (auto& s : steps) s();
  }
  ::unlink(origin.c_str());
  ::rmdir(dir.c_str());

  for (int r = 0; r < rounds; ++r) {
    std::printf(
        "round %d: wall/cpu s: cp %.3f/%.3f, cp+rm %.3f/%.3f, _copyFile %.3f/%.3f, moveFile "
        "%.3f/%.3f\n",
        r + 1, cpTimes[r].wall, cpTimes[r].cpu, cpRmTimes[r].wall, cpRmTimes[r].cpu,
        copyTimes[r].wall, copyTimes[r].cpu, moveTimes[r].wall, moveTimes[r].cpu);
  }
  const double gib = static_cast<double>(mib) / 1024.0;
  std::printf("file: %zu MiB on %s, %d rounds, medians (speed: above 1.0 is faster than cp)\n", mib,
              base.c_str(), rounds);
  const double cpWall = median(cpTimes, &Timing::wall), cpCpu = median(cpTimes, &Timing::cpu);
  std::printf("cp         wall %7.3f s (%5.2f GiB/s)  cpu %7.3f s  (baseline)\n", cpWall,
              gib / cpWall, cpCpu);
  for (auto [name, t] :
       {std::pair<const char*, const std::vector<Timing>*>{"_copyFile", &copyTimes},
        {"moveFile", &moveTimes},
        {"cp+rm", &cpRmTimes}}) {
    const double wall = median(*t, &Timing::wall), cpu = median(*t, &Timing::cpu);
    std::printf(
        "%-10s wall %7.3f s (%5.2f GiB/s)  cpu %7.3f s  speed vs cp: wall %.2fx, cpu %.2fx\n", name,
        wall, gib / wall, cpu, cpWall / wall, cpCpu / cpu);
  }
  return 0;
}

// moveFile (and _copyFile) of a large file against `cp` of the same file, in
// the same run, on the same file system; prints times and speed ratios.
//
//   move_file_bench [folder] [MiB] [rounds]     (defaults: $TMPDIR or /tmp, 1024, 3)
//
// Every timed step starts from the same state: a fresh source written by an
// untimed `cp` and a `sync`, so that neither side pays for the other's
// write-back. A ratio of 1.0 means as fast as cp; above 1.0, faster.
#include <spawn.h>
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

double seconds(const std::function<bool()>& step) {
  auto start = Clock::now();
  if (!step()) {
    std::fprintf(stderr, "a timed step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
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

  std::vector<double> cpTimes, copyTimes, moveTimes;
  for (int r = 0; r < rounds; ++r) {
    // The order changes every round.
    std::vector<std::function<void()>> steps = {
        [&] {
          fresh(dir + "/a");
          cpTimes.push_back(seconds([&] { return run({"cp", dir + "/a", dir + "/a.out"}); }));
          clear(dir + "/a.out");
          clear(dir + "/a");
        },
        [&] {
          fresh(dir + "/b");
          copyTimes.push_back(
              seconds([&] { return tandel::_copyFile(dir + "/b", dir + "/b.out", false).ok(); }));
          clear(dir + "/b.out");
          clear(dir + "/b");
        },
        [&] {
          fresh(dir + "/c");
          moveTimes.push_back(
              seconds([&] { return tandel::moveFile(dir + "/c", dir + "/c.out").ok(); }));
          clear(dir + "/c.out");
        },
    };
    std::rotate(steps.begin(), steps.begin() + r % steps.size(), steps.end());
    for (auto& s : steps) s();
  }
  ::unlink(origin.c_str());
  ::rmdir(dir.c_str());

  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d: cp %.3f s, _copyFile %.3f s, moveFile %.3f s\n", r + 1, cpTimes[r],
                copyTimes[r], moveTimes[r]);
  }
  double cp = median(cpTimes), copy = median(copyTimes), move = median(moveTimes);
  double gib = static_cast<double>(mib) / 1024.0;
  std::printf("file: %zu MiB on %s, %d rounds, medians\n", mib, base.c_str(), rounds);
  std::printf("cp         %8.3f s  %6.2f GiB/s  (baseline)\n", cp, gib / cp);
  std::printf("_copyFile  %8.3f s  %6.2f GiB/s  speed vs cp %.2fx\n", copy, gib / copy, cp / copy);
  std::printf("moveFile   %8.3f s  %6.2f GiB/s  speed vs cp %.2fx\n", move, gib / move, cp / move);
  return 0;
}

// The print helper against `lp` on one private CUPS queue, and the helper's
// start-up to its first log line against a bare process start. Prints the
// figures and their ratios.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/private_cups.h"

namespace {

using Clock = std::chrono::steady_clock;
using tandel::test::runProgram;

constexpr int kJobs = 100;
constexpr int kRounds = 3;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string helperPath() {
  return tandel::test::binDir() + "/TandelCloudExtensionPrintHelper";
}

// The helper taking kJobs queued jobs until it ends (every job accepted).
double helperRound(const tandel::test::PrivateCups& cups, const std::string& pdf) {
  tandel::test::TempDir home;
  std::string print = home / "Downloads/DaradoDovuvOzovuduruDod/print";
  std::filesystem::create_directories(print);
  for (int i = 0; i < kJobs; ++i) {
    tandel::test::writeFile(print + "/j" + std::to_string(1000 + i) + "&Office&1&x.pdf", pdf);
  }
  auto env = cups.clientEnv();
  env["HOME"] = home.path();
  env["XDG_CONFIG_HOME"] = home / ".config";
  Clock::time_point start = Clock::now();
  if (runProgram({helperPath()}, env) != 0) std::fprintf(stderr, "helper failed\n");
  double s = secondsSince(start);
  if (!tandel::test::listDir(print).empty()) std::fprintf(stderr, "jobs left behind\n");
  return s;
}

// kJobs runs of `lp` on the same queue, one after the other.
double lpRound(const tandel::test::PrivateCups& cups, const std::string& file) {
  tandel::test::TempDir home;
  auto env = cups.clientEnv();
  env["HOME"] = home.path();
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kJobs; ++i) {
    if (runProgram({"lp", "-d", "Office", "-n", "1", file}, env) != 0) {
      std::fprintf(stderr, "lp failed\n");
    }
  }
  return secondsSince(start);
}

// Seconds from the start of the helper to the time written in its first log
// line (an empty print folder, no scheduler needed).
double startupToFirstLine() {
  tandel::test::TempDir home;
  std::string log = home / ".TandelCloudExtension/TandelCloudExtensionPrintHelper.log";
  struct timespec before {};
  clock_gettime(CLOCK_REALTIME, &before);
  runProgram({helperPath()}, {{"HOME", home.path()}, {"CUPS_SERVER", home / "none.sock"}});
  std::string line = tandel::test::readFileOr(log);
  int y, mo, d, h, mi, s;
  long us;
  if (std::sscanf(line.c_str(), "TRACE: %d/%d/%d %d:%d:%d.%ld", &y, &mo, &d, &h, &mi, &s, &us) !=
      7) {
    return -1;
  }
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  double first = static_cast<double>(mktime(&tm)) + static_cast<double>(us) / 1e6;
  return first - (static_cast<double>(before.tv_sec) + static_cast<double>(before.tv_nsec) / 1e9);
}

// Seconds from the start of /bin/true to its end: the floor of any start.
double bareStart() {
  Clock::time_point start = Clock::now();
  runProgram({"/bin/true"}, {});
  return secondsSince(start);
}

}  // namespace

int main() {
  tandel::test::PrivateCups cups;
  cups.addQueue("Office", true);
  std::string pdf = tandel::test::makePdf({{595, 842}});
  tandel::test::TempDir files;
  std::string file = files / "x.pdf";
  tandel::test::writeFile(file, pdf);

  std::vector<double> helper, lp;
  for (int r = 0; r < kRounds; ++r) {
    helper.push_back(helperRound(cups, pdf));
    lp.push_back(lpRound(cups, file));
  }
  cups.waitForJobs(static_cast<size_t>(2 * kJobs * kRounds), std::chrono::seconds(120));
  double h = median(helper), l = median(lp);
  std::printf("print %d queued jobs: helper %.3f s, %d x lp %.3f s (median of %d)\n", kJobs, h,
              kJobs, l, kRounds);
  std::printf("ratio helper / lp: %.3f (goal <= 0.5)\n", h / l);

  std::vector<double> first, bare;
  for (int r = 0; r < 20; ++r) {
    first.push_back(startupToFirstLine());
    bare.push_back(bareStart());
  }
  double f = median(first), b = median(bare);
  std::printf("helper start to first log line: %.2f ms; /bin/true start to end: %.2f ms\n", f * 1e3,
              b * 1e3);
  std::printf("ratio start-up / bare process: %.2f\n", f / b);
  return 0;
}
